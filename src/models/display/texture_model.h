#pragma once

// The render textures of a session: per shown display a pixel-buffer texture (the core copies
// each frame into it through the sink of wire_abi.h) and a GPU texture (never registered in this
// build: there is no GPU renderer), and per display a control whose observable textureId is what
// the page paints. Textures are released with the core told first (pointer 0, then 100 ms), so the
// core never writes into freed memory, also when a tab is handed to another window.

#include "reactive/coro_task.h"
#include "reactive/rx.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <utility>
#include <vector>

namespace lv {

class FFI;
class GpuTexture;
class PixelbufferTexture;
class PixelbufferTextureRenderer;

class TextureModel : public QObject
{
    Q_OBJECT
public:
    // Which texture a display shows. textureId follows gpuTextureId while isGpuTexture, else
    // rgbaTextureId; -1 shows nothing.
    class Control
    {
    public:
        reactive::Rx<int> textureId{-1};
        int rgbaTextureId = -1;
        int gpuTextureId = -1;
        bool isGpuTexture = false;

        void setRgbaTextureId(int id);
        void setGpuTextureId(int id);
        void setTextureType(bool isGpuTexture);
    };

    explicit TextureModel(FFI *parent);
    ~TextureModel() override;

    // Makes the textures of the shown displays (-1: all) and releases the others'; idempotent.
    // While the session does not render to textures (ImageModel::useTextureRender, which the
    // session's own notice sets) it makes none and releases every one it holds.
    void updateCurrentDisplay(int display);
    Control &ensureControl(int display);
    // Null when the display has no control.
    std::shared_ptr<Control> control(int display) const;
    void setRgbaTextureId(int display, int id);
    void setGpuTextureId(int display, int id);
    // A texture notice of the core: the display (and, for a peer without several sessions, the
    // current display) shows the GPU or the pixel-buffer texture.
    void setTextureType(int display, bool isGpuTexture);

    // Release every pixel-buffer texture, then every GPU texture, one after another. closeSession
    // is false when the tab went to another window.
    QCoro::Task<void> onRemotePageDispose(bool closeSession);
    QCoro::Task<void> onViewCameraPageDispose(bool closeSession);

    // GPU textures need a GPU renderer, which this build does not have.
    bool gpuTextureSupported() const;
    // The window's renderer, through which the page paints a textureId.
    PixelbufferTextureRenderer &pixelbufferRenderer() const;

    // Displays with a control, a pixel-buffer texture, a GPU texture, in insertion order.
    std::vector<int> controlDisplays() const;
    std::vector<int> pixelbufferDisplays() const;
    std::vector<int> gpuDisplays() const;

signals:
    void changed();
    // A texture notice arrived for the display: its texture holds a new frame.
    void textureFrame(int display);

private:
    void tryCreateTexture(int display);
    void tryRemoveTexture(int display);
    QCoro::Task<void> releaseAll(bool closeSession);

    QPointer<FFI> m_parent;
    std::vector<std::pair<int, std::shared_ptr<Control>>> m_controls;
    std::vector<std::pair<int, std::shared_ptr<PixelbufferTexture>>> m_pixelbufferTextures;
    std::vector<std::pair<int, std::shared_ptr<GpuTexture>>> m_gpuTextures;
};

} // namespace lv
