/*
 * Lays out popup items in a scrollable column and paints the rounded card behind them. The
 * constructor creates one widget per item, a line for a divider and a PopupMenuItemWidget for the
 * rest, and hands the latter the scope through which they close the menu. m_items, m_itemWidgets
 * and m_sizes share one index. An event filter on the item widgets records their sizes as the
 * layout sets them, and the scroll bar depends on whether the natural height fits.
 */
#include "desktop/menus/popup_menu.h"

#include "desktop/menus/popup_menu_item_widget.h"
#include "ui/theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lv {

namespace {

// A thin line across the menu in the middle of its height.
class PopupMenuDividerWidget : public QWidget
{
public:
    PopupMenuDividerWidget(int height, QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(height);
    }
    // Width 0 means that a divider never widens the menu; the column stretches it to the full
    // width.
    QSize sizeHint() const override { return {0, height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(0.12);
        // Integer division picks the middle pixel row: a height of 3 gives y = 1, with one row
        // free on either side.
        const int y = height() / 2;
        p.fillRect(QRect(0, y, width(), 1), line);
    }
};

} // namespace

PopupMenuItem PopupMenuItem::divider(int height)
{
    PopupMenuItem item;
    item.isDivider = true;
    item.height = height;
    item.enabled = false;
    return item;
}

// Items of a body shown without a menu to close: they never close anything.
class PopupMenu::NullScope : public PopupMenuScope
{
public:
    bool canPop() const override { return false; }
    void pop() override {}
};

PopupMenu::PopupMenu(QList<PopupMenuItem> items, PopupMenuScope *scope, QWidget *parent,
                     std::optional<int> elevation, PopupMenuStyle style)
    : QWidget(parent)
    , m_items(std::move(items))
    , m_elevation(elevation.value_or(kDefaultElevation))
    , m_style(std::move(style))
{
    // The item widgets keep a reference to their scope, so there must be one. A scope passed in by
    // the caller is not owned and has to outlive the use of the items.
    if (!scope) {
        m_ownScope = std::make_unique<NullScope>();
        scope = m_ownScope.get();
    }
    setAttribute(Qt::WA_TranslucentBackground);

    // Parented at once, so that the items see the window's theme while they are built.
    m_column = new QWidget(this);
    m_column->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(
        m_style.padding.value_or(QMargins(0, kVerticalSpace, 0, kVerticalSpace)));
    column->setSpacing(0);
    for (const auto &item : m_items) {
        // A divider's child, onTap and padding are not looked at; only its height counts.
        QWidget *w = item.isDivider
                         ? static_cast<QWidget *>(new PopupMenuDividerWidget(item.height, m_column))
                         : new PopupMenuItemWidget(item, *scope, m_column);
        column->addWidget(w);
        w->installEventFilter(this);
        m_itemWidgets.append(w);
    }
    // The slots hold invalid sizes until the first resize of their item arrives in eventFilter.
    m_sizes.resize(m_items.size());

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The column follows the viewport's width, so each item, and with it the highlight, spans the
    // whole menu.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setContentsMargins(0, 0, 0, 0);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // This moves the column from the menu into the scroll area's viewport, which owns it from here
    // on.
    m_scroll->setWidget(m_column);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scroll);
}

PopupMenu::~PopupMenu() = default;

QWidget *PopupMenu::itemWidget(int i) const
{
    return i >= 0 && i < m_itemWidgets.size() ? m_itemWidgets[i].data() : nullptr;
}

// The width is that of the widest item plus the side padding. The height comes from the column's
// minimum: two 20-pixel items around a 3-pixel divider with the default padding give 8 + 20 + 3 +
// 20 + 8 = 59.
QSize PopupMenu::sizeHint() const
{
    int width = 0;
    for (const auto &w : m_itemWidgets) {
        if (w)
            width = std::max(width, w->sizeHint().width());
    }
    const QMargins padding = m_column->layout()->contentsMargins();
    return {width + padding.left() + padding.right(), m_column->layout()->minimumSize().height()};
}

void PopupMenu::paintEvent(QPaintEvent *)
{
    const Theme &theme = MyTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    const int radius = m_style.radius.value_or(theme.popupMenuRadius);
    // The half-pixel inset centres the one-pixel edge inside the widget: at a width of 100 it runs
    // from 0.5 to 99.5, so neither side is clipped.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.fillPath(card, theme.popupMenuBackground.isValid() ? theme.popupMenuBackground
                                                         : palette().color(QPalette::Base));
    // The raised card's edge: the theme's border, else a faint line.
    if (m_style.border.isValid())
        p.setPen(m_style.border);
    else
        p.setPen(theme.popupMenuBorder.isValid() ? theme.popupMenuBorder : QColor(0, 0, 0, 40));
    p.drawPath(card);
}

void PopupMenu::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A scroll bar only when the window is too short for the whole menu.
    m_scroll->setVerticalScrollBarPolicy(height() >= sizeHint().height() ? Qt::ScrollBarAlwaysOff
                                                                         : Qt::ScrollBarAsNeeded);
}

bool PopupMenu::eventFilter(QObject *watched, QEvent *event)
{
    // Each item reports its laid-out size into its slot.
    if (event->type() == QEvent::Resize) {
        for (int i = 0; i < m_itemWidgets.size(); ++i) {
            if (m_itemWidgets[i] == watched)
                m_sizes[i] = m_itemWidgets[i]->size();
        }
    }
    // The event is only observed; passing it on lets the item handle its resize as usual.
    return QWidget::eventFilter(watched, event);
}

} // namespace lv
