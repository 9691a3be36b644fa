#include "ui/gestures/raw_key_focus_scope.h"

#include "models/input/input_keys.h"
#include "models/input/input_model.h"
#include "ui/overlays/overlay_dialog_entry.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace lv {

RawKeyFocusScope::RawKeyFocusScope(InputModel *inputModel, QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_inputModel(inputModel)
    , m_child(child)
{
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
}

bool RawKeyFocusScope::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Keys over the session are the peer's, not this window's shortcuts.
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto *key = static_cast<QKeyEvent *>(event);
        const auto remote = toRemoteKeyEvent(*key);
        if (remote && track(*key, *remote) && m_inputModel)
            m_inputModel->handleKeyEvent(*remote);
        event->accept();
        return true;
    }
    default:
        return QWidget::event(event);
    }
}

void RawKeyFocusScope::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_takesKeysWhenShown)
        return;
    // A window shown again after a minimise gives the keys back to what had them (a dialog's
    // field over the view); the view takes them only when nothing has them, as after the
    // window's blur took them from the view.
    QWidget *focus = window()->focusWidget();
    if (event->spontaneous() && focus && focus != this)
        return;
    // Beneath a dialog (the window's close question over a new tab) the keys stay with the
    // dialog: an Escape meant for it must not reach the peer. The scope gets them when it goes.
    if (OverlayDialogEntry::keysHeldAbove(this))
        return;
    setFocus(Qt::OtherFocusReason);
}

void RawKeyFocusScope::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    emit focusChanged(true);
}

void RawKeyFocusScope::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // Before the focus change is told: what the page does on it (the owed modifier releases)
    // then finds these keys released already.
    releaseHeldKeys();
    emit focusChanged(false);
}

quint64 RawKeyFocusScope::keyId(const QKeyEvent &event)
{
    if (event.nativeScanCode() != 0)
        return event.nativeScanCode();
    // Above every scan code.
    return (quint64(1) << 32) | quint32(event.key());
}

bool RawKeyFocusScope::track(const QKeyEvent &event, const RemoteKeyEvent &remote)
{
    const quint64 id = keyId(event);
    const auto held = std::find_if(m_held.begin(), m_held.end(),
                                   [id](const HeldKey &key) { return key.id == id; });
    switch (remote.kind) {
    case RemoteKeyEvent::Kind::down: {
        RemoteKeyEvent release = remote;
        release.kind = RemoteKeyEvent::Kind::up;
        release.character.clear();
        if (held != m_held.end())
            held->release = release;
        else
            m_held.append(HeldKey{id, release});
        return true;
    }
    case RemoteKeyEvent::Kind::repeat:
        return held != m_held.end();
    case RemoteKeyEvent::Kind::up:
        if (held == m_held.end())
            return false;
        m_held.erase(held);
        return true;
    }
    return false;
}

void RawKeyFocusScope::releaseHeldKeys()
{
    // The last pressed first, as fingers let go of a chord.
    const QList<HeldKey> held = std::exchange(m_held, {});
    for (auto it = held.crbegin(); it != held.crend(); ++it) {
        if (m_inputModel)
            m_inputModel->handleKeyEvent(it->release);
    }
}

bool RawKeyFocusScope::focusNextPrevChild(bool)
{
    return false;
}

} // namespace lv
