#pragma once

// The window's renderer of pixel-buffer textures: each texture is an LvTextureSink (wire_abi.h)
// whose address the core receives; the core calls its on_frame from its own thread and the frame
// is copied into the texture's image under a lock. Painters draw a texture by its id.
//
// A sink's memory lives as long as the core may hold its address: every registration with the
// core goes through registerWithCore(), which remembers per (session, display) which sink the core
// holds. Closing a texture the core still holds keeps its memory until the core is told to stop
// (pointer 0) or given another sink, and then 100 ms more.

#include <QImage>
#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

class PlatformFFI;
class WindowContext;

namespace detail {
struct SinkTexture;
}

class PixelbufferTextureRenderer : public QObject
{
    Q_OBJECT
public:
    // Found in, or made into, the window's registry.
    static PixelbufferTextureRenderer &of(WindowContext &context);

    explicit PixelbufferTextureRenderer(QObject *parent = nullptr);
    ~PixelbufferTextureRenderer() override;

    // A texture for the key: its id for painters, or -1 when the key already has one.
    int createTexture(int key);
    // The address of the key's sink for the core, 0 for an unknown key.
    quintptr nativePointer(int key) const;
    // Drops the key's texture; false for an unknown key.
    bool closeTexture(int key);

    // Calls paint with the texture's latest frame under its lock (do not keep the image); false
    // for an unknown id or a texture without a frame yet.
    bool paintTexture(int textureId, const std::function<void(const QImage &)> &paint) const;
    // Frames the core wrote into the texture so far; 0 for an unknown id.
    quint64 framesOf(int textureId) const;
    // Textures not closed yet.
    int textureCount() const { return int(m_entries.size()); }

    // Hands the key's sink (0: none) to the core for (sessionId, display) and records what the
    // core now holds. A sink the core no longer holds is freed 100 ms later.
    static void registerWithCore(PlatformFFI &ffi, const QUuid &sessionId, int display,
                                 quintptr pointer);
    // Whether the core holds this address for some session and display.
    static bool heldByCore(quintptr pointer);

private:
    struct Entry;
    std::vector<std::unique_ptr<Entry>> m_entries;
    int m_nextId = 1;
};

} // namespace lv
