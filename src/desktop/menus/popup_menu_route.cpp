#include "desktop/menus/popup_menu_route.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <limits>

namespace lv {

namespace {

// An open menu stays above the other widgets of its window: one raised while it is open (the
// session toolbar's show/hide bar as the toolbar lays itself out, a page's overlays) would be
// drawn over the menu. The raised widget is told, not its parent, so the application's events
// are watched for it.
class KeepMenusOnTop : public QObject
{
public:
    using QObject::QObject;

    // Routes open in the whole program: with none, nothing is looked at.
    static inline int s_open = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only non-virtual calls on the watched object: it may be of any library's class.
        if (s_open > 0 && event->type() == QEvent::ZOrderChange && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (PopupMenuRoute *open = PopupMenuRoute::openIn(widget->parentWidget());
                open && open != widget) {
                // After the raise that is being told: raising from inside it would be undone.
                QTimer::singleShot(0, open, [open] {
                    if (open->isOpen())
                        open->raise();
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

void keepMenusOnTop()
{
    static QPointer<KeepMenusOnTop> keeper;
    if (keeper || !qApp)
        return;
    keeper = new KeepMenusOnTop(qApp);
    qApp->installEventFilter(keeper);
}

} // namespace

QPointF placePopupMenu(const QRectF &anchor, const QSizeF &menuSize, const QSizeF &screenSize,
                       const QMarginsF &insets, Qt::LayoutDirection direction,
                       const QList<QRectF> &subScreens)
{
    // The menu opens at the anchor's top, at its start edge: for right-to-left text its right
    // side lines up with the anchor's right.
    double y = anchor.top();
    double x = direction == Qt::RightToLeft ? anchor.right() - menuSize.width() : anchor.left();

    QRectF screen(QPointF(0, 0), screenSize);
    if (!subScreens.isEmpty()) {
        const QPointF centre = anchor.center();
        double best = std::numeric_limits<double>::infinity();
        for (const QRectF &candidate : subScreens) {
            const QPointF d = candidate.center() - centre;
            const double distance = std::hypot(d.x(), d.y());
            if (distance < best) { // the first of equals wins
                best = distance;
                screen = candidate;
            }
        }
    }

    // Only the insets are kept free; the menu may touch the edges otherwise.
    if (x < screen.left() + insets.left())
        x = screen.left() + insets.left();
    else if (x + menuSize.width() > screen.right() - insets.right())
        x = screen.right() - insets.right() - menuSize.width();
    if (y < screen.top() + insets.top())
        y = screen.top() + insets.top();
    else if (y + menuSize.height() > screen.bottom() - insets.bottom())
        y = screen.bottom() - insets.bottom() - menuSize.height();
    return {x, y};
}

PopupMenuRoute::PopupMenuRoute(QWidget *host, QList<PopupMenuItem> items, const QRectF &anchor,
                               std::optional<int> elevation, PopupMenuStyle style)
    : QWidget(host->window())
    , m_anchor(anchor)
{
    setObjectName(QStringLiteral("PopupMenuRoute"));
    keepMenusOnTop();
    ++KeepMenusOnTop::s_open;
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    m_body = new PopupMenu(std::move(items), this, this, elevation, std::move(style));
    setGeometry(parentWidget()->rect());
    parentWidget()->installEventFilter(this);
    relayout();
    show();
    raise();
    QWidget *had = parentWidget()->focusWidget();
    if (had != this)
        m_keysBefore = had;
    setFocus(Qt::PopupFocusReason);
}

PopupMenuRoute::~PopupMenuRoute()
{
    if (m_open)
        --KeepMenusOnTop::s_open;
    // A route torn down with its window still completes its future.
    m_completer.complete();
}

void PopupMenuRoute::setInsets(const QMarginsF &insets)
{
    m_insets = insets;
    relayout();
}

void PopupMenuRoute::pop()
{
    if (!m_open)
        return;
    m_open = false;
    --KeepMenusOnTop::s_open;
    // The keys go back to what had them before the menu opened (a box's button, a dialog's
    // field): hidden with them, the menu would hand them along the focus chain to whatever
    // follows it. An entry that gave them to something else meanwhile keeps it so.
    QWidget *focus = window()->focusWidget();
    const QPointer<QWidget> before = m_keysBefore;
    if (focus && (focus == this || isAncestorOf(focus)) && before && before->isVisible() &&
        before->isEnabled() && before->window() == window())
        before->setFocus(Qt::PopupFocusReason);
    hide();
    m_completer.complete();
    // Items call pop() from their own handlers: the widgets go later, from the event loop.
    deleteLater();
}

PopupMenuRoute *PopupMenuRoute::openIn(QWidget *window)
{
    if (!window)
        return nullptr;
    // By name, not by class: the window's other children may be of any library's class, whose
    // type is not to be asked here.
    const QObjectList &children = window->children();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        if ((*it)->objectName() != QLatin1String("PopupMenuRoute"))
            continue;
        auto *route = static_cast<PopupMenuRoute *>(*it);
        if (route->isOpen())
            return route;
    }
    return nullptr;
}

bool PopupMenuRoute::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void PopupMenuRoute::mousePressEvent(QMouseEvent *event)
{
    // A press outside the body dismisses the menu (the body's items take their own presses).
    if (!m_body->geometry().contains(event->position().toPoint()))
        pop();
    event->accept();
}

void PopupMenuRoute::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        pop();
        return event->accept();
    }
    QWidget::keyPressEvent(event);
}

void PopupMenuRoute::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void PopupMenuRoute::relayout()
{
    // The menu may take the whole window less its insets; it is as wide as its widest item.
    const QSizeF screen = size();
    const QSizeF room(std::max(0.0, screen.width() - m_insets.left() - m_insets.right()),
                      std::max(0.0, screen.height() - m_insets.top() - m_insets.bottom()));
    const QSize hint = m_body->sizeHint();
    const QSizeF menu(std::min<double>(hint.width(), room.width()),
                      std::min<double>(hint.height(), room.height()));
    const QPointF at = placePopupMenu(m_anchor, menu, screen, m_insets, layoutDirection());
    m_body->setGeometry(QRectF(at, menu).toRect());
}

reactive::Future<void> showMenu(QWidget *context, QList<PopupMenuItem> items,
                                const QRectF &position, std::optional<int> elevation)
{
    if (!context || !context->window())
        return reactive::Future<void>::ready({});
    auto *route = new PopupMenuRoute(context, std::move(items), position, elevation);
    return route->result();
}

} // namespace lv
