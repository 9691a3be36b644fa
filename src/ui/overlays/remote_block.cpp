/*
 * Keeps a child widget from being used while a shared flag is true. Entering the area starts a
 * detached check that is handed the flag, a change of the flag runs apply(), and apply() passes
 * the state to the inner PreventMouseKey and the optional mask; leaving sets the flag back to
 * false. The flag is held weakly, and apply() treats a missing one as not blocked.
 */
#include "ui/overlays/remote_block.h"

#include "reactive/rx.h"
#include "reactive/tasks.h"

#include <QLoggingCategory>

namespace lv {

Q_LOGGING_CATEGORY(lcRemoteBlock, "lumivane.remoteblock")

namespace {

// The check, run detached; a failure of the core is logged, never thrown.
QCoro::Task<void> checkBlocked(WindowContext &context, reactive::Rx<bool> *flag, BlockGate gate)
{
    try {
        co_await shouldBeBlocked(context, flag, std::move(gate));
    } catch (const std::exception &e) {
        qCWarning(lcRemoteBlock) << "block check failed:" << e.what();
    }
}

} // namespace

PreventMouseKey::PreventMouseKey(QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_absorber(new QWidget(this))
{
    // Reparenting gives this widget ownership of the child. No layout is used, so resizeEvent()
    // has to keep child and absorber at full size.
    child->setParent(this);
    // The absorber lies over the child and takes every click and key while blocked.
    m_absorber->setFocusPolicy(Qt::StrongFocus);
    m_absorber->setAttribute(Qt::WA_NoSystemBackground);
    m_absorber->hide();
}

void PreventMouseKey::setBlocked(bool blocked)
{
    if (m_blocked == blocked)
        return;
    m_blocked = blocked;
    m_absorber->setVisible(blocked);
    if (blocked) {
        m_absorber->raise();
        // Focus is moved only if it was inside the child, so that blocking does not take it from
        // elsewhere; the absorber has to be visible by now to receive it.
        if (m_child->isAncestorOf(focusWidget()) || m_child->hasFocus())
            m_absorber->setFocus();
    }
}

void PreventMouseKey::resizeEvent(QResizeEvent *)
{
    m_child->setGeometry(rect());
    m_absorber->setGeometry(rect());
}

RemoteBlock::RemoteBlock(WindowContext &context, reactive::Rx<bool> *flag, QWidget *child,
                         bool mask, BlockGate gate, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_flag(flag)
    , m_gate(std::move(gate))
    , m_content(new PreventMouseKey(child, this))
{
    if (mask) {
        m_mask = new QWidget(this);
        m_mask->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_mask->setAutoFillBackground(true);
        QPalette p = m_mask->palette();
        p.setColor(QPalette::Window, QColor(0, 0, 0, 128));
        m_mask->setPalette(p);
        m_mask->hide();
    }
    if (flag)
        flag->subscribe(this, [this] { apply(); });
    // The subscription covers later changes; this call shows the value the flag already has.
    apply();
}

bool RemoteBlock::isMaskShown() const
{
    return m_mask && !m_mask->isHidden();
}

void RemoteBlock::apply()
{
    const bool blocked = m_flag && m_flag->value();
    m_content->setBlocked(blocked);
    if (m_mask) {
        m_mask->setVisible(blocked);
        // Raised above the content; being transparent to the mouse, the mask lets clicks reach the
        // absorber underneath.
        m_mask->raise();
    }
}

void RemoteBlock::enterEvent(QEnterEvent *)
{
    recheck();
}

void RemoteBlock::recheck()
{
    if (m_flag)
        reactive::spawn(checkBlocked(m_context, m_flag.data(), m_gate), "remote block check");
}

void RemoteBlock::leaveEvent(QEvent *)
{
    if (m_flag)
        m_flag->set(false);
}

void RemoteBlock::resizeEvent(QResizeEvent *)
{
    m_content->setGeometry(rect());
    if (m_mask)
        m_mask->setGeometry(rect());
}

} // namespace lv
