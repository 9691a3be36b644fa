// The connection manager's side of the stand-in core: the incoming connections of this machine,
// as the core keeps them. Connections arrive from the scenario ("cm": {"clients": [...]}, once
// the connection-manager window initialised the core) or from a test (lvsim_cm); what the window
// decides (accept, refuse, permissions, disconnect, voice calls, chat) changes the core's records
// and comes back as events on the window's "cm" stream, posted from the core's thread. Each
// decision is also written to the input file, as what reached the connecting peer.
//
// A client of the scenario may carry its peer's reactions: "on_accept" and "on_chat", lists of
// commands (the same as lvsim_cm takes) the peer sends when it is accepted or receives a chat
// message.

#include "generated_operations.h"
#include "sim_config.h"
#include "sim_core.h"
#include "sim_global_events.h"
#include "sim_session.h"
#include "sim_subsystems.h"

#include <mutex>
#include <string>
#include <vector>

namespace lvsim {

namespace ops = lv::ops;

namespace {

struct CmConnection
{
    json record;   // the client record as the window reads it
    json onAccept; // commands the peer sends once accepted
    json onChat;   // commands the peer sends for each chat message it receives
    double lastRemoteClickMs = 0;
};

struct CmState
{
    std::mutex mutex;
    std::vector<CmConnection> connections;
    int nextId = 1;
    bool initialised = false;
    double clickTimeMs = 0;
};

CmState &cm()
{
    static CmState state;
    return state;
}

constexpr const char *kCmPermissions[] = {"keyboard", "clipboard", "audio",      "file",
                                          "restart",  "recording", "block_input"};

bool cmIsPermission(const std::string &name)
{
    for (const char *p : kCmPermissions) {
        if (name == p)
            return true;
    }
    return false;
}

// A complete record from what a scenario or test gave: every key the window requires is there.
json cmCompleteRecord(const json &given, int id)
{
    json r = {{"id", id},
              {"authorized", false},
              {"is_file_transfer", false},
              {"is_view_camera", false},
              {"is_terminal", false},
              {"port_forward", ""},
              {"name", ""},
              {"avatar", ""},
              {"peer_id", ""},
              {"keyboard", true},
              {"clipboard", true},
              {"audio", true},
              {"file", true},
              {"restart", true},
              {"recording", true},
              {"block_input", true},
              {"disconnected", false},
              {"from_switch", false},
              {"in_voice_call", false},
              {"incoming_voice_call", false}};
    if (given.is_object()) {
        for (auto it = given.begin(); it != given.end(); ++it) {
            if (it.key() != "id" && it.key() != "on_accept" && it.key() != "on_chat" &&
                it.key() != "last_remote_click_ms" && r.contains(it.key()))
                r[it.key()] = it.value();
        }
    }
    return r;
}

void postCm(const json &event)
{
    postGlobalEvent(event, [](const std::string &appType) { return appType == "cm"; });
}

std::string cmRecordText(const json &record)
{
    return record.dump(-1, ' ', false, json::error_handler_t::replace);
}

// What reached the peer of a connection, for the input file.
void cmLogToPeer(const json &record, json entry)
{
    entry["id"] = record.value("id", 0);
    writeInputFileLine(std::move(entry), record.value("peer_id", std::string()));
}

CmConnection *cmFindLocked(int id)
{
    for (CmConnection &c : cm().connections) {
        if (c.record.value("id", 0) == id)
            return &c;
    }
    return nullptr;
}

void cmRunCommand(const json &command, int defaultId);

void cmRunCommands(const json &commands, int id)
{
    if (!commands.is_array())
        return;
    for (const json &c : commands)
        cmRunCommand(c, id);
}

// Adds a connection (on the core's thread) and tells the window.
void cmAddConnection(const json &given)
{
    json record;
    {
        std::lock_guard lock(cm().mutex);
        CmConnection c;
        const int id = given.contains("id") && given["id"].is_number_integer()
                           ? given["id"].get<int>()
                           : cm().nextId;
        cm().nextId = std::max(cm().nextId, id + 1);
        c.record = cmCompleteRecord(given, id);
        c.onAccept = given.value("on_accept", json::array());
        c.onChat = given.value("on_chat", json::array());
        c.lastRemoteClickMs = given.value("last_remote_click_ms", 0.0);
        record = c.record;
        if (CmConnection *old = cmFindLocked(id))
            *old = std::move(c);
        else
            cm().connections.push_back(std::move(c));
    }
    postCm({{"name", "add_connection"}, {"client", cmRecordText(record)}});
}

// Ends a connection from the peer's side or the core's: close drops the record, otherwise it is
// kept as disconnected until the window removes it.
void cmRemoveConnection(int id, bool close)
{
    {
        std::lock_guard lock(cm().mutex);
        auto &list = cm().connections;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->record.value("id", 0) != id)
                continue;
            if (close)
                list.erase(it);
            else
                it->record["disconnected"] = true;
            break;
        }
    }
    postCm({{"name", "on_client_remove"},
            {"id", std::to_string(id)},
            {"close", close ? "true" : "false"}});
}

// Sets the voice-call flags of a connection and reports its record.
void cmSetVoiceCall(int id, bool inCall, bool incoming, const char *statusEvent)
{
    json record;
    {
        std::lock_guard lock(cm().mutex);
        CmConnection *c = cmFindLocked(id);
        if (!c)
            return;
        c->record["in_voice_call"] = inCall;
        c->record["incoming_voice_call"] = incoming;
        record = c->record;
    }
    postCm({{"name", "update_voice_call_state"}, {"client", cmRecordText(record)}});
    if (statusEvent)
        postCm({{"name", statusEvent}});
}

// One command of a test or a scripted peer, on the core's thread.
void cmRunCommand(const json &command, int defaultId)
{
    if (!command.is_object())
        return;
    const std::string op = command.value("op", std::string());
    const int id = command.contains("id") && command["id"].is_number_integer()
                       ? command["id"].get<int>()
                       : defaultId;
    if (op == "add") {
        cmAddConnection(command.value("client", json::object()));
    } else if (op == "remove") {
        cmRemoveConnection(id, command.value("close", true));
    } else if (op == "chat") {
        postCm({{"name", "chat_server_mode"},
                {"id", std::to_string(id)},
                {"text", command.value("text", std::string())}});
    } else if (op == "voice_call") {
        cmSetVoiceCall(id, false, true, "on_voice_call_incoming");
    } else if (op == "end_voice_call") {
        cmSetVoiceCall(id, false, false, "on_voice_call_closed");
    } else if (op == "file_log") {
        // The record goes as the text of its kind's key.
        json event = {{"name", "cm_file_transfer_log"}};
        for (const char *kind : {"transfer", "remove", "create_dir", "rename"}) {
            if (command.contains(kind))
                event[kind] = command[kind].dump();
        }
        postCm(event);
    } else if (op == "show_elevation") {
        postCm(
            {{"name", "show_elevation"}, {"show", command.value("show", true) ? "true" : "false"}});
    } else if (op == "authorize") {
        json record;
        {
            std::lock_guard lock(cm().mutex);
            CmConnection *c = cmFindLocked(id);
            if (!c)
                return;
            c->record["authorized"] = true;
            record = c->record;
        }
        postCm({{"name", "add_connection"}, {"client", cmRecordText(record)}});
    }
}

int cmIntArg(const Request &r, size_t index)
{
    return r.args.is_array() && index < r.args.size() && r.args[index].is_number_integer()
               ? r.args[index].get<int>()
               : 0;
}

bool cmBoolArg(const Request &r, size_t index)
{
    return r.args.is_array() && index < r.args.size() && r.args[index].is_boolean() &&
           r.args[index].get<bool>();
}

// The record of a connection, or null.
json cmRecordOf(int id)
{
    std::lock_guard lock(cm().mutex);
    const CmConnection *c = cmFindLocked(id);
    return c ? c->record : json();
}

void resetCm()
{
    std::lock_guard lock(cm().mutex);
    cm().connections.clear();
    cm().nextId = 1;
    cm().initialised = false;
    cm().clickTimeMs = 0;
}

} // namespace

void installCmHandlers()
{
    onReset(resetCm);

    // The scenario's connections arrive once the window has initialised the core for them.
    setAsyncHandler(ops::cm_init, [](const Request &, const Responder &reply) {
        bool first = false;
        {
            std::lock_guard lock(cm().mutex);
            first = !cm().initialised;
            cm().initialised = true;
        }
        reply.ok();
        if (first) {
            const json clients = configEntry("cm", "clients", json::array());
            if (clients.is_array()) {
                for (const json &c : clients)
                    cmAddConnection(c);
            }
        }
    });
    setInlineHandler(ops::cm_get_config, [](const Request &r) -> json {
        const std::string name = r.text(0);
        if (name == "hide_cm")
            return configEntry("cm", "hide_cm", false) == json(true) ? "true" : "false";
        return "";
    });
    setInlineHandler(ops::cm_get_clients_state, [](const Request &) -> json {
        json list = json::array();
        std::lock_guard lock(cm().mutex);
        for (const CmConnection &c : cm().connections)
            list.push_back(c.record);
        return cmRecordText(list);
    });
    setInlineHandler(ops::cm_check_clients_length, [](const Request &r) -> json {
        const size_t length = r.args.is_array() && !r.args.empty() && r.args[0].is_number()
                                  ? r.args[0].get<size_t>()
                                  : 0;
        std::lock_guard lock(cm().mutex);
        if (cm().connections.size() == length)
            return nullptr;
        return std::to_string(cm().connections.size());
    });
    setInlineHandler(ops::cm_get_clients_length, [](const Request &) -> json {
        std::lock_guard lock(cm().mutex);
        return cm().connections.size();
    });
    setAsyncHandler(ops::cm_login_res, [](const Request &r, const Responder &reply) {
        const int id = cmIntArg(r, 0);
        const bool accepted = cmBoolArg(r, 1);
        json record;
        json onAccept;
        {
            std::lock_guard lock(cm().mutex);
            if (CmConnection *c = cmFindLocked(id)) {
                if (accepted) {
                    c->record["authorized"] = true;
                    onAccept = c->onAccept;
                }
                record = c->record;
            }
            if (!accepted) {
                auto &list = cm().connections;
                std::erase_if(
                    list, [id](const CmConnection &c) { return c.record.value("id", 0) == id; });
            }
        }
        reply.ok();
        if (record.is_null())
            return;
        cmLogToPeer(record, {{"kind", "cm_login_res"}, {"res", accepted}});
        cmRunCommands(onAccept, id);
    });
    setAsyncHandler(ops::cm_close_connection, [](const Request &r, const Responder &reply) {
        const int id = cmIntArg(r, 0);
        // A close the core could not carry out (the scenario's "failures"): the connection stays.
        if (takeFailure("cm_close_connection")) {
            reply.error(kCoreErrorCode, "The connection could not be closed");
            return;
        }
        const json record = cmRecordOf(id);
        reply.ok();
        if (record.is_null())
            return;
        cmLogToPeer(record, {{"kind", "cm_close_connection"}});
        cmRemoveConnection(id, true);
    });
    setAsyncHandler(
        ops::cm_remove_disconnected_connection, [](const Request &r, const Responder &reply) {
            const int id = cmIntArg(r, 0);
            {
                std::lock_guard lock(cm().mutex);
                std::erase_if(cm().connections, [id](const CmConnection &c) {
                    return c.record.value("id", 0) == id && c.record.value("disconnected", false);
                });
            }
            reply.ok();
        });
    setAsyncHandler(ops::cm_switch_permission, [](const Request &r, const Responder &reply) {
        const int id = cmIntArg(r, 0);
        const std::string name = r.text(1);
        const bool enabled = cmBoolArg(r, 2);
        json record;
        {
            std::lock_guard lock(cm().mutex);
            CmConnection *c = cmFindLocked(id);
            if (c && cmIsPermission(name)) {
                c->record[name] = enabled;
                record = c->record;
            }
        }
        reply.ok();
        if (!record.is_null())
            cmLogToPeer(
                record,
                {{"kind", "cm_switch_permission"}, {"permission", name}, {"enabled", enabled}});
    });
    setAsyncHandler(ops::cm_send_chat, [](const Request &r, const Responder &reply) {
        const int id = cmIntArg(r, 0);
        json record;
        json onChat;
        {
            std::lock_guard lock(cm().mutex);
            if (CmConnection *c = cmFindLocked(id); c && !c->record.value("disconnected", false)) {
                record = c->record;
                onChat = c->onChat;
            }
        }
        reply.ok();
        if (record.is_null())
            return;
        cmLogToPeer(record, {{"kind", "cm_send_chat"}, {"text", r.text(1)}});
        cmRunCommands(onChat, id);
    });
    setAsyncHandler(
        ops::cm_handle_incoming_voice_call, [](const Request &r, const Responder &reply) {
            const int id = cmIntArg(r, 0);
            const bool accept = cmBoolArg(r, 1);
            const json record = cmRecordOf(id);
            reply.ok();
            if (record.is_null() || !record.value("incoming_voice_call", false))
                return;
            cmLogToPeer(record, {{"kind", "cm_handle_incoming_voice_call"}, {"accept", accept}});
            if (accept)
                cmSetVoiceCall(id, true, false, "on_voice_call_started");
            else
                cmSetVoiceCall(id, false, false, "on_voice_call_closed");
        });
    setAsyncHandler(ops::cm_close_voice_call, [](const Request &r, const Responder &reply) {
        const int id = cmIntArg(r, 0);
        const json record = cmRecordOf(id);
        reply.ok();
        if (record.is_null())
            return;
        cmLogToPeer(record, {{"kind", "cm_close_voice_call"}});
        cmSetVoiceCall(id, false, false, "on_voice_call_closed");
    });
    setSyncHandler(ops::cm_can_elevate,
                   [](const Request &) -> json { return configEntry("cm", "can_elevate", false); });
    setAsyncHandler(ops::cm_elevate_portable, [](const Request &r, const Responder &reply) {
        const json record = cmRecordOf(cmIntArg(r, 0));
        reply.ok();
        if (!record.is_null())
            cmLogToPeer(record, {{"kind", "cm_elevate_portable"}});
    });
    setAsyncHandler(ops::cm_switch_back, [](const Request &r, const Responder &reply) {
        const json record = cmRecordOf(cmIntArg(r, 0));
        reply.ok();
        if (!record.is_null())
            cmLogToPeer(record, {{"kind", "cm_switch_back"}});
    });
    // The core asks the connection for the time of its peer's last click; the answer is read
    // with cm_get_click_time.
    setInlineHandler(ops::cm_check_click_time, [](const Request &r) -> json {
        std::lock_guard lock(cm().mutex);
        const CmConnection *c = cmFindLocked(cmIntArg(r, 0));
        cm().clickTimeMs = c ? c->lastRemoteClickMs : 0;
        return nullptr;
    });
    setInlineHandler(ops::cm_get_click_time, [](const Request &) -> json {
        std::lock_guard lock(cm().mutex);
        return cm().clickTimeMs;
    });
}

} // namespace lvsim

extern "C" {

// Runs one command of the connection manager's peers on the core's thread, as events from the
// network would: {"op": "add", "client": {...}}, {"op": "remove", "id", "close"}, {"op": "chat",
// "id", "text"}, {"op": "voice_call", "id"}, {"op": "end_voice_call", "id"}, {"op": "authorize",
// "id"}, {"op": "file_log", "transfer" | "remove" | "create_dir" |
// "rename": {record}}, {"op": "show_elevation", "show"}. Answers 0, or -1
// for text that is not a JSON object.
__attribute__((visibility("default"))) int lvsim_cm(const char *commandJson)
{
    lvsim::json command = lvsim::json::parse(commandJson ? commandJson : "", nullptr, false);
    if (!command.is_object())
        return -1;
    lvsim::runOnCoreThread([command] { lvsim::cmRunCommand(command, 0); });
    return 0;
}

} // extern "C"
