#pragma once
// The popup menu route: opens a PopupMenu body over the window at once (no transition), places it
// at the anchor's top-left (or right-aligned for right-to-left text), keeps it inside the window
// less its insets only, and completes its future when it closes.

#include "desktop/menus/popup_menu.h"
#include "reactive/completer.h"
#include "reactive/future.h"

#include <QList>
#include <QMarginsF>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <optional>

namespace lv {

// Where a menu of menuSize goes for an anchor, within a screen of screenSize with insets.
// subScreens are the display-feature parts of the screen (empty: the whole screen is one); the
// one whose centre is nearest the anchor's centre holds the menu.
QPointF placePopupMenu(const QRectF &anchor, const QSizeF &menuSize, const QSizeF &screenSize,
                       const QMarginsF &insets, Qt::LayoutDirection direction,
                       const QList<QRectF> &subScreens = {});

class PopupMenuRoute : public QWidget, public PopupMenuScope
{
    Q_OBJECT
public:
    // Opens over host's window; anchor is in that window's coordinates.
    PopupMenuRoute(QWidget *host, QList<PopupMenuItem> items, const QRectF &anchor,
                   std::optional<int> elevation, PopupMenuStyle style = {});
    ~PopupMenuRoute() override;

    reactive::Future<void> result() const { return m_completer.future(); }
    PopupMenu *body() const { return m_body; }
    bool isOpen() const { return m_open; }

    // Space the menu keeps free at the window's edges (a platform's system bars; none here).
    void setInsets(const QMarginsF &insets);

    // What had the keys before the menu opened, which gets them back when it closes; the opener
    // names it when the menu was asked for by something that held the keys meanwhile.
    QWidget *keysBefore() const { return m_keysBefore; }
    void setKeysBefore(QWidget *widget) { m_keysBefore = widget; }

    bool canPop() const override { return m_open; }
    void pop() override;

    // The route currently open in window's top-level widget, if any (the innermost one).
    static PopupMenuRoute *openIn(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();

    PopupMenu *m_body = nullptr;
    QRectF m_anchor;
    QMarginsF m_insets;
    QPointer<QWidget> m_keysBefore;
    reactive::Completer<void> m_completer;
    bool m_open = true;
};

// Shows a popup menu over context's window at position (in window coordinates); the future
// completes when the menu closes (items close it with no result). With no window to show in,
// the future is already complete.
reactive::Future<void> showMenu(QWidget *context, QList<PopupMenuItem> items,
                                const QRectF &position, std::optional<int> elevation = {});

} // namespace lv
