#include "ui/gestures/raw_key_focus_scope.h"

#include "models/input/input_keys.h"
#include "models/input/input_model.h"

#include <QKeyEvent>
#include <QVBoxLayout>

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
        if (m_inputModel) {
            if (const auto remote = toRemoteKeyEvent(*key))
                m_inputModel->handleKeyEvent(*remote);
        }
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
    emit focusChanged(false);
}

bool RawKeyFocusScope::focusNextPrevChild(bool)
{
    return false;
}

} // namespace lv
