#pragma once
// The body of the application's own popup menus: a card with a scrollable column of items, as
// wide as its widest item. The popup route (showMenu) and the tab bar's in-place menus both draw
// this body.

#include <QColor>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace lv {

// What the items of a shown menu may ask of it: whether it can be closed by them, and closing it.
class PopupMenuScope
{
public:
    virtual ~PopupMenuScope() = default;
    virtual bool canPop() const = 0;
    // Closes the menu with no result. Safe to call from an item's own click handler: the menu's
    // widgets go away from the event loop, not under the handler.
    virtual void pop() = 0;
};

// One entry of a popup menu: a pressable item holding a child, or a divider.
struct PopupMenuItem
{
    // Builds the item's content when the menu is shown; scope is the menu showing it.
    std::function<QWidget *(PopupMenuScope &scope, QWidget *parent)> child;
    // Called first on a tap of the item itself (not of a control inside its child that takes the
    // press); the menu then closes when it can.
    std::function<void()> onTap;
    bool enabled = true;
    // The item's minimum height.
    int height = 20;
    // Empty: 16 pixels left and right. A child that fills the item gets it as the margins of its
    // own layout.
    std::optional<QMargins> padding;
    bool isDivider = false;
    // The child covers the item's whole box instead of keeping its own size at the leading edge:
    // for a child that takes the item's presses itself, so that a press anywhere on the item
    // does what the child does, never the item's own close.
    bool childFillsItem = false;

    static PopupMenuItem divider(int height);
    static QMargins defaultPadding() { return {16, 0, 16, 0}; }
};

// How a menu's card looks; what is absent is the window theme's popup look.
struct PopupMenuStyle
{
    std::optional<int> radius;
    // Space between the card's edge and the items; absent: kVerticalSpace above and below.
    std::optional<QMargins> padding;
    // The card's edge; invalid: the theme's popup border.
    QColor border;
};

// The menu body. Each item reports its laid-out size into its slot (itemSizes()).
class PopupMenu : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kVerticalSpace = 8;
    static constexpr int kDefaultElevation = 8;

    // scope: the menu the items may close; nullptr for a body shown in place without one.
    PopupMenu(QList<PopupMenuItem> items, PopupMenuScope *scope, QWidget *parent = nullptr,
              std::optional<int> elevation = std::nullopt, PopupMenuStyle style = {});
    ~PopupMenu() override;

    const QList<QSize> &itemSizes() const { return m_sizes; }
    int elevation() const { return m_elevation; }
    const PopupMenuStyle &menuStyle() const { return m_style; }
    int itemCount() const { return int(m_items.size()); }
    // The widget drawn for item i (for tests and callers that measure).
    QWidget *itemWidget(int i) const;

    // The body's natural size: the widest item wide, the items' heights plus the vertical space.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class NullScope;

    QList<PopupMenuItem> m_items;
    QList<QPointer<QWidget>> m_itemWidgets;
    QList<QSize> m_sizes;
    std::unique_ptr<PopupMenuScope> m_ownScope;
    QWidget *m_column = nullptr;
    QScrollArea *m_scroll = nullptr;
    int m_elevation = kDefaultElevation;
    PopupMenuStyle m_style;
};

} // namespace lv
