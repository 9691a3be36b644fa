#include "ui/overlays/overlay_dialog_entry.h"

#include "ui/theme.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace lv {

namespace {

const QColor kMaskLight = QColor::fromRgba(0x1F000000);
const QColor kMaskDark = QColor::fromRgba(0x73000000);

// Every entry alive, oldest first.
QList<OverlayDialogEntry *> &liveEntries()
{
    static QList<OverlayDialogEntry *> entries;
    return entries;
}

// The widgets from widget's window down to widget itself.
QList<QWidget *> lineage(const QWidget *widget)
{
    QList<QWidget *> out;
    for (QWidget *w = const_cast<QWidget *>(widget); w;
         w = w->isWindow() ? nullptr : w->parentWidget())
        out.prepend(w);
    return out;
}

} // namespace

OverlayDialogEntry::OverlayDialogEntry(QWidget *host, QString tag, Build build)
    : QWidget(host)
    , m_tag(std::move(tag))
    , m_build(std::move(build))
{
    liveEntries().append(this);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::ClickFocus);
    host->installEventFilter(this);
    setGeometry(host->rect());
    // The dialog's own fields take the keys on a later turn, from whatever had them by then: that
    // is what gets them back.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (!now || (now != this && !isAncestorOf(now)))
            return;
        rememberFocusBefore(old);
        m_keysWithin = now;
        // A dialog beneath another one on screen takes no keys, whatever within it asks for
        // them: they stay with the one above, and what asked gets them when that one goes.
        OverlayDialogEntry *top = uppermostOther();
        if (top && liesAbove(top, this))
            top->takeKeys();
    });
    rebuild();
}

OverlayDialogEntry::~OverlayDialogEntry()
{
    giveFocusBack();
    liveEntries().removeOne(this);
}

OverlayDialogEntry *OverlayDialogEntry::entryHolding(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *entry = qobject_cast<const OverlayDialogEntry *>(w))
            return const_cast<OverlayDialogEntry *>(entry);
    }
    return nullptr;
}

bool OverlayDialogEntry::liesAbove(const OverlayDialogEntry *upper, const OverlayDialogEntry *lower)
{
    return drawnOver(upper, lower);
}

bool OverlayDialogEntry::drawnOver(const QWidget *upper, const QWidget *lower)
{
    if (!upper || !lower || upper == lower || upper->window() != lower->window())
        return false;
    const QList<QWidget *> up = lineage(upper);
    const QList<QWidget *> low = lineage(lower);
    qsizetype at = 0;
    while (at < up.size() && at < low.size() && up.at(at) == low.at(at))
        ++at;
    // One within the other: what is within is drawn over what holds it.
    if (at == low.size())
        return true;
    if (at == up.size())
        return false;
    // Both lines start at the one window, so they part below it: siblings are drawn in the order
    // of their parent's children, a raised one last.
    const QObjectList &siblings = up.at(at - 1)->children();
    return siblings.indexOf(up.at(at)) > siblings.indexOf(low.at(at));
}

OverlayDialogEntry *OverlayDialogEntry::uppermostOther() const
{
    OverlayDialogEntry *top = nullptr;
    for (OverlayDialogEntry *other : std::as_const(liveEntries())) {
        if (other != this && other->isVisible() && other->window() == window() &&
            (!top || liesAbove(other, top)))
            top = other;
    }
    return top;
}

bool OverlayDialogEntry::liesOver(const OverlayDialogEntry *entry, const QWidget *widget)
{
    if (const auto *lower = qobject_cast<const OverlayDialogEntry *>(widget))
        return liesAbove(entry, lower);
    // A dialog covers its host: a page's dialog lies over that page alone, the window's over
    // everything in it.
    const QWidget *host = entry->parentWidget();
    return host && host->isAncestorOf(widget) && drawnOver(entry, widget);
}

OverlayDialogEntry *OverlayDialogEntry::lowestAbove(const QWidget *widget)
{
    OverlayDialogEntry *lowest = nullptr;
    for (OverlayDialogEntry *other : std::as_const(liveEntries())) {
        if (other->isVisible() && liesOver(other, widget) && (!lowest || liesAbove(lowest, other)))
            lowest = other;
    }
    return lowest;
}

bool OverlayDialogEntry::keysHeldAbove(QWidget *widget)
{
    OverlayDialogEntry *entry = entryHolding(widget);
    if (!entry) {
        // Beneath the dialogs (a page's chat or remote view): whichever of those over widget
        // gives the keys back last gives them to widget, as to what had them before it showed.
        bool held = false;
        for (OverlayDialogEntry *other : std::as_const(liveEntries())) {
            if (other->isVisible() && liesOver(other, widget)) {
                other->m_focusBefore = widget;
                held = true;
            }
        }
        return held;
    }
    OverlayDialogEntry *top = entry->uppermostOther();
    if (!top || !liesAbove(top, entry))
        return false;
    // A field that asked first stays what gets the keys when its dialog's body asks after it.
    QWidget *kept = entry->m_keysWithin;
    if (!kept || (kept != widget && !widget->isAncestorOf(kept)))
        entry->m_keysWithin = widget;
    return true;
}

void OverlayDialogEntry::takeKeys()
{
    QWidget *within = m_keysWithin;
    if (within && isAncestorOf(within) && within->isVisible() && within->isEnabled())
        within->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

void OverlayDialogEntry::giveFocusBack()
{
    // The window's own focus widget: a window that is not active keeps it for when it is.
    QWidget *focus = window()->focusWidget();
    const bool holdsFocus = focus && (focus == this || isAncestorOf(focus));
    QWidget *before = m_focusBefore;
    m_focusBefore = nullptr;
    // A dialog stacked on this one took the keys from it: when that one goes, they go to what had
    // them before this one, not to this one's fields, which are going now.
    for (OverlayDialogEntry *other : std::as_const(liveEntries())) {
        QWidget *theirs = other->m_focusBefore;
        if (other != this && theirs && (theirs == this || isAncestorOf(theirs)))
            other->m_focusBefore = before;
    }
    if (!holdsFocus)
        return;
    // A dialog still on screen in the window lies over what had the keys before this one: the
    // uppermost of them takes them (the page's dialog under the window's question).
    if (OverlayDialogEntry *next = uppermostOther()) {
        next->takeKeys();
        return;
    }
    // Left to itself the toolkit would hand the keys to the next widget in the focus chain,
    // which may be anything in the window (a tab's button) rather than what had them.
    if (before && before->isVisible() && before->isEnabled() && before->window() == window()) {
        before->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Nothing had them that is still there (or the dialog took them in a window that was not
    // active, which tells no one): the first widget outside the dialog that takes keys gets them,
    // rather than a dialog that is going (whose own chain keeps them within it).
    for (QWidget *w = window()->nextInFocusChain(); w && w != window(); w = w->nextInFocusChain()) {
        if (w != this && !isAncestorOf(w) && w->window() == window() && w->isVisible() &&
            w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void OverlayDialogEntry::rememberFocusBefore(QWidget *focus)
{
    if (!focus || focus == this || isAncestorOf(focus) || focus->window() != window())
        return;
    // The keys come back from a dialog that lies above this one (which is going): they were only
    // lent to it, and what had them before this one keeps its claim.
    if (liesAbove(entryHolding(focus), this))
        return;
    m_focusBefore = focus;
}

QColor OverlayDialogEntry::maskColor() const
{
    return MyTheme::of(this).dark ? kMaskDark : kMaskLight;
}

void OverlayDialogEntry::rebuild()
{
    QPointer<OverlayDialogEntry> self(this);
    DialogSetState setState = [self](const std::function<void()> &change) {
        if (change)
            change();
        if (self)
            self->rebuild();
    };
    QWidget *next = m_build ? m_build(setState, parentWidget()) : nullptr;
    if (QWidget *old = m_content) {
        // The old component may be running the handler that asked for the rebuild.
        old->removeEventFilter(this);
        old->hide();
        old->deleteLater();
    }
    m_content = next;
    if (!next)
        return;
    next->setParent(this);
    next->installEventFilter(this);
    placeContent();
    next->show();
}

bool OverlayDialogEntry::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        placeContent();
    } else if (watched == m_content && event->type() == QEvent::LayoutRequest) {
        placeContent();
    }
    return QWidget::eventFilter(watched, event);
}

void OverlayDialogEntry::placeContent()
{
    if (!m_content)
        return;
    const QSize room(std::max(0, width() - 2 * kHorizontalInset),
                     std::max(0, height() - 2 * kVerticalInset));
    const QSize hint = m_content->sizeHint().expandedTo(m_content->minimumSizeHint());
    const int w = std::clamp(hint.width(), std::min(m_content->minimumWidth(), room.width()),
                             std::min(room.width(), m_content->maximumWidth()));
    int h = m_content->hasHeightForWidth() ? m_content->heightForWidth(w) : hint.height();
    if (h < 0)
        h = hint.height();
    h = std::min({h, room.height(), m_content->maximumHeight()});
    m_content->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

bool OverlayDialogEntry::isOnMask(const QPointF &pos) const
{
    return !m_content || !m_content->geometry().contains(pos.toPoint());
}

void OverlayDialogEntry::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), maskColor());
}

void OverlayDialogEntry::mousePressEvent(QMouseEvent *event)
{
    // Presses the component left unhandled bubble up here too; only those outside it count.
    m_pressOnMask = isOnMask(event->position());
    event->accept();
}

void OverlayDialogEntry::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    const bool onMask = m_pressOnMask && isOnMask(event->position());
    m_pressOnMask = false;
    if (onMask && onMaskClick)
        onMaskClick();
}

void OverlayDialogEntry::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

void OverlayDialogEntry::wheelEvent(QWheelEvent *event)
{
    event->accept();
}

void OverlayDialogEntry::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Back && onBack)
        onBack();
    // The dialog is modal: what it leaves unhandled must not reach the page underneath.
    event->accept();
}

void OverlayDialogEntry::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    raise();
    rememberFocusBefore(window()->focusWidget());
    if (!m_focusBefore) {
        // Shown beneath a dialog on screen (a page's dialog under the window's question), whose
        // fields have the keys: once both have gone, they go back where the lowest dialog above
        // this one would give them.
        if (OverlayDialogEntry *above = lowestAbove(this))
            m_focusBefore = above->m_focusBefore;
    }
    // Keys must not keep going to the page underneath, nor leave a dialog above this one.
    QTimer::singleShot(0, this, [this] {
        QWidget *focus = window()->focusWidget();
        if (isVisible() && focus != this && !isAncestorOf(focus) && !keysHeldAbove(this)) {
            rememberFocusBefore(focus);
            setFocus(Qt::OtherFocusReason);
        }
    });
}

void OverlayDialogEntry::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // The entry takes a click's focus so that the page beneath does not, and a click on the
    // mask (or on the dialog's body beside its controls) would leave the keys with it, where
    // nothing answers them: they go back to what within the dialog had them.
    if (event->reason() == Qt::MouseFocusReason)
        takeKeys();
}

void OverlayDialogEntry::hideEvent(QHideEvent *event)
{
    // Only the dialog's own hiding: a window going out of sight keeps its dialog's focus.
    if (isHidden())
        giveFocusBack();
    QWidget::hideEvent(event);
}

} // namespace lv
