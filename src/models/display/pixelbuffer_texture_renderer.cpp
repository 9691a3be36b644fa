#include "models/display/pixelbuffer_texture_renderer.h"

#include "bridge/wire_abi.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "models/display/frame_decoder.h"
#include "models/session/session_records.h"
#include "reactive/registry.h"

#include <QCoreApplication>
#include <QHash>
#include <QTimer>

#include <mutex>

namespace lv {

namespace detail {

// What the core receives the address of. It stays where it is for its whole life.
struct SinkTexture
{
    LvTextureSink sink{};
    mutable std::mutex mutex;
    QImage image;
    quint64 frames = 0;
    quint64 refused = 0;

    SinkTexture()
    {
        sink.ctx = this;
        sink.on_frame = &SinkTexture::onFrame;
    }

    // The core's thread; rgba is valid only during the call.
    static void onFrame(void *ctx, int32_t display, const uint8_t *rgba, int32_t width,
                        int32_t height, int32_t stride)
    {
        Q_UNUSED(display);
        auto *self = static_cast<SinkTexture *>(ctx);
        const qint64 available =
            stride > 0 && height > 0 ? qint64(stride) * (height - 1) + qint64(width) * 4 : 0;
        std::lock_guard lock(self->mutex);
        if (decodeRgbaFrame(rgba, available, width, height, stride, self->image) ==
            FrameDecodeError::none)
            ++self->frames;
        else
            ++self->refused;
    }
};

} // namespace detail

using detail::SinkTexture;

namespace {

// Which sink the core holds for each (session, display), and every sink still alive by address.
// The core is one per process, so this record is too; only the interface thread touches it.
struct CoreHeldSinks
{
    QHash<QPair<QString, int>, std::shared_ptr<SinkTexture>> bySlot;
    QHash<quintptr, std::weak_ptr<SinkTexture>> live;
};

CoreHeldSinks &coreHeld()
{
    // Never destroyed: a core thread may still run at exit.
    static auto *held = new CoreHeldSinks;
    return *held;
}

quintptr addressOf(const SinkTexture &s)
{
    return quintptr(&s.sink);
}

// Freed 100 ms after the core let go of it, in case a frame was still being written.
void releaseLater(std::shared_ptr<SinkTexture> sink)
{
    if (!sink)
        return;
    QTimer::singleShot(100, QCoreApplication::instance(), [sink]() mutable { sink.reset(); });
}

} // namespace

struct PixelbufferTextureRenderer::Entry
{
    int key = -1;
    int id = -1;
    std::shared_ptr<SinkTexture> sink;
};

PixelbufferTextureRenderer &PixelbufferTextureRenderer::of(WindowContext &context)
{
    static const QString tag = QStringLiteral("pixelbuffer_texture_renderer");
    if (auto found = context.registry().tryFind<PixelbufferTextureRenderer>(tag))
        return *found;
    return *context.registry().putPermanent(tag, std::make_shared<PixelbufferTextureRenderer>());
}

PixelbufferTextureRenderer::PixelbufferTextureRenderer(QObject *parent)
    : QObject(parent)
{}

PixelbufferTextureRenderer::~PixelbufferTextureRenderer()
{
    // Sinks the core still holds stay alive in the process-wide record.
    for (const auto &entry : m_entries)
        coreHeld().live.remove(addressOf(*entry->sink));
}

int PixelbufferTextureRenderer::createTexture(int key)
{
    for (const auto &entry : m_entries)
        if (entry->key == key)
            return -1;
    auto entry = std::make_unique<Entry>();
    entry->key = key;
    entry->id = m_nextId++;
    entry->sink = std::make_shared<SinkTexture>();
    coreHeld().live.insert(addressOf(*entry->sink), entry->sink);
    const int id = entry->id;
    m_entries.push_back(std::move(entry));
    return id;
}

quintptr PixelbufferTextureRenderer::nativePointer(int key) const
{
    for (const auto &entry : m_entries)
        if (entry->key == key)
            return addressOf(*entry->sink);
    return 0;
}

bool PixelbufferTextureRenderer::closeTexture(int key)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if ((*it)->key != key)
            continue;
        // A sink the core still holds lives on in coreHeld() until the core lets go of it.
        coreHeld().live.remove(addressOf(*(*it)->sink));
        m_entries.erase(it);
        return true;
    }
    return false;
}

bool PixelbufferTextureRenderer::paintTexture(
    int textureId, const std::function<void(const QImage &)> &paint) const
{
    for (const auto &entry : m_entries) {
        if (entry->id != textureId)
            continue;
        std::lock_guard lock(entry->sink->mutex);
        if (entry->sink->image.isNull())
            return false;
        paint(entry->sink->image);
        return true;
    }
    return false;
}

quint64 PixelbufferTextureRenderer::framesOf(int textureId) const
{
    for (const auto &entry : m_entries) {
        if (entry->id == textureId) {
            std::lock_guard lock(entry->sink->mutex);
            return entry->sink->frames;
        }
    }
    return 0;
}

void PixelbufferTextureRenderer::registerWithCore(PlatformFFI &ffi, const QUuid &sessionId,
                                                  int display, quintptr pointer)
{
    CoreHeldSinks &held = coreHeld();
    const QPair<QString, int> slot(sessionId.toString(QUuid::WithoutBraces), display);
    std::shared_ptr<SinkTexture> next;
    if (pointer) {
        next = held.live.value(pointer).lock();
        if (!next) {
            qCWarning(lcSession) << "refused to hand the core an unknown texture sink";
            return;
        }
    }
    try {
        ffi.registerPixelbufferTexture(sessionId, display, pointer);
    } catch (...) {
        // Whether the core took it is unknown: keep both sinks for good rather than risk it.
        if (next)
            held.bySlot.insert(
                QPair<QString, int>(slot.first + QStringLiteral("#lost"), int(held.bySlot.size())),
                next);
        throw;
    }
    std::shared_ptr<SinkTexture> previous = held.bySlot.take(slot);
    if (next)
        held.bySlot.insert(slot, next);
    if (previous != next)
        releaseLater(std::move(previous));
}

bool PixelbufferTextureRenderer::heldByCore(quintptr pointer)
{
    if (!pointer)
        return false;
    for (const auto &sink : std::as_const(coreHeld().bySlot))
        if (addressOf(*sink) == pointer)
            return true;
    return false;
}

} // namespace lv
