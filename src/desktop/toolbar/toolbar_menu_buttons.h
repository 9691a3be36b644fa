#pragma once

// The kinds of button the session toolbar is made of: icon buttons in the toolbar's row, icon
// buttons that open a menu below themselves, and the entries of those menus (actions, check
// boxes, radio choices), which re-send the local pointer position to the peer before they act
// and report pointer hovers to the session's input model.

#include "desktop/menus/popup_menu.h"
#include "reactive/coro_task.h"
#include "ui/toolbar/toolbar_entries.h"

#include <QAbstractButton>
#include <QColor>
#include <QMargins>
#include <QPixmap>
#include <QPointer>

#include <functional>
#include <optional>

namespace lv {

class FFI;
class PopupMenuRoute;
class WindowContext;

// The toolbar's look.
struct ToolbarTheme
{
    static constexpr QRgb kAccent = 0xFFB8892A;
    static constexpr QRgb kInactive = 0xFF424242;
    static constexpr QRgb kHoverInactive = 0xFF303030;
    // For the buttons that end or stop something.
    static constexpr QRgb kRedAccent = 0xFFFF5252;
    static constexpr QRgb kRed = 0xFFF44336;
    static constexpr int kDividerSpaceToAction = 8;
    static constexpr int kMenuBorderRadius = 5;
    static QMargins menuPadding() { return {4, 12, 4, 12}; }
    static QColor borderColor(const QWidget *widget);
    static QColor dividerColor(const QWidget *widget);
    // An opened menu panel of the toolbar: a border in borderColor, corners of kMenuBorderRadius,
    // menuPadding around the entries.
    static PopupMenuStyle defaultMenuStyle(const QWidget *widget);
};

// Re-sends the last local pointer position to the peer: the pointer was over a menu meanwhile.
void menuDismissCallback(FFI *ffi);
// Makes every hover over item's content store its position (window coordinates) as the input
// model's last pointer position.
PopupMenuItem buildPointerTrackWidget(PopupMenuItem item, FFI *ffi);

// The white 32 x 32 picture of an icon file (the path's last part names it), drawn for a screen of
// the given device pixel ratio.
const QPixmap &whiteToolbarIcon(const QString &svg, qreal devicePixelRatio);

// A button of the row: an icon (32 x 32, white) on a rounded rectangle.
class IconMenuButton : public QAbstractButton
{
    Q_OBJECT
public:
    struct Args
    {
        QString svg;
        // Takes precedence over svg.
        std::function<QWidget *(QWidget *parent)> icon;
        QString tooltip; // a translation key
        QColor color;
        QColor hoverColor;
        // None: the button is disabled.
        std::function<void()> onPressed;
        int hMargin = 2;
        int vMargin = 6;
        bool topLevel = false;
        int width = 32;
    };

    IconMenuButton(WindowContext &context, Args args, QWidget *parent = nullptr);

    bool isHovered() const { return m_hovered; }
    QColor currentBackground() const;
    // Whether the icon came from the given content rather than the SVG.
    bool showsGivenIcon() const { return m_givenIcon; }
    const QString &svg() const { return m_args.svg; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Args m_args;
    bool m_hovered = false;
    bool m_givenIcon = false;
};

// A button of the row that opens a menu below itself. Its entries are asked for at every
// opening, so they show the session as it is then; the background is always the accent colour.
class IconSubmenuButton : public QAbstractButton
{
    Q_OBJECT
public:
    using ChildrenGetter = std::function<QList<PopupMenuItem>(IconSubmenuButton &button)>;
    // Entries that ask the core first: the menu opens once they are known.
    using AsyncChildrenGetter =
        std::function<QCoro::Task<QList<PopupMenuItem>>(QPointer<IconSubmenuButton> button)>;

    IconSubmenuButton(WindowContext &context, FFI *ffi, ChildrenGetter menuChildrenGetter,
                      const QString &tooltip, const QString &svg, int width = 32,
                      QWidget *parent = nullptr);
    IconSubmenuButton(WindowContext &context, FFI *ffi, AsyncChildrenGetter menuChildrenGetter,
                      const QString &tooltip, const QString &svg, int width = 32,
                      QWidget *parent = nullptr);

    // Shows icon (which the button takes) in place of the SVG picture.
    void setIconWidget(QWidget *icon);
    // Opens the menu (or closes it when it is open).
    void openMenu();
    // Builds the open menu's entries anew.
    void rebuild();
    // The open menu, or nullptr.
    PopupMenuRoute *openedMenu() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void setUp(WindowContext &context, const QString &tooltip, const QString &svg);
    void showItems(QList<PopupMenuItem> items);
    static QCoro::Task<void> openAsync(QPointer<IconSubmenuButton> self, int generation);
    // While its entries load, the menu the user asked for already has the keys: the button holds
    // them, so that none meant for the menu (the Escape that gives it up) reaches the widget that
    // had them, the session's picture. Escape gives the menu up and the keys back.
    void holdKeysWhileLoading();
    void stopLoading(bool giveKeysBack);
    // Another menu opened while this one loaded: this one does not open over it.
    void giveUpFor(PopupMenuRoute *other);

    QPointer<FFI> m_ffi;
    ChildrenGetter m_getter;
    AsyncChildrenGetter m_asyncGetter;
    // Counts the openings: entries that arrive for an opening that was overtaken are dropped.
    int m_generation = 0;
    bool m_loading = false;
    QPointer<QWidget> m_keysBefore;
    QString m_svg;
    int m_width;
    QPointer<QWidget> m_icon;
    QPointer<PopupMenuRoute> m_route;
};

// The entries of the toolbar's menus. label is worked out in the window's language (and again
// when labelSource notifies).
PopupMenuItem toolbarMenuButton(WindowContext &context, FFI *ffi, MenuLabel label,
                                std::function<void()> onPressed,
                                std::function<QWidget *(QWidget *)> trailingIcon = {},
                                std::shared_ptr<reactive::RxBase> labelSource = {});
PopupMenuItem ckbMenuButton(WindowContext &context, FFI *ffi, MenuLabel label,
                            std::optional<bool> value,
                            std::function<void(std::optional<bool>)> onChanged);
PopupMenuItem rdoMenuButton(WindowContext &context, FFI *ffi, MenuLabel label, bool selected,
                            std::function<void()> onChosen, bool closeOnActivate);
PopupMenuItem toolbarMenuDivider(const QWidget *context);
// A cascading entry: pressing it opens children beside it; closing that menu closes this one.
PopupMenuItem submenuButton(WindowContext &context, FFI *ffi, MenuLabel label,
                            QList<PopupMenuItem> children);

// The menu entries of records.
QList<PopupMenuItem> toolbarMenuItems(WindowContext &context, FFI *ffi,
                                      const QList<TTextMenu> &records);
PopupMenuItem toolbarMenuItem(WindowContext &context, FFI *ffi, const TToggleMenu &record);
template <typename T>
PopupMenuItem toolbarMenuItem(WindowContext &context, FFI *ffi, const TRadioMenu<T> &record,
                              bool closeOnActivate)
{
    std::function<void()> chosen;
    if (record.onChanged)
        chosen = [onChanged = record.onChanged, value = record.value] {
            onChanged(value);
        };
    return rdoMenuButton(context, ffi, record.child, record.value == record.groupValue,
                         std::move(chosen), closeOnActivate);
}

} // namespace lv
