// Frames of the stand-in core: the synthetic desktop, the frame turn of each display (one frame
// in flight: the next notice only after session_next_rgba), the raw frame export, pixel-buffer
// texture sinks with their stop barrier, quality reports, and the frame controls of tests.

#include "sim_frames.h"

#include "generated_operations.h"
#include "sim_dispatch.h"
#include "sim_session.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace lvsim {

namespace ops = lv::ops;

namespace {

std::atomic<int64_t> g_violations{0};
std::atomic<int32_t> g_textureKey{0};

// A 5 x 7 bitmap font: seven rows per glyph, the leftmost pixel in bit 4.
struct Glyph
{
    char c;
    uint8_t rows[7];
};

constexpr Glyph kFont[] = {
    {' ', {0, 0, 0, 0, 0, 0, 0}},
    {'0', {0x0e, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0e}},
    {'1', {0x04, 0x0c, 0x04, 0x04, 0x04, 0x04, 0x0e}},
    {'2', {0x0e, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1f}},
    {'3', {0x1f, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0e}},
    {'4', {0x02, 0x06, 0x0a, 0x12, 0x1f, 0x02, 0x02}},
    {'5', {0x1f, 0x10, 0x1e, 0x01, 0x01, 0x11, 0x0e}},
    {'6', {0x06, 0x08, 0x10, 0x1e, 0x11, 0x11, 0x0e}},
    {'7', {0x1f, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0e, 0x11, 0x11, 0x0e, 0x11, 0x11, 0x0e}},
    {'9', {0x0e, 0x11, 0x11, 0x0f, 0x01, 0x02, 0x0c}},
    {'A', {0x0e, 0x11, 0x11, 0x11, 0x1f, 0x11, 0x11}},
    {'B', {0x1e, 0x11, 0x11, 0x1e, 0x11, 0x11, 0x1e}},
    {'C', {0x0e, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0e}},
    {'D', {0x1c, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1c}},
    {'E', {0x1f, 0x10, 0x10, 0x1e, 0x10, 0x10, 0x1f}},
    {'F', {0x1f, 0x10, 0x10, 0x1e, 0x10, 0x10, 0x10}},
    {'G', {0x0e, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0f}},
    {'H', {0x11, 0x11, 0x11, 0x1f, 0x11, 0x11, 0x11}},
    {'I', {0x0e, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0e}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0c}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1f}},
    {'M', {0x11, 0x1b, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0e, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0e}},
    {'P', {0x1e, 0x11, 0x11, 0x1e, 0x10, 0x10, 0x10}},
    {'Q', {0x0e, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0d}},
    {'R', {0x1e, 0x11, 0x11, 0x1e, 0x14, 0x12, 0x11}},
    {'S', {0x0f, 0x10, 0x10, 0x0e, 0x01, 0x01, 0x1e}},
    {'T', {0x1f, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0e}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0a, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0a}},
    {'X', {0x11, 0x11, 0x0a, 0x04, 0x0a, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0a, 0x04, 0x04, 0x04}},
    {'Z', {0x1f, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1f}},
    {':', {0x00, 0x0c, 0x0c, 0x00, 0x0c, 0x0c, 0x00}},
    {',', {0x00, 0x00, 0x00, 0x00, 0x0c, 0x04, 0x08}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0c, 0x0c}},
    {'-', {0x00, 0x00, 0x00, 0x1f, 0x00, 0x00, 0x00}},
    {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1f}},
    {'+', {0x00, 0x04, 0x04, 0x1f, 0x04, 0x04, 0x00}},
    {'=', {0x00, 0x00, 0x1f, 0x00, 0x1f, 0x00, 0x00}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {'!', {0x04, 0x04, 0x04, 0x04, 0x00, 0x00, 0x04}},
    {'?', {0x0e, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
    {'#', {0x0a, 0x0a, 0x1f, 0x0a, 0x1f, 0x0a, 0x0a}},
    {'@', {0x0e, 0x11, 0x01, 0x0d, 0x15, 0x15, 0x0e}},
    {'\'', {0x04, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00}},
    {'"', {0x0a, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00}},
};

const Glyph &glyphFor(char c)
{
    if (c >= 'a' && c <= 'z')
        c = char(c - 'a' + 'A');
    for (const auto &g : kFont)
        if (g.c == c)
            return g;
    for (const auto &g : kFont)
        if (g.c == '?')
            return g;
    return kFont[0];
}

using Pixel = uint32_t; // RGBA in memory order on a little-endian machine

constexpr Pixel rgba(uint8_t r, uint8_t g, uint8_t b)
{
    return Pixel(r) | Pixel(g) << 8 | Pixel(b) << 16 | Pixel(0xff) << 24;
}

class Canvas
{
public:
    Canvas(uint8_t *data, int width, int height)
        : m_data(data)
        , m_w(width)
        , m_h(height)
    {}

    void fill(Pixel p)
    {
        if (m_w <= 0 || m_h <= 0)
            return;
        rect(0, 0, m_w, 1, p);
        const size_t row = size_t(m_w) * 4;
        for (int y = 1; y < m_h; ++y)
            std::memcpy(m_data + size_t(y) * row, m_data, row);
    }

    void rect(int x, int y, int w, int h, Pixel p)
    {
        const int x0 = std::max(0, x), y0 = std::max(0, y);
        const int x1 = std::min(m_w, x + w), y1 = std::min(m_h, y + h);
        for (int yy = y0; yy < y1; ++yy) {
            uint8_t *row = m_data + (size_t(yy) * size_t(m_w) + size_t(x0)) * 4;
            for (int xx = x0; xx < x1; ++xx, row += 4)
                std::memcpy(row, &p, 4);
        }
    }

    // Draws text at scale s; answers the height used.
    int text(int x, int y, const std::string &s, int scale, Pixel p)
    {
        int cx = x;
        for (char c : s) {
            const Glyph &g = glyphFor(c);
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if (g.rows[row] & (0x10 >> col))
                        rect(cx + col * scale, y + row * scale, scale, scale, p);
            cx += 6 * scale;
        }
        return 8 * scale;
    }

private:
    uint8_t *m_data;
    int m_w;
    int m_h;
};

void writeHeader(uint8_t *data, size_t size, const DesktopFacts &facts)
{
    if (size < 8)
        return;
    data[0] = kFrameMagic[0];
    data[1] = kFrameMagic[1];
    data[2] = kFrameMagic[2];
    data[3] = uint8_t(facts.display);
    const auto c = uint32_t(facts.counter);
    for (int i = 0; i < 4; ++i)
        data[4 + i] = uint8_t(c >> (8 * i));
}

struct FrameJob
{
    std::shared_ptr<View> view;
    FrameSlot *slot = nullptr;
    int width = 0;
    int height = 0;
    bool texture = false;
    DesktopFacts facts;
};

bool postItem(Connection &conn, const std::shared_ptr<View> &view, const json &item)
{
    std::optional<Responder> stream;
    {
        std::lock_guard lock(conn.mutex);
        if (view->closed) {
            // Closing runs on this same thread, so reaching here is the core's own fault.
            countProtocolViolation("notice for a closed session");
            return false;
        }
        if (!view->stream)
            return false;
        stream = view->stream;
    }
    return stream->item(item);
}

FrameSlot &slotOf(View &view, int display)
{
    auto &slot = view.slots[display];
    if (!slot)
        slot = std::make_unique<FrameSlot>();
    return *slot;
}

// The frame slot of a request's session and display argument; null when unknown.
struct SlotRef
{
    Bound bound;
    FrameSlot *slot = nullptr;
};

SlotRef findSlot(const std::string &sessionId, int64_t display, bool create)
{
    SlotRef ref{findSession(sessionId), nullptr};
    if (!ref.bound || display < 0 || display >= kMaxDisplaySide)
        return ref;
    std::lock_guard lock(ref.bound.conn->mutex);
    auto it = ref.bound.view->slots.find(int(display));
    if (it != ref.bound.view->slots.end())
        ref.slot = it->second.get();
    else if (create && !ref.bound.view->closed) // a closed view's slots are the registry's
        ref.slot = &slotOf(*ref.bound.view, int(display));
    return ref;
}

ordered_json qualityEvent(Connection &conn, int64_t elapsedMs)
{
    std::lock_guard lock(conn.mutex);
    json fps = json::object();
    for (auto &[d, n] : conn.framesSinceReport) {
        fps[std::to_string(d)] = elapsedMs > 0 ? int64_t(n * 1000 / uint64_t(elapsedMs)) : 0;
        n = 0;
    }
    std::string codec = "VP9";
    ordered_json e;
    e["name"] = "update_quality_status";
    e["speed"] = "1.25MB/s";
    e["fps"] = fps.dump();
    e["delay"] = "12";
    e["target_bitrate"] = "4000kb";
    e["codec_format"] = codec;
    e["chroma"] = conn.toggles.value("i444", false) ? "4:4:4" : "4:2:0";
    return e;
}

} // namespace

bool renderDesktop(std::vector<uint8_t> &buffer, int width, int height, const DesktopFacts &facts)
{
    if (width < 1 || height < 1 || width > kMaxDisplaySide || height > kMaxDisplaySide)
        return false;
    const size_t size = size_t(width) * size_t(height) * 4;
    if (buffer.size() != size)
        buffer.resize(size);
    Canvas canvas(buffer.data(), width, height);
    static constexpr Pixel backgrounds[] = {rgba(0x1d, 0x4e, 0x6e), rgba(0x2e, 0x5e, 0x3a),
                                            rgba(0x5e, 0x3a, 0x2e), rgba(0x4a, 0x2e, 0x5e)};
    canvas.fill(backgrounds[size_t(facts.display) % 4]);

    // A block that walks along the bottom with the frame counter, so motion is visible.
    const int block = std::max(8, height / 12);
    const int track = std::max(1, width - block);
    canvas.rect(int(facts.counter * 16 % uint64_t(track)), height - block - block / 2, block, block,
                rgba(0xf0, 0xc0, 0x30));

    const int scale = std::max(1, height / 135);
    const Pixel ink = rgba(0xff, 0xff, 0xff);
    int y = scale * 4;
    const int x = scale * 4;
    y += canvas.text(x, y, "DISPLAY " + std::to_string(facts.display), scale, ink);
    y += canvas.text(x, y, "FRAME " + std::to_string(facts.counter), scale, ink);
    y += canvas.text(x, y, std::to_string(width) + "X" + std::to_string(height), scale, ink);
    std::string pointer = "POINTER -";
    if (facts.pointerX >= 0 || facts.pointerY >= 0)
        pointer =
            "POINTER " + std::to_string(facts.pointerX) + "," + std::to_string(facts.pointerY);
    y += canvas.text(x, y, pointer, scale, ink);
    const auto maxChars = size_t(std::max(1, (width - 2 * x) / (6 * scale) - 6));
    std::string typed = facts.typed;
    if (typed.size() > maxChars)
        typed = typed.substr(typed.size() - maxChars);
    canvas.text(x, y, "TYPED " + typed, scale, ink);

    if (facts.bottomMarkRows > 0) {
        const int rows = std::min(facts.bottomMarkRows, height);
        canvas.rect(0, height - rows, width, rows,
                    rgba(kBottomMark[0], kBottomMark[1], kBottomMark[2]));
    }

    // A cross where the pointer is, when it is on this display.
    const int px = facts.pointerX - facts.originX;
    const int py = facts.pointerY - facts.originY;
    if (px >= 0 && py >= 0 && px < width && py < height) {
        const int arm = 6 * scale;
        const Pixel red = rgba(0xff, 0x30, 0x30);
        canvas.rect(px - arm, py - scale / 2, 2 * arm + 1, std::max(1, scale), red);
        canvas.rect(px - scale / 2, py - arm, std::max(1, scale), 2 * arm + 1, red);
    }
    writeHeader(buffer.data(), buffer.size(), facts);
    return true;
}

void countProtocolViolation(const std::string &what)
{
    (void)what;
    ++g_violations;
}

void scheduleFrames(View &view, std::chrono::steady_clock::time_point when)
{
    for (int d : view.displays)
        slotOf(view, d).nextDue = when;
}

std::chrono::steady_clock::time_point produceFrames(Connection &conn)
{
    using clock = std::chrono::steady_clock;
    const auto now = clock::now();
    auto next = clock::time_point::max();
    std::vector<FrameJob> jobs;
    bool reportQuality = false;
    int64_t qualityElapsed = 0;
    {
        std::lock_guard lock(conn.mutex);
        if (conn.phase != Phase::Connected)
            return next;
        const int fps = conn.fps;
        for (auto &view : conn.views) {
            if (view->closed || !view->stream || view->kind == ConnKind::FileTransfer ||
                view->kind == ConnKind::PortForward || view->kind == ConnKind::Terminal)
                continue;
            for (int d : view->displays) {
                if (d < 0 || size_t(d) >= conn.displays.size())
                    continue;
                FrameSlot &slot = slotOf(*view, d);
                bool texture;
                {
                    std::lock_guard sinkLock(slot.sinkMutex);
                    texture = slot.sink != nullptr;
                }
                if (!texture && slot.inFlight)
                    continue; // the turn is the front end's until it hands the frame back
                // Texture frames need no turn: pace them even when frames go as fast as possible.
                const int rate = texture && fps == 0 ? 60 : fps;
                const bool due =
                    slot.stepWanted ||
                    (!view->paused && (slot.refreshWanted || rate == 0 || now >= slot.nextDue));
                if (!due) {
                    if (!view->paused)
                        next = std::min(next, slot.nextDue);
                    continue;
                }
                slot.stepWanted = false;
                slot.refreshWanted = false;
                slot.nextDue = rate > 0 ? now + std::chrono::microseconds(1000000 / rate) : now;
                const DisplayInfo &info = conn.displays[size_t(d)];
                FrameJob job;
                job.view = view;
                job.slot = &slot;
                job.width = info.width;
                job.height = info.height;
                job.texture = texture;
                job.facts = DesktopFacts{d,         ++conn.frameCounter[d], info.x,
                                         info.y,    conn.pointerX,          conn.pointerY,
                                         conn.typed};
                job.facts.bottomMarkRows = conn.bottomMarkRows;
                ++conn.framesSinceReport[d];
                jobs.push_back(std::move(job));
            }
        }
        if (conn.qualityIntervalMs > 0) {
            if (now >= conn.nextQualityReport) {
                reportQuality = true;
                qualityElapsed = conn.qualityIntervalMs;
                conn.nextQualityReport = now + std::chrono::milliseconds(conn.qualityIntervalMs);
            }
            next = std::min(next, conn.nextQualityReport);
        }
    }

    for (auto &job : jobs) {
        // Only this thread touches the back buffer, so it is drawn without the lock.
        if (!renderDesktop(job.slot->back, job.width, job.height, job.facts))
            continue;
        const int d = job.facts.display;
        frameDrawn(conn, d, job.slot->back, job.width, job.height);
        if (job.texture) {
            bool drawn = false;
            {
                std::lock_guard sinkLock(job.slot->sinkMutex);
                if (const LvTextureSink *sink = job.slot->sink) {
                    if (sink->on_frame)
                        sink->on_frame(sink->ctx, d, job.slot->back.data(), job.width, job.height,
                                       job.width * 4);
                    drawn = true;
                }
            }
            if (drawn && !postItem(conn, job.view, json::array({2, d, false}))) {
                std::lock_guard lock(conn.mutex);
                job.view->stream.reset();
            }
            continue;
        }
        {
            std::lock_guard lock(conn.mutex);
            if (job.view->closed)
                continue;
            job.slot->front.swap(job.slot->back);
            job.slot->frontWidth = job.width;
            job.slot->frontHeight = job.height;
            job.slot->inFlight = true;
        }
        if (!postItem(conn, job.view, json::array({1, d}))) {
            // Nobody listens any more: take the turn back so nothing waits on it.
            std::lock_guard lock(conn.mutex);
            job.slot->inFlight = false;
            job.view->stream.reset();
        }
    }
    if (reportQuality)
        emitAll(conn, qualityEvent(conn, qualityElapsed));
    return jobs.empty() ? next : clock::now();
}

void installFrameHandlers()
{
    setSyncHandler(ops::session_get_rgba_size, [](const Request &r) -> json {
        SlotRef ref = findSlot(sessionArg(r), intArg(r, 1, -1), false);
        if (!ref.slot)
            return 0;
        std::lock_guard lock(ref.bound.conn->mutex);
        return !ref.bound.view->closed && ref.slot->inFlight ? ref.slot->front.size() : size_t(0);
    });
    setSyncHandler(ops::session_next_rgba, [](const Request &r) -> json {
        const std::string sessionId = sessionArg(r);
        const int64_t display = intArg(r, 1, -1);
        SlotRef ref = findSlot(sessionId, display, false);
        bool open = false;
        if (ref.bound) {
            std::lock_guard lock(ref.bound.conn->mutex);
            open = !ref.bound.view->closed;
            if (open) {
                if (!ref.slot || !ref.slot->inFlight) {
                    countProtocolViolation("next_rgba without a notice");
                    return nullptr;
                }
                ref.slot->inFlight = false;
                ref.slot->lent = false;
            }
        }
        if (open) {
            ref.bound.conn->wake();
            return nullptr;
        }
        // A frame of a session that closed meanwhile: it goes now.
        if (display >= 0 && display < kMaxDisplaySide)
            handBackClosedFrame(sessionId, int(display));
        return nullptr;
    });
    setInlineHandler(ops::session_refresh, [](const Request &r) -> json {
        SlotRef ref = findSlot(sessionArg(r), intArg(r, 1, -1), true);
        if (ref.slot) {
            {
                std::lock_guard lock(ref.bound.conn->mutex);
                ref.slot->refreshWanted = true;
            }
            ref.bound.conn->wake();
        }
        return nullptr;
    });
    setSyncHandler(ops::get_next_texture_key,
                   [](const Request &) -> json { return ++g_textureKey; });
    setSyncHandler(ops::session_register_pixelbuffer_texture, [](const Request &r) -> json {
        SlotRef ref = findSlot(sessionArg(r), intArg(r, 1, -1), true);
        if (!ref.slot)
            return nullptr;
        const auto ptr = uintptr_t(intArg(r, 2, 0));
        {
            // Waits for a callback that is running: after this, none runs for the old sink.
            std::lock_guard sinkLock(ref.slot->sinkMutex);
            ref.slot->sink = reinterpret_cast<const LvTextureSink *>(ptr);
        }
        if (ptr)
            ref.bound.conn->wake();
        return nullptr;
    });
    setSyncHandler(ops::session_register_gpu_texture, [](const Request &r) -> json {
        SlotRef ref = findSlot(sessionArg(r), intArg(r, 1, -1), true);
        if (ref.slot) {
            std::lock_guard lock(ref.bound.conn->mutex);
            ref.slot->gpuTexture = uint64_t(intArg(r, 2, 0));
        }
        return nullptr;
    });
    onReset([] {
        g_violations = 0;
        g_textureKey = 0;
    });
}

} // namespace lvsim

using namespace lvsim;

extern "C" {

// The frame of a display that is in the front end's hands (between its notice and
// session_next_rgba), or null. Its size is session_get_rgba_size; it stays valid until the
// next session_next_rgba for that display.
LVSIM_EXPORT const uint8_t *session_get_rgba(const char *sessionId, int32_t display)
{
    if (!sessionId)
        return nullptr;
    SlotRef ref = findSlot(sessionId, display, false);
    if (!ref.slot)
        return nullptr;
    std::lock_guard lock(ref.bound.conn->mutex);
    if (ref.bound.view->closed || !ref.slot->inFlight || ref.slot->front.empty())
        return nullptr;
    // Kept through a close until handed back: the front end reads it meanwhile.
    ref.slot->lent = true;
    return ref.slot->front.data();
}

// Holds back (paused != 0) or lets go the automatic frames of a session; lvsim_frames_step still
// posts frames while paused. Returns once the session's thread took it: no frame is being made
// then, and every notice already posted is in the front end's queue. Answers 0, or -1 for an
// unknown session.
LVSIM_EXPORT int lvsim_frames_pause(const char *sessionId, int paused)
{
    Bound b = findSession(sessionId ? sessionId : "");
    if (!b)
        return -1;
    Connection *conn = b.conn.get();
    const bool taken = b.conn->runAndWait([conn, view = b.view, paused] {
        std::lock_guard lock(conn->mutex);
        view->paused = paused != 0;
    });
    return taken ? 0 : -1;
}

// Posts one frame of the display now, paused or not. Answers 1 when it was queued, 0 while the
// display's frame is still in the front end's hands (the turn is not the core's) or the display
// is not shown, -1 for an unknown session.
LVSIM_EXPORT int lvsim_frames_step(const char *sessionId, int display)
{
    Bound b = findSession(sessionId ? sessionId : "");
    if (!b)
        return -1;
    {
        std::lock_guard lock(b.conn->mutex);
        const auto &shown = b.view->displays;
        if (b.view->closed || std::find(shown.begin(), shown.end(), display) == shown.end())
            return 0;
        FrameSlot &slot = slotOf(*b.view, display);
        if (slot.inFlight || slot.stepWanted)
            return 0;
        slot.stepWanted = true;
    }
    b.conn->wake();
    return 1;
}

// Sets the frame rate of the session's connection: frames per second, 0 for as fast as the
// front end hands them back. Answers 0, or -1 for an unknown session or a negative rate.
LVSIM_EXPORT int lvsim_frames_rate(const char *sessionId, int fps)
{
    Bound b = findSession(sessionId ? sessionId : "");
    if (!b || fps < 0)
        return -1;
    {
        std::lock_guard lock(b.conn->mutex);
        b.conn->fps = std::min(fps, 1000);
    }
    b.conn->wake();
    return 0;
}

// How often the front end broke the frame protocol since the last reset: a session_next_rgba
// without a notice, a notice for a closed session, a texture callback after the stop barrier.
LVSIM_EXPORT int64_t lvsim_protocol_violations(void)
{
    return g_violations.load();
}

// The closed sessions the core still keeps (only while the front end reads a frame of theirs),
// and when frameBytes is given, the size of their frame buffers there.
LVSIM_EXPORT int64_t lvsim_closed_sessions(int64_t *frameBytes)
{
    if (frameBytes)
        *frameBytes = closedSessionFrameBytes();
    return keptClosedSessions();
}

} // extern "C"
