/*
 * Builds and takes down the state one window keeps for itself, and finds that state again from a
 * widget inside the window. attachWindow() stores the context as a property of the top-level
 * widget, and of() climbs the parents until it meets that property. The controller is held by a
 * weak pointer that can turn null while the context lives, so the size, ratio and widget getters
 * fall back to neutral values where controller() throws.
 */
#include "context/window_context.h"

#include "bridge/bridge_scope.h"
#include "context/native_model.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "reactive/registry.h"

#include <QPointer>
#include <QWidget>

#include <stdexcept>

namespace lv {

namespace {
constexpr char kContextProperty[] = "lvWindowContext";
}

WindowContext::WindowContext(platform::MultiWindow &multiWindow, int windowId, QStringList bootArgs,
                             QObject *parent)
    : QObject(parent)
    , kBootArgs(std::move(bootArgs))
    , m_windowId(windowId)
    , m_multiWindow(&multiWindow)
    , m_controller(multiWindow.addWindow(windowId))
    , m_bridgeScope(new bridge::BridgeScope(this))
{
    // The registry is made first because PlatformFFI receives this context while it is still being
    // built.
    m_registry = std::make_unique<reactive::Registry>();
    m_platformFFI = std::make_unique<PlatformFFI>(*this);
}

WindowContext::~WindowContext()
{
    // The window's models go before its bridge scope closes the ports they listen on.
    m_globalFFI.reset();
    m_winManager.reset();
    m_registry.reset();
    m_platformFFI.reset();
    m_stateGlobal.reset();
}

WindowContext *WindowContext::of(const QWidget *widget)
{
    // The search starts at the widget itself, so the nearest holder of the property decides; a
    // null widget skips the loop and gives nullptr.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kContextProperty);
        if (v.isValid())
            return qobject_cast<WindowContext *>(v.value<QObject *>());
    }
    return nullptr;
}

void WindowContext::attachWindow(QWidget *window)
{
    // Stored as a QObject pointer, the type of() takes out of the variant again.
    window->setProperty(kContextProperty, QVariant::fromValue<QObject *>(this));
    controller().attach(window);
}

platform::WindowController &WindowContext::controller() const
{
    if (!m_controller)
        throw std::logic_error("the window has closed");
    return *m_controller;
}

QSize WindowContext::windowSize() const
{
    const QWidget *shown = window();
    return shown ? shown->size() : QSize();
}

qreal WindowContext::windowDevicePixelRatio() const
{
    return m_controller ? m_controller->devicePixelRatio() : 1.0;
}

QWidget *WindowContext::window() const
{
    return m_controller ? m_controller->widget() : nullptr;
}

} // namespace lv
