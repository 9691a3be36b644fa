/*
 * Watches the application's key events and turns presses and releases of the left Shift key within
 * one window into the peer tab model's Shift flag.
 */
#include "desktop/home/key_listener.h"

#include "models/peers/peer_tab_model.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace lv {

KeyListener::KeyListener(QWidget *window, PeerTabModel &model)
    : QObject(window)
    , m_window(window)
    , m_model(&model)
{
    // Key events go to the focused widget, which may be anywhere in the window.
    qApp->installEventFilter(this);
}

KeyListener *KeyListener::install(QWidget *window, PeerTabModel &model)
{
    return new KeyListener(window, model);
}

bool KeyListener::isLeftShift(const QKeyEvent &event)
{
    return event.key() == Qt::Key_Shift && event.nativeVirtualKey() == kLeftShiftKeysym;
}

bool KeyListener::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    // Events for non-widgets and for other windows are skipped. Both QPointers read as null once
    // their object is destroyed.
    if (!widget || !m_window || !m_model || widget->window() != m_window)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (isLeftShift(*key))
        m_model->setShiftDown(type == QEvent::KeyPress);
    // False lets the key go on to the focused widget, also when it set the flag.
    return false;
}

} // namespace lv
