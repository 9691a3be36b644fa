/*
 * Keeps a pixel-buffer texture and a GPU texture for each display in use, and a Control holding
 * the id to show. updateCurrentDisplay() decides which displays need textures.
 * PixelbufferTexture::create() calls back into setRgbaTextureId(), which makes the Control on
 * demand and emits changed(). tryRemoveTexture() drops one display and lets the release run on by
 * itself, while the page-dispose methods release all textures and wait for them.
 */
#include "models/display/texture_model.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/display/gpu_texture.h"
#include "models/display/image_model.h"
#include "models/display/pixelbuffer_texture.h"
#include "models/display/pixelbuffer_texture_renderer.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/session_records.h"
#include "models/session/state_model.h"
#include "reactive/tasks.h"

namespace lv {

namespace {

template <typename T> auto findIn(T &list, int display)
{
    return std::find_if(list.begin(), list.end(),
                        [display](const auto &entry) { return entry.first == display; });
}

// Returns a copy, so a caller can remove entries from the list while walking the keys.
template <typename T> std::vector<int> keysOf(const T &list)
{
    std::vector<int> keys;
    keys.reserve(list.size());
    for (const auto &entry : list)
        keys.push_back(entry.first);
    return keys;
}

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

void TextureModel::Control::setRgbaTextureId(int id)
{
    // Kept even while the GPU texture is shown, so setTextureType() can switch at once. With rgba
    // id 3 and GPU id 7, textureId is 3 until setTextureType(true) makes it 7; a new rgba id 4
    // then leaves it at 7.
    rgbaTextureId = id;
    textureId.set(isGpuTexture ? gpuTextureId : id);
}

void TextureModel::Control::setGpuTextureId(int id)
{
    gpuTextureId = id;
    textureId.set(isGpuTexture ? id : rgbaTextureId);
}

void TextureModel::Control::setTextureType(bool gpu)
{
    isGpuTexture = gpu;
    textureId.set(gpu ? gpuTextureId : rgbaTextureId);
}

TextureModel::TextureModel(FFI *parent)
    : m_parent(parent)
{}

// Dropping a PixelbufferTexture does not close its renderer texture; only destroy() does, so the
// release has to be started before the model goes.
TextureModel::~TextureModel() = default;

void TextureModel::updateCurrentDisplay(int display)
{
    if (!m_parent)
        return;
    // A sink handed to the core makes it draw that display into the texture instead of posting
    // frames, so textures exist only while the session renders to textures: as the session last
    // reported it, which may differ from the option at its start. When it stops, the core is
    // told to post frames again.
    if (!m_parent->imageModel->useTextureRender) {
        for (int d : pixelbufferDisplays())
            tryRemoveTexture(d);
        // The loop above already dropped both kinds for its displays; this one is for displays
        // that have a GPU texture alone.
        for (int d : gpuDisplays())
            tryRemoveTexture(d);
        return;
    }
    const PeerInfo &pi = m_parent->ffiModel->pi();
    // -1 stands for all current displays: indexes from 0 up to their count get textures, and
    // nothing is removed.
    if (display == -1) {
        for (int i = 0; m_parent && i < pi.getCurDisplays().size(); ++i)
            tryCreateTexture(i);
        return;
    }
    tryCreateTexture(display);
    // With three displays and display 1 asked for, 1 is created and 0 and 2 are dropped. m_parent
    // is tested each round because changed(), emitted on a removal, can run other code.
    for (int i = 0; m_parent && i < m_parent->ffiModel->pi().displays.size(); ++i)
        if (i != display)
            tryRemoveTexture(i);
}

void TextureModel::tryCreateTexture(int display)
{
    // Needs a live m_parent; updateCurrentDisplay() tests it before each call.
    FFI &ffi = *m_parent;
    try {
        if (findIn(m_pixelbufferTextures, display) == m_pixelbufferTextures.end()) {
            auto texture = std::make_shared<PixelbufferTexture>(pixelbufferRenderer());
            // Listed before create() runs, so an entry whose create() throws stays listed, and
            // later calls pass over it until tryRemoveTexture() drops it.
            m_pixelbufferTextures.emplace_back(display, texture);
            texture->create(display, ffi.sessionId, ffi);
        }
        if (findIn(m_gpuTextures, display) == m_gpuTextures.end()) {
            auto texture = std::make_shared<GpuTexture>(
                ffi.context().platformFFI().ffiBind().mainHasGpuTextureRender());
            m_gpuTextures.emplace_back(display, texture);
            texture->create(display, ffi.sessionId, ffi);
        }
    } catch (const std::exception &e) {
        qCWarning(lcSession) << "failed to create the textures of display" << display << ":"
                             << e.what();
    }
}

void TextureModel::tryRemoveTexture(int display)
{
    bool removed = false;
    if (auto it = findIn(m_controls, display); it != m_controls.end()) {
        m_controls.erase(it);
        removed = true;
    }
    if (auto it = findIn(m_pixelbufferTextures, display); it != m_pixelbufferTextures.end()) {
        // destroy() is started before the erase: it takes its own shared reference to the texture,
        // which keeps it alive through the 100 ms wait after the list has let go of it.
        reactive::spawn(it->second->destroy(true, m_parent), "release pixel-buffer texture");
        m_pixelbufferTextures.erase(it);
        removed = true;
    }
    if (auto it = findIn(m_gpuTextures, display); it != m_gpuTextures.end()) {
        reactive::spawn(it->second->destroy(true, m_parent), "release GPU texture");
        m_gpuTextures.erase(it);
        removed = true;
    }
    // The page rebuilds its picture often and asks again each time: only a change is told.
    if (removed)
        emit changed();
}

TextureModel::Control &TextureModel::ensureControl(int display)
{
    auto it = findIn(m_controls, display);
    if (it == m_controls.end()) {
        m_controls.emplace_back(display, std::make_shared<Control>());
        // The Control lives on the heap, so this reference stays valid when the list grows.
        return *m_controls.back().second;
    }
    return *it->second;
}

std::shared_ptr<TextureModel::Control> TextureModel::control(int display) const
{
    auto it = std::find_if(m_controls.begin(), m_controls.end(),
                           [display](const auto &entry) { return entry.first == display; });
    // Sharing ownership keeps the Control usable for the caller after tryRemoveTexture() has
    // dropped it from the list.
    return it == m_controls.end() ? nullptr : it->second;
}

void TextureModel::setRgbaTextureId(int display, int id)
{
    ensureControl(display).setRgbaTextureId(id);
    emit changed();
}

void TextureModel::setGpuTextureId(int display, int id)
{
    ensureControl(display).setGpuTextureId(id);
    emit changed();
}

void TextureModel::setTextureType(int display, bool isGpuTexture)
{
    qCDebug(lcSession).noquote() << QStringLiteral("setTextureType: display=%1, isGpuTexture=%2")
                                        .arg(display)
                                        .arg(boolText(isGpuTexture));
    ensureControl(display).setTextureType(isGpuTexture);
    emit textureFrame(display);
    if (!m_parent || m_parent->ffiModel->pi().isSupportMultiUiSession)
        return;
    // Without multi-UI-session support the current display's Control is switched as well. The
    // registry's state, where there is one, wins over the peer info: a call for display 0 while
    // that state says 1 sets the type on both.
    int current = m_parent->ffiModel->pi().currentDisplay;
    if (auto state = CurrentDisplayState::tryFind(m_parent->context().registry(), m_parent->id))
        current = state->value();
    if (current != display) {
        qCDebug(lcSession).noquote()
            << QStringLiteral("setTextureType: currentDisplay=%1, isGpuTexture=%2")
                   .arg(current)
                   .arg(boolText(isGpuTexture));
        ensureControl(current).setTextureType(isGpuTexture);
    }
}

QCoro::Task<void> TextureModel::onRemotePageDispose(bool closeSession)
{
    co_await releaseAll(closeSession);
}

QCoro::Task<void> TextureModel::onViewCameraPageDispose(bool closeSession)
{
    co_await releaseAll(closeSession);
}

QCoro::Task<void> TextureModel::releaseAll(bool closeSession)
{
    if (!m_parent)
        co_return;
    QPointer<FFI> parent = m_parent;
    // Copies: each texture finishes its release even when the model goes meanwhile.
    const auto pixelbuffers = m_pixelbufferTextures;
    const auto gpus = m_gpuTextures;
    // One after another: with closeSession, three pixel-buffer textures take about 300 ms. Only
    // locals are used from here on, since this object may be gone after a wait. The member lists
    // keep their entries; a second destroy() of a released pixel-buffer texture returns at once
    // because its key is -1.
    for (const auto &[display, texture] : pixelbuffers)
        co_await texture->destroy(closeSession, parent);
    for (const auto &[display, texture] : gpus)
        co_await texture->destroy(closeSession, parent);
}

bool TextureModel::gpuTextureSupported() const
{
    // Tested first, so the core is not asked when there is no renderer to draw with.
    if (!GpuTexture::hasRenderer() || !m_parent)
        return false;
    return coreReadOr(false, "main_has_gpu_texture_render", [this] {
        return m_parent->context().platformFFI().ffiBind().mainHasGpuTextureRender();
    });
}

PixelbufferTextureRenderer &TextureModel::pixelbufferRenderer() const
{
    // One renderer serves the whole window, so texture ids are unique across the sessions shown in
    // it. Needs a live m_parent.
    return PixelbufferTextureRenderer::of(m_parent->context());
}

std::vector<int> TextureModel::controlDisplays() const
{
    return keysOf(m_controls);
}

std::vector<int> TextureModel::pixelbufferDisplays() const
{
    return keysOf(m_pixelbufferTextures);
}

std::vector<int> TextureModel::gpuDisplays() const
{
    return keysOf(m_gpuTextures);
}

} // namespace lv
