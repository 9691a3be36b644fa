#pragma once

// One display's pixel-buffer texture of a session: a key from the core, a texture of the window's
// renderer for it, and the texture's sink handed to the core for the display.

#include "reactive/coro_task.h"

#include <QPointer>
#include <QUuid>

#include <memory>
#include <optional>

namespace lv {

class FFI;
class PixelbufferTextureRenderer;

class PixelbufferTexture : public std::enable_shared_from_this<PixelbufferTexture>
{
public:
    explicit PixelbufferTexture(PixelbufferTextureRenderer &renderer);

    int textureKey = -1;
    int display = 0;
    std::optional<QUuid> sessionId;
    bool destroying = false;
    int textureId = -1; // the renderer's id for the key, -1: none

    // Takes a key, makes the renderer's texture, tells the control and hands the sink to the core.
    void create(int display, QUuid sessionId, FFI &ffi);
    // With closeSession the core is told to stop first (pointer 0) and given 100 ms; a second
    // call while one runs does nothing. Without closeSession (the tab went to another window)
    // the core is told only while it still holds this texture's sink. Keeps the texture alive
    // until done (it must be owned by a shared_ptr).
    QCoro::Task<void> destroy(bool closeSession, QPointer<FFI> ffi);

private:
    QPointer<PixelbufferTextureRenderer> m_renderer;
};

} // namespace lv
