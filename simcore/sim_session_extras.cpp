// A session's extras in the stand-in core: screenshots of a remote display, the recording of the
// session, the audit record (its server addresses, its GUID and the note filed under it) and the
// print jobs a peer sends.
//
// A screenshot is the picture the peer's display shows (the same drawing as its frames, the
// frame last sent), taken on the connection's worker once the call is answered; the "screenshot"
// event then tells the session, whose front end says what to do with it: "0:" and a path writes
// it there as a PNG file (answering "" or the error), "1" copies it to the clipboard, "2" drops
// it. A recording is an animated PNG in the recording folder (the configuration's
// "recording_dir", else "recordings" in the data directory), named after the peer ID made a bare
// file name, so that it never lands outside that folder, a frame every half second of the
// display it began on; it is complete on disk after each frame, and ends when the front end stops
// it or the connection's last session closes. The audit server's address for a kind comes from
// the configuration's "audit_server": a base address (the kind's address is base + "/api/audit/"
// + kind, for "conn" and "conn/active") or an object of addresses by kind; none without it. The
// peer's "print_jobs" (paths, or {"path", "after_frames"} objects) are sent to its remote-control
// sessions as "printer_request" events while the session runs, each once the peer has drawn its
// "after_frames" frames (10 when not given); an answer names the job and the printer ("" for the
// machine's "default_printer", else its first of "printers").
//
// Each of these is kept in the session's input log (and its file) in order with the rest:
// "screenshot" {"display"}, "screenshot_action" {"action": "save", "copy", "discard" or what was
// sent, "path", "error"}, "record" {"start", "file", "error"}, "recording_end" {"file",
// "frames"}, "note" {"text", "guid"}, "print_job" {"id", "path"} and "print" {"id", "path",
// "printer", "requested", "error"}.

#include "generated_operations.h"
#include "sim_clipboard.h"
#include "sim_config.h"
#include "sim_dispatch.h"
#include "sim_frames.h"
#include "sim_options.h"
#include "sim_session.h"

#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace lvsim {

namespace ops = lv::ops;
namespace fs = std::filesystem;

namespace {

constexpr auto kRecordingInterval = std::chrono::milliseconds(500);
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr size_t kIendSize = 12;
// A print job goes out once the peer has drawn this many frames of the connection: the session
// is running and its picture showing when the remote user prints.
constexpr uint64_t kPrintJobFrames = 10;

// ---- PNG ----

void putBigEndian(std::string &out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char(uint8_t(v >> shift));
}

std::string pngChunk(const char *type, const std::string &data)
{
    std::string body(type, 4);
    body += data;
    std::string out;
    putBigEndian(out, uint32_t(data.size()));
    out += body;
    putBigEndian(
        out, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()))));
    return out;
}

std::string imageHeader(int width, int height)
{
    std::string ihdr;
    putBigEndian(ihdr, uint32_t(width));
    putBigEndian(ihdr, uint32_t(height));
    ihdr += char(8); // bits per channel
    ihdr += char(6); // RGBA
    ihdr += std::string(3, '\0');
    return pngChunk("IHDR", ihdr);
}

// The picture's rows, each behind its filter byte (none), deflated; empty when zlib failed.
std::string compressedRows(const std::vector<uint8_t> &rgba, int width, int height, int level)
{
    const size_t row = size_t(width) * 4;
    std::string raw;
    raw.reserve((row + 1) * size_t(height));
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        raw.append(reinterpret_cast<const char *>(rgba.data()) + size_t(y) * row, row);
    }
    uLongf size = compressBound(uLong(raw.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size,
                  reinterpret_cast<const Bytef *>(raw.data()), uLong(raw.size()), level) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

// Writes all of data at the file's position; false with errno set when it could not.
bool writeFully(int fd, const std::string &data)
{
    for (size_t done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Saves the screenshot as a PNG file; answers "" or what went wrong.
std::string savePng(const Screenshot &shot, const std::string &path)
{
    if (path.empty() || path.front() != '/')
        return "Cannot save the screenshot: not an absolute path: " + path;
    if (shot.width < 1 || shot.height < 1 ||
        shot.rgba.size() != size_t(shot.width) * size_t(shot.height) * 4)
        return "Cannot save the screenshot: the picture is incomplete";
    const std::string rows = compressedRows(shot.rgba, shot.width, shot.height, 6);
    if (rows.empty())
        return "Cannot save the screenshot: the picture could not be compressed";
    std::string file(reinterpret_cast<const char *>(kPngSignature), sizeof kPngSignature);
    file += imageHeader(shot.width, shot.height);
    file += pngChunk("IDAT", rows);
    file += pngChunk("IEND", {});
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return "Cannot save the screenshot to " + path + ": " + std::strerror(errno);
    const bool written = writeFully(fd, file);
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        const std::string why = std::strerror(written ? errno : writeError);
        ::unlink(path.c_str()); // a half-written picture is no picture
        return "Cannot save the screenshot to " + path + ": " + why;
    }
    return {};
}

// ---- Recordings: animated PNG ----

} // namespace

struct Recording
{
    int fd = -1;
    std::string path;
    int display = 0;
    int width = 0;
    int height = 0;
    uint32_t frames = 0;
    uint32_t sequence = 0; // of the frame controls and frame data chunks
    off_t animationControlAt = 0;
    std::chrono::steady_clock::time_point nextFrame{};

    ~Recording()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

namespace {

std::string animationControl(uint32_t frames)
{
    std::string data;
    putBigEndian(data, frames);
    putBigEndian(data, 0); // played for ever
    return pngChunk("acTL", data);
}

std::string frameControl(Recording &rec)
{
    std::string data;
    putBigEndian(data, rec.sequence++);
    putBigEndian(data, uint32_t(rec.width));
    putBigEndian(data, uint32_t(rec.height));
    putBigEndian(data, 0); // x
    putBigEndian(data, 0); // y
    const auto delay = uint16_t(kRecordingInterval.count());
    data += char(delay >> 8);
    data += char(delay & 0xff);
    data += char(1000 >> 8);
    data += char(1000 & 0xff);
    data += char(0); // dispose: none
    data += char(0); // blend: source
    return pngChunk("fcTL", data);
}

// Appends a frame over the previous end and ends the file again, with the frame count updated,
// so that the file on disk is a whole animation after every frame. False with errno set.
bool appendFrame(Recording &rec, const std::vector<uint8_t> &rgba)
{
    const std::string rows = compressedRows(rgba, rec.width, rec.height, Z_BEST_SPEED);
    if (rows.empty()) {
        errno = ENOMEM;
        return false;
    }
    std::string chunks = frameControl(rec);
    if (rec.frames == 0) {
        chunks += pngChunk("IDAT", rows);
    } else {
        std::string data;
        putBigEndian(data, rec.sequence++);
        data += rows;
        chunks += pngChunk("fdAT", data);
    }
    chunks += pngChunk("IEND", {});
    const off_t end = ::lseek(rec.fd, 0, SEEK_END);
    if (end < 0)
        return false;
    const off_t at = rec.frames == 0 ? end : end - off_t(kIendSize);
    if (::lseek(rec.fd, at, SEEK_SET) < 0 || !writeFully(rec.fd, chunks))
        return false;
    ++rec.frames;
    if (::lseek(rec.fd, rec.animationControlAt, SEEK_SET) < 0 ||
        !writeFully(rec.fd, animationControl(rec.frames)))
        return false;
    return true;
}

std::string recordingFolder()
{
    const std::string configured = configText("recording_dir");
    return configured.empty() ? (fs::path(dataDirectory()) / "recordings").string() : configured;
}

std::string timestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

// The peer ID as a bare file name: ASCII letters, digits and "-" kept, every other run of
// characters one "_" ("../../x" is "x", "123@host" is "123_host"), bounded; "peer" when nothing is
// left. A recording thus stays in the recording folder whatever ID the session was started with.
std::string fileNameOf(const std::string &peerId)
{
    constexpr size_t kMaxLength = 64;
    std::string name;
    bool gap = false;
    for (const char c : peerId) {
        const bool kept =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (kept) {
            if (gap && !name.empty())
                name += '_';
            gap = false;
            name += c;
        } else {
            gap = true;
        }
        if (name.size() >= kMaxLength)
            break;
    }
    return name.empty() ? std::string("peer") : name;
}

// Opens a new recording of the display with its first frame; null with the reason in error.
std::shared_ptr<Recording> startRecording(const std::string &peerId, int display,
                                          const std::vector<uint8_t> &rgba, int width, int height,
                                          std::string &error)
{
    const fs::path folder = recordingFolder();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        error = "Cannot create the recording folder " + folder.string() + ": " + ec.message();
        return nullptr;
    }
    auto rec = std::make_shared<Recording>();
    rec->display = display;
    rec->width = width;
    rec->height = height;
    // A second recording within the same second gets a number of its own.
    const std::string stem =
        fileNameOf(peerId) + "_" + timestamp() + "_display" + std::to_string(display);
    for (int n = 0; n < 1000 && rec->fd < 0; ++n) {
        rec->path = (folder / (stem + (n ? "_" + std::to_string(n) : "") + ".png")).string();
        rec->fd = ::open(rec->path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (rec->fd < 0 && errno != EEXIST)
            break;
    }
    if (rec->fd < 0) {
        error = "Cannot create the recording " + rec->path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::string head(reinterpret_cast<const char *>(kPngSignature), sizeof kPngSignature);
    head += imageHeader(width, height);
    rec->animationControlAt = off_t(head.size());
    head += animationControl(0);
    if (!writeFully(rec->fd, head) || !appendFrame(*rec, rgba)) {
        error = "Cannot write the recording " + rec->path + ": " + std::strerror(errno);
        ::unlink(rec->path.c_str());
        return nullptr;
    }
    rec->nextFrame = std::chrono::steady_clock::now() + kRecordingInterval;
    return rec;
}

// ---- Shared ----

void logExtra(Connection &conn, const std::string &sessionId, json entry)
{
    entry["session"] = sessionId;
    std::lock_guard lock(conn.mutex);
    appendInput(conn, std::move(entry));
}

// The picture a display of the connection shows now, as its last frame showed it. False when
// the display is unknown. Caller holds conn.mutex.
bool drawDisplay(Connection &conn, int display, std::vector<uint8_t> &rgba, int &width, int &height)
{
    if (display < 0 || size_t(display) >= conn.displays.size())
        return false;
    const DisplayInfo &info = conn.displays[size_t(display)];
    width = info.width;
    height = info.height;
    DesktopFacts facts{
        display,   conn.frameCounter[display], info.x, info.y, conn.pointerX, conn.pointerY,
        conn.typed};
    facts.bottomMarkRows = conn.bottomMarkRows;
    return renderDesktop(rgba, width, height, facts);
}

ordered_json recordStatus(bool recording)
{
    ordered_json e;
    e["name"] = "record_status";
    e["start"] = recording ? "true" : "false";
    return e;
}

// Runs work on the session's worker once the call has been answered, as the peer's side of a
// request comes back after its answer. Nothing for an unknown session.
void afterAnswerOnWorker(const Request &r, InputWork work)
{
    Bound b = findSession(sessionArg(r));
    if (!b)
        return;
    Connection *conn = b.conn.get();
    postAfterAnswer(b.conn, [conn, request = r, sessionId = b.view->sessionId, work] {
        work(request, *conn, sessionId);
    });
}

std::shared_ptr<View> viewOf(Connection &conn, const std::string &sessionId)
{
    std::lock_guard lock(conn.mutex);
    for (const auto &v : conn.views)
        if (v->sessionId == sessionId)
            return v;
    return nullptr;
}

// ---- The operations' work, on the session's worker ----

void takeScreenshot(const Request &r, Connection &conn, const std::string &sessionId)
{
    const int64_t display = intArg(r, 1, -1);
    logExtra(conn, sessionId, {{"kind", "screenshot"}, {"display", display}});
    const std::shared_ptr<View> view = viewOf(conn, sessionId);
    if (!view)
        return;
    std::string error;
    ordered_json event;
    event["name"] = "screenshot";
    {
        std::lock_guard lock(conn.mutex);
        const json supported = conn.peer.value("screenshot", json(true));
        Screenshot shot;
        shot.display = int(std::clamp<int64_t>(display, -1, kMaxDisplaySide));
        if (supported != json(true))
            error = "The remote side does not support screenshots";
        else if (conn.phase != Phase::Connected ||
                 (view->kind != ConnKind::Default && view->kind != ConnKind::ViewCamera))
            error = "No picture to take a screenshot of";
        else if (!drawDisplay(conn, shot.display, shot.rgba, shot.width, shot.height))
            error = "No display " + std::to_string(display);
        if (error.empty()) {
            event["display"] = std::to_string(shot.display);
            event["width"] = std::to_string(shot.width);
            event["height"] = std::to_string(shot.height);
            view->screenshot = std::move(shot);
        }
    }
    event["msg"] = error;
    emitTo(conn, view, event);
}

std::string handleScreenshot(const Request &r, Connection &conn, const std::string &sessionId)
{
    const std::string action = r.text(1);
    const std::shared_ptr<View> view = viewOf(conn, sessionId);
    std::optional<Screenshot> shot;
    std::string answer;
    json entry = {{"kind", "screenshot_action"}};
    if (action.starts_with("0:")) {
        const std::string path = action.substr(2);
        entry["action"] = "save";
        entry["path"] = path;
        {
            std::lock_guard lock(conn.mutex);
            if (view)
                shot = std::exchange(view->screenshot, std::nullopt);
        }
        if (!shot) {
            answer = "No screenshot to save";
        } else {
            answer = savePng(*shot, path);
            if (!answer.empty()) {
                // Kept for another try.
                std::lock_guard lock(conn.mutex);
                if (view && !view->screenshot)
                    view->screenshot = std::move(shot);
            }
        }
    } else if (action == "1") {
        entry["action"] = "copy";
        {
            std::lock_guard lock(conn.mutex);
            if (view)
                shot = std::exchange(view->screenshot, std::nullopt);
        }
        if (!shot) {
            answer = "No screenshot";
        } else {
            answer = copyImageToClipboard(shot->rgba, shot->width, shot->height);
            if (!answer.empty()) {
                // Kept for another try.
                std::lock_guard lock(conn.mutex);
                if (view && !view->screenshot)
                    view->screenshot = std::move(shot);
            }
        }
    } else if (action == "2") {
        entry["action"] = "discard";
        std::lock_guard lock(conn.mutex);
        if (view && view->screenshot)
            view->screenshot.reset();
        else
            answer = "No screenshot";
    } else {
        entry["action"] = action;
        answer = "Unknown screenshot action: " + action;
    }
    if (!answer.empty())
        entry["error"] = answer;
    logExtra(conn, sessionId, std::move(entry));
    return answer;
}

void recordScreen(const Request &r, Connection &conn, const std::string &sessionId)
{
    const bool start = boolArg(r, 1);
    json entry = {{"kind", "record"}, {"start", start}};
    std::shared_ptr<Recording> ended;
    bool recording;
    std::string error;
    if (start) {
        std::vector<uint8_t> rgba;
        int width = 0, height = 0, display = 0;
        bool drawn = false;
        bool already;
        const std::shared_ptr<View> view = viewOf(conn, sessionId);
        {
            std::lock_guard lock(conn.mutex);
            already = conn.recording != nullptr;
            const json granted = conn.peer.value("permissions", json::object());
            const bool allowed =
                !granted.is_object() || granted.value("recording", json(true)) != json(false);
            if (!already && !allowed)
                error = "The remote side does not allow recording";
            // The display the session shows, where it shows one.
            display =
                view && !view->displays.empty() ? view->displays.front() : conn.currentDisplay;
            if (!already && error.empty())
                drawn = drawDisplay(conn, display, rgba, width, height);
        }
        // Files are written without the connection's lock.
        if (!already && error.empty()) {
            std::shared_ptr<Recording> rec =
                drawn ? startRecording(conn.peerId, display, rgba, width, height, error) : nullptr;
            if (!drawn)
                error = "No display " + std::to_string(display);
            std::lock_guard lock(conn.mutex);
            if (rec && !conn.recording)
                conn.recording = rec;
            if (conn.recording)
                entry["file"] = conn.recording->path;
        }
    } else {
        std::lock_guard lock(conn.mutex);
        ended = std::exchange(conn.recording, nullptr);
    }
    {
        std::lock_guard lock(conn.mutex);
        recording = conn.recording != nullptr;
    }
    if (!error.empty())
        entry["error"] = error;
    logExtra(conn, sessionId, std::move(entry));
    if (ended)
        logExtra(conn, sessionId,
                 {{"kind", "recording_end"}, {"file", ended->path}, {"frames", ended->frames}});
    if (!error.empty())
        emitAll(conn, msgbox("custom-nook-nocancel-hasclose-error", "Recording", error));
    // The state is reported whether it changed or not: the front end's flag follows the report.
    emitAll(conn, recordStatus(recording));
}

// The printer a job goes to: the one asked for when the machine has it, its default for "".
std::string resolvePrinter(const std::string &requested, std::string &error)
{
    const json printers = configEntry("machine", "printers", json::array());
    std::vector<std::string> names;
    if (printers.is_array())
        for (const auto &p : printers)
            if (p.is_string())
                names.push_back(p.get<std::string>());
    if (requested.empty()) {
        const json preferred = configEntry("machine", "default_printer", json());
        if (preferred.is_string() && !preferred.get<std::string>().empty())
            return preferred.get<std::string>();
        if (names.empty())
            error = "No printer";
        return names.empty() ? std::string() : names.front();
    }
    if (std::find(names.begin(), names.end(), requested) == names.end())
        error = "No printer named " + requested;
    return requested;
}

void printerResponse(const Request &r, Connection &conn, const std::string &sessionId)
{
    const int64_t id = intArg(r, 1, -1);
    const std::string path = r.text(2);
    const std::string requested = r.text(3);
    std::string error;
    {
        std::lock_guard lock(conn.mutex);
        const bool fits =
            id >= std::numeric_limits<int32_t>::min() && id <= std::numeric_limits<int32_t>::max();
        auto job = fits ? conn.printJobs.find(int(id)) : conn.printJobs.end();
        if (job == conn.printJobs.end())
            error = "No print job " + std::to_string(id);
        else if (job->second != path)
            error = "The print job " + std::to_string(id) + " is not " + path;
        else
            conn.printJobs.erase(job);
    }
    std::string printer;
    if (error.empty())
        printer = resolvePrinter(requested, error);
    json entry = {{"kind", "print"},
                  {"id", id},
                  {"path", path},
                  {"printer", printer},
                  {"requested", requested}};
    if (!error.empty())
        entry["error"] = error;
    logExtra(conn, sessionId, std::move(entry));
}

// The audit server's address for a kind, from the configuration; "" for none.
std::string auditServer(const std::string &kind)
{
    const json configured = configValue("audit_server");
    if (configured.is_object()) {
        const json address = configured.value(kind, json());
        return address.is_string() ? address.get<std::string>() : std::string();
    }
    if (!configured.is_string() || configured.get<std::string>().empty())
        return {};
    if (kind != "conn" && kind != "conn/active")
        return {};
    std::string base = configured.get<std::string>();
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + "/api/audit/" + kind;
}

} // namespace

namespace {

// Sends the peer's print jobs that are due: each after the connection's peer has drawn its
// "after_frames" frames (kPrintJobFrames when not given), as a remote user prints while the
// session runs. In order; an entry without a path is skipped.
void sendDuePrintJobs(Connection &conn)
{
    std::vector<std::pair<int, std::string>> jobs;
    std::vector<std::shared_ptr<View>> views;
    {
        std::lock_guard lock(conn.mutex);
        const json configured = conn.peer.value("print_jobs", json::array());
        if (!configured.is_array())
            return;
        while (conn.printJobsSent < configured.size()) {
            const json &job = configured[conn.printJobsSent];
            std::string path;
            uint64_t after = kPrintJobFrames;
            if (job.is_string()) {
                path = job.get<std::string>();
            } else if (job.is_object()) {
                if (job.value("path", json()).is_string())
                    path = job["path"].get<std::string>();
                const json frames = job.value("after_frames", json());
                if (frames.is_number_unsigned())
                    after = frames.get<uint64_t>();
            }
            if (!path.empty() && conn.framesDrawn < after)
                break;
            ++conn.printJobsSent;
            if (path.empty())
                continue;
            const int id = conn.nextPrintJob++;
            conn.printJobs[id] = path;
            jobs.emplace_back(id, path);
        }
        if (jobs.empty())
            return;
        for (const auto &v : conn.views)
            if (v->kind == ConnKind::Default)
                views.push_back(v);
    }
    for (const auto &[id, path] : jobs) {
        ordered_json e;
        e["name"] = "printer_request";
        e["id"] = id;
        e["path"] = path;
        for (const auto &v : views) {
            logExtra(conn, v->sessionId, {{"kind", "print_job"}, {"id", id}, {"path", path}});
            emitTo(conn, v, e);
        }
    }
}

void recordFrame(Connection &conn, int display, const std::vector<uint8_t> &rgba, int width,
                 int height);

} // namespace

void frameDrawn(Connection &conn, int display, const std::vector<uint8_t> &rgba, int width,
                int height)
{
    {
        std::lock_guard lock(conn.mutex);
        ++conn.framesDrawn;
    }
    sendDuePrintJobs(conn);
    recordFrame(conn, display, rgba, width, height);
}

namespace {

void recordFrame(Connection &conn, int display, const std::vector<uint8_t> &rgba, int width,
                 int height)
{
    std::shared_ptr<Recording> rec;
    {
        std::lock_guard lock(conn.mutex);
        rec = conn.recording;
    }
    const auto now = std::chrono::steady_clock::now();
    // A display that changed its size no longer fits the animation's frame: it waits.
    if (!rec || rec->display != display || rec->width != width || rec->height != height ||
        now < rec->nextFrame || rgba.size() != size_t(width) * size_t(height) * 4)
        return;
    rec->nextFrame = now + kRecordingInterval;
    if (!appendFrame(*rec, rgba)) {
        const std::string error =
            "Cannot write the recording " + rec->path + ": " + std::strerror(errno);
        std::string sessionId;
        {
            std::lock_guard lock(conn.mutex);
            if (conn.recording == rec)
                conn.recording.reset();
            if (!conn.views.empty())
                sessionId = conn.views.front()->sessionId;
        }
        logExtra(conn, sessionId,
                 {{"kind", "recording_end"},
                  {"file", rec->path},
                  {"frames", rec->frames},
                  {"error", error}});
        emitAll(conn, msgbox("custom-nook-nocancel-hasclose-error", "Recording", error));
        emitAll(conn, recordStatus(false));
    }
}

} // namespace

void extrasViewClosed(Connection &conn, View &view)
{
    std::shared_ptr<Recording> ended;
    {
        std::lock_guard lock(conn.mutex);
        view.screenshot.reset();
        if (conn.views.empty())
            ended = std::exchange(conn.recording, nullptr);
    }
    if (ended)
        writeInputFileLine({{"kind", "recording_end"},
                            {"session", view.sessionId},
                            {"file", ended->path},
                            {"frames", ended->frames}},
                           conn.peerId);
}

void installSessionExtrasHandlers()
{
    setInlineHandler(ops::session_take_screenshot, [](const Request &r) -> json {
        afterAnswerOnWorker(r, takeScreenshot);
        return nullptr;
    });
    setAsyncHandler(ops::session_handle_screenshot, [](const Request &r, const Responder &reply) {
        Bound b = findSession(sessionArg(r));
        Connection *conn = b ? b.conn.get() : nullptr;
        if (!conn || !conn->post([conn, request = r, sessionId = b.view->sessionId, reply] {
                reply.ok(handleScreenshot(request, *conn, sessionId));
            }))
            reply.ok("The session is closed");
    });

    setInlineHandler(ops::session_record_screen, [](const Request &r) -> json {
        afterAnswerOnWorker(r, recordScreen);
        return nullptr;
    });
    setSyncHandler(ops::session_get_is_recording, [](const Request &r) -> json {
        Bound b = findSession(sessionArg(r));
        if (!b)
            return false;
        std::lock_guard lock(b.conn->mutex);
        return b.conn->recording != nullptr;
    });

    setSyncHandler(ops::session_get_audit_server_sync, [](const Request &r) -> json {
        return findSession(sessionArg(r)) ? auditServer(r.text(1)) : std::string();
    });
    setSyncHandler(ops::session_get_audit_guid, [](const Request &r) -> json {
        Bound b = findSession(sessionArg(r));
        if (!b)
            return "";
        std::lock_guard lock(b.conn->mutex);
        return b.conn->auditGuid;
    });
    setInlineHandler(ops::session_set_audit_guid, [](const Request &r) -> json {
        if (Bound b = findSession(sessionArg(r))) {
            std::lock_guard lock(b.conn->mutex);
            b.conn->auditGuid = r.text(1);
        }
        return nullptr;
    });
    setSyncHandler(ops::session_get_last_audit_note, [](const Request &r) -> json {
        Bound b = findSession(sessionArg(r));
        if (!b)
            return "";
        std::lock_guard lock(b.conn->mutex);
        return b.conn->lastAuditNote;
    });
    // Stored at once, so that the dialog opened next starts with it; logged in order with the
    // session's input.
    setInlineHandler(ops::session_send_note, [](const Request &r) -> json {
        Bound b = findSession(sessionArg(r));
        if (!b)
            return nullptr;
        const std::string note = r.text(1);
        std::string guid;
        {
            std::lock_guard lock(b.conn->mutex);
            b.conn->lastAuditNote = note;
            guid = b.conn->auditGuid;
        }
        Connection *conn = b.conn.get();
        conn->post([conn, sessionId = b.view->sessionId, note, guid] {
            logExtra(*conn, sessionId, {{"kind", "note"}, {"text", note}, {"guid", guid}});
        });
        return nullptr;
    });

    setInputHandler(ops::session_printer_response, printerResponse);
}

} // namespace lvsim
