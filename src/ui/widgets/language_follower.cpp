/*
 * Keeps a widget's texts in the interface language through small event filters that are its
 * children, one for each slot name. followLanguage runs the callback and registers it;
 * onLanguageChange gives it to the slot's existing follower or makes a new one, and a
 * LanguageChange event on the widget runs it again. Stopping empties the callback but leaves the
 * follower in place for a later registration.
 */
#include "ui/widgets/language_follower.h"

#include "models/common/common.h"

#include <QEvent>

namespace lv {

namespace {

// Watches its widget (its parent) for language changes; one per slot of the widget.
class LanguageFollower : public QObject
{
public:
    LanguageFollower(QWidget *widget, QString slot, std::function<void()> apply)
        : QObject(widget)
        , m_slot(std::move(slot))
        , m_apply(std::move(apply))
    {
        widget->installEventFilter(this);
    }

    const QString &slot() const { return m_slot; }
    void setApply(std::function<void()> apply) { m_apply = std::move(apply); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::LanguageChange && watched == parent() && m_apply) {
            // A copy: apply may replace itself (a text that now follows another key).
            const std::function<void()> apply = m_apply;
            apply();
        }
        // The event goes on to the widget, so its own handling and the followers of its other
        // slots still run.
        return false;
    }

private:
    QString m_slot;
    std::function<void()> m_apply;
};

LanguageFollower *followerOf(QWidget *widget, const QString &slot)
{
    // LanguageFollower has no Q_OBJECT, so findChildren cannot pick it out by type; the plain
    // children are listed and tested with dynamic_cast.
    const auto followers = widget->findChildren<QObject *>(Qt::FindDirectChildrenOnly);
    for (QObject *child : followers) {
        auto *follower = dynamic_cast<LanguageFollower *>(child);
        if (follower && follower->slot() == slot)
            return follower;
    }
    return nullptr;
}

} // namespace

void onLanguageChange(QWidget *widget, std::function<void()> apply, const QString &slot)
{
    if (!widget)
        return;
    if (LanguageFollower *follower = followerOf(widget, slot))
        follower->setApply(std::move(apply));
    else
        new LanguageFollower(widget, slot, std::move(apply));
}

void followLanguage(QWidget *widget, std::function<void()> apply, const QString &slot)
{
    if (!widget || !apply)
        return;
    // Must come before the next line, which moves the callback away and leaves apply unusable.
    apply();
    onLanguageChange(widget, std::move(apply), slot);
}

void stopFollowingLanguage(QWidget *widget, const QString &slot)
{
    if (!widget)
        return;
    // eventFilter skips an empty callback, so this is enough to silence the slot.
    if (LanguageFollower *follower = followerOf(widget, slot))
        follower->setApply({});
}

void setTranslatedToolTip(QWidget *widget, WindowContext &context, const QString &key)
{
    // The window context may go before the widget does; the pointer is then null and the tooltip
    // keeps its last text. The widget can be captured plainly because the follower holding the
    // callback is its child.
    const QPointer<WindowContext> window(&context);
    followLanguage(
        widget,
        [widget, window, key] {
            if (window)
                widget->setToolTip(plainToolTip(translate(*window, key)));
        },
        kToolTipSlot);
}

} // namespace lv
