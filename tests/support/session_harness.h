#pragma once

// Drives sessions of the stand-in core through the real bridge: the session hooks of the core,
// and a recorder for a session's stream that plays the front end's side of the frame turn.

#include "support/sim_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <cstring>
#include <optional>
#include <vector>

namespace lv {
class WindowContext;
enum class DesktopType;
enum class WindowType;
namespace platform {
class MultiWindow;
}
} // namespace lv

namespace lvtest {

// The session hooks of the core, next to SimControl's general ones.
struct SessionHooks
{
    int (*configure)(const char *) = nullptr;
    int (*event)(const char *, const char *) = nullptr;
    char *(*state)(const char *) = nullptr;
    char *(*inputLog)(const char *) = nullptr;
    int (*pause)(const char *, int) = nullptr;
    int (*step)(const char *, int) = nullptr;
    int (*rate)(const char *, int) = nullptr;
    int64_t (*violations)() = nullptr;
    int64_t (*closedSessions)(int64_t *) = nullptr;
    void (*echoCursor)(const char *, int) = nullptr;
    const uint8_t *(*getRgba)(const char *, int32_t) = nullptr;
    void (*freeText)(char *) = nullptr;
    void (*reload)() = nullptr;

    explicit SessionHooks(const lv::bridge::CoreLibrary &lib)
    {
        auto get = [&](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(lib.lookup(name));
            if (!fn)
                throw std::runtime_error(std::string("the core has no ") + name);
        };
        get(configure, "lvsim_configure");
        get(event, "lvsim_session_event");
        get(state, "lvsim_session_state");
        get(inputLog, "lvsim_session_input_log");
        get(pause, "lvsim_frames_pause");
        get(step, "lvsim_frames_step");
        get(rate, "lvsim_frames_rate");
        get(violations, "lvsim_protocol_violations");
        get(closedSessions, "lvsim_closed_sessions");
        get(echoCursor, "lvsim_peer_echo_cursor");
        get(getRgba, "session_get_rgba");
        get(freeText, "lvsim_free");
        get(reload, "lvsim_reload");
    }

    // Points the core's option stores at a fresh folder, so runs do not see each other's.
    void useFreshStores(const QString &dir) const
    {
        qputenv("LUMIVANE_DATA_DIR", dir.toUtf8());
        reload();
    }

    QJsonValue takeJson(char *text) const
    {
        if (!text)
            return QJsonValue();
        const QJsonDocument doc = QJsonDocument::fromJson(text);
        freeText(text);
        return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    }
    QJsonObject sessionState(const QUuid &id) const
    {
        return takeJson(state(text(id).constData())).toObject();
    }
    QJsonArray input(const QUuid &id) const
    {
        return takeJson(inputLog(text(id).constData())).toArray();
    }
    static QByteArray text(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUtf8(); }
};

// What a fetched frame showed: its size and the identity the core writes into its first bytes.
struct FrameSeen
{
    int display = -1;
    qint64 size = 0;
    bool magic = false;
    int headerDisplay = -1;
    quint32 counter = 0;
    QByteArray sample; // the pixel at `probe`, when one was asked for
};

// Listens to one session stream. Events are kept as texts; frame notices are either fetched and
// handed back at once (autoFetch) or kept pending until the test hands them back.
class StreamRecorder
{
public:
    StreamRecorder(SimBridge &window, const SessionHooks &hooks, QUuid sessionId)
        : m_window(window)
        , m_hooks(hooks)
        , m_id(sessionId)
    {}

    ~StreamRecorder() { m_sub.cancel(); }
    StreamRecorder(const StreamRecorder &) = delete;
    StreamRecorder &operator=(const StreamRecorder &) = delete;

    bool autoFetch = true;
    int frameWidth = 0; // used with probe to read one pixel of each fetched frame
    std::optional<QPoint> probe;

    QStringList events; // every event text, in arrival order
    QStringList order;  // event names, "rgba:<d>" and "texture:<d>", in arrival order
    std::vector<FrameSeen> frames;
    std::vector<int> pendingRgba; // notices not yet handed back (autoFetch false)
    int textures = 0;
    bool done = false;
    QString error;

    void listen(lv::bridge::Stream<lv::bridge::EventToUI> stream)
    {
        m_sub = stream.listen([this](lv::bridge::EventToUI item) { onItem(item); },
                              [this](std::exception_ptr e) {
                                  try {
                                      std::rethrow_exception(e);
                                  } catch (const std::exception &ex) {
                                      error = QString::fromUtf8(ex.what());
                                  }
                              },
                              [this] { done = true; });
    }
    void cancel() { m_sub.cancel(); }

    // Fetches the pending frame of a display and hands it back.
    FrameSeen fetch(int display)
    {
        std::erase(pendingRgba, display);
        FrameSeen seen;
        seen.display = display;
        seen.size = m_window->sessionGetRgbaSize(m_id, display);
        const uint8_t *data = seen.size > 0
                                  ? m_hooks.getRgba(SessionHooks::text(m_id).constData(), display)
                                  : nullptr;
        if (data && seen.size >= 8) {
            seen.magic = std::memcmp(data, "LVF", 3) == 0;
            seen.headerDisplay = data[3];
            seen.counter = quint32(data[4]) | quint32(data[5]) << 8 | quint32(data[6]) << 16 |
                           quint32(data[7]) << 24;
            if (probe && frameWidth > 0) {
                const qint64 at = (qint64(probe->y()) * frameWidth + probe->x()) * 4;
                if (at >= 0 && at + 4 <= seen.size)
                    seen.sample = QByteArray(reinterpret_cast<const char *>(data + at), 4);
            }
        }
        m_window->sessionNextRgba(m_id, display);
        frames.push_back(seen);
        return seen;
    }

    // Event maps of a name, in arrival order.
    QList<QJsonObject> named(const QString &name) const
    {
        QList<QJsonObject> out;
        for (const auto &t : events) {
            const QJsonObject o = QJsonDocument::fromJson(t.toUtf8()).object();
            if (o.value(QLatin1String("name")).toString() == name)
                out << o;
        }
        return out;
    }
    int framesOf(int display) const
    {
        return int(std::count_if(frames.begin(), frames.end(),
                                 [&](const FrameSeen &f) { return f.display == display; }));
    }

private:
    void onItem(const lv::bridge::EventToUI &item)
    {
        using Kind = lv::bridge::EventToUI::Kind;
        if (item.kind() == Kind::Event) {
            events << item.text();
            const QJsonDocument doc = QJsonDocument::fromJson(item.text().toUtf8());
            order << (doc.isObject() ? doc.object().value(QLatin1String("name")).toString()
                                     : item.text());
        } else if (item.kind() == Kind::Rgba) {
            order << QStringLiteral("rgba:%1").arg(item.display());
            pendingRgba.push_back(item.display());
            if (autoFetch)
                fetch(item.display());
        } else {
            order << QStringLiteral("texture:%1").arg(item.display());
            ++textures;
        }
    }

    SimBridge &m_window;
    const SessionHooks &m_hooks;
    QUuid m_id;
    lv::bridge::StreamSubscription m_sub;
};

// Adds a remote-control session for a peer in a window; answers its ID.
inline QUuid addSession(SimBridge &window, const QString &peer, const QString &password = {})
{
    const QUuid id = QUuid::createUuid();
    window->sessionAddSync(id, peer, false, false, false, false, false, QString(), false, password,
                           false, std::nullopt);
    return id;
}

// Loads the stand-in core and its session hooks for a test case; false when the folder for its
// data is not usable.
inline bool loadSessionCore(const QTemporaryDir &data, std::unique_ptr<SimBridge> &core,
                            std::unique_ptr<SessionHooks> &hooks)
{
    if (!data.isValid())
        return false;
    core = std::make_unique<SimBridge>();
    hooks = std::make_unique<SessionHooks>(core->lib);
    return true;
}

// The context of a tab window of its own, as the program makes one: its id, its kinds and its
// platform started as kind.
std::unique_ptr<lv::WindowContext> startTabWindowContext(lv::platform::MultiWindow &facility,
                                                         int windowId, lv::DesktopType desktop,
                                                         lv::WindowType type, const QString &kind);

// The core's connection-manager control ("lvsim_cm"): a command in JSON, 0 when the core took
// it. Null when the core has none.
using CmControl = int (*)(const char *command);
CmControl cmControl(const SimBridge &core);
// The context of the connection manager's window (started with "--cm"), its platform started.
std::unique_ptr<lv::WindowContext> startCmWindowContext(lv::platform::MultiWindow &facility);

} // namespace lvtest
