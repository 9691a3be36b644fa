#pragma once

// One display's GPU texture of a session. This build has no GPU renderer: registration answers
// nothing, so the texture never gets an id, never reaches the core and its release does nothing.

#include "reactive/coro_task.h"

#include <QPointer>
#include <QUuid>

#include <memory>
#include <optional>

namespace lv {

class FFI;

class GpuTexture : public std::enable_shared_from_this<GpuTexture>
{
public:
    // supported: the core renders GPU textures (main_has_gpu_texture_render).
    explicit GpuTexture(bool supported);

    int textureId = -1;
    std::optional<QUuid> sessionId;
    const bool supported;
    bool destroying = false;
    int display = 0;
    std::optional<int> registrationAnswer;
    std::optional<quintptr> output;

    void create(int display, QUuid sessionId, FFI &ffi);
    // With closeSession the core is told to stop first (pointer 0) and given 100 ms. Keeps the
    // texture alive until done (it must be owned by a shared_ptr).
    QCoro::Task<void> destroy(bool closeSession, QPointer<FFI> ffi);

    // Whether a GPU renderer exists in this build.
    static bool hasRenderer() { return false; }
};

} // namespace lv
