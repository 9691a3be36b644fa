/*
 * Resolves the widget that overlays are drawn into, asking the context on each call, so a window
 * created later is still picked up.
 */
#include "ui/overlays/overlay_key_state.h"

#include "context/window_context.h"

namespace lv {

OverlayKeyState::OverlayKeyState(WindowContext *context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{}

OverlayKeyState::~OverlayKeyState() = default;

void OverlayKeyState::attach(QWidget *host)
{
    m_host = host;
}

QWidget *OverlayKeyState::state() const
{
    if (m_host)
        return m_host;
    return m_context ? m_context->window() : nullptr;
}

} // namespace lv
