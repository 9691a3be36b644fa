#pragma once

// The two themes every window is given (light and dark), the application's own named colours that
// travel with them, the colours derived from texts, and the per-window theme mode.

#include <QColor>
#include <QFont>
#include <QList>
#include <QMargins>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>

class QWidget;

namespace lv {

class WindowContext;

// The application's own named colours, read by the toast, the combo box, the window borders and
// the session toolbar.
struct ColorThemeExtension
{
    QColor windowBorder;
    QColor comboBoxBorder;
    QColor toolbarBorder;
    QColor dragHandle;
    QColor toolbarShadow;
    QColor toastBackground;
    QColor toastForeground;
    QColor toolbarDivider;

    static const ColorThemeExtension light;
    static const ColorThemeExtension dark;

    // Every colour interpolated at t between this one's and other's; this extension unchanged when
    // there is no other.
    ColorThemeExtension lerp(const ColorThemeExtension *other, double t) const;

    bool operator==(const ColorThemeExtension &other) const = default;
};

// A text style of the theme; a colour that is not valid means the palette's text colour.
struct ThemeTextStyle
{
    int pixelSize = 14;
    double lineHeight = 1.0;
    int weight = QFont::Normal;
    QColor color;

    QFont font(const QFont &base = QFont()) const;
};

// The scrollbar parts of a theme.
struct ScrollbarTheme
{
    int thickness = 6;
    int crossAxisMargin = 4;
    QColor thumbDragged;
    QColor thumbHovered;
    QColor thumb;
};

enum class ThemeMode { light, dark, system };

// One complete theme: the palette and widget style sheet applied to a window, and the values the
// style sheet cannot carry, for the components that draw themselves.
struct Theme
{
    bool dark = false;
    QPalette palette;
    QString styleSheet;

    QColor primary;
    QColor hover;
    QColor scaffoldBackground;
    QColor dialogBackground;
    QColor dialogBorder;
    QColor cardColor;
    QColor hintColor;
    QColor menuBarBackground;
    QColor popupMenuBackground;
    QColor popupMenuBorder;
    QColor inputFill;
    QColor error;

    int dialogRadius = 18;
    int dialogElevation = 15;
    int inputRadius = 8;
    int textButtonRadius = 18;
    int buttonRadius = 8;
    int popupMenuRadius = 8;
    int checkBoxRadius = 5;
    int listTileRadius = 5;

    ScrollbarTheme scrollbar;

    ThemeTextStyle titleLarge;
    ThemeTextStyle titleSmall;
    ThemeTextStyle bodyMedium;
    ThemeTextStyle bodySmall;
    ThemeTextStyle labelLarge;

    ColorThemeExtension colors;
};

class MyTheme
{
public:
    MyTheme() = delete;

    static const Theme &lightTheme();
    static const Theme &darkTheme();

    static const ScrollbarTheme &scrollbarTheme();
    static const ScrollbarTheme &scrollbarThemeDark();
    // How long the pointer rests before a tooltip shows, in milliseconds.
    static constexpr int tooltipWaitMs = 1500;
    // Switches and radio buttons have no splash at all.
    static constexpr int switchSplashRadius = 0;
    static constexpr int radioSplashRadius = 0;

    // Dialog paddings (left, top, right, bottom).
    static QMargins dialogTitlePadding() { return {24, 24, 24, 0}; }
    static QMargins dialogContentPadding(bool hasActions)
    {
        return {24, 24, 24, hasActions ? 20 : 24};
    }
    static QMargins dialogActionsPadding() { return {24, 0, 24, 20}; }
    // The space to the left of each action button.
    static QMargins dialogButtonPadding() { return {24, 0, 0, 0}; }

    // The mode every window starts with.
    static ThemeMode currentThemeMode() { return ThemeMode::light; }

    // The theme applied to the window that shows widget (found through its parents, so a popup
    // of a window gets the window's), the light one when none is.
    static const Theme &of(const QWidget *widget);
    // The named colours of that theme.
    static const ColorThemeExtension &color(const QWidget *widget);

    // Sets theme's palette, style sheet and font on window, which must be a window's top-level
    // widget; nothing else, and never the application, is touched.
    static void applyTo(QWidget *window, const Theme &theme);

    // Role markers the style sheet knows: a dialog-like frame, a card, and the button kinds
    // (filled is the plain push button).
    static void markDialog(QWidget *frame);
    static void markCard(QWidget *frame);
    static void markTextButton(QWidget *button);
    static void markOutlinedButton(QWidget *button);
    static constexpr const char *kRoleProperty = "lvRole";
};

// The theme mode of one window. Windows start light; changeDarkMode switches the window's
// top-level widget to the chosen theme. "system" follows the lightness of the platform palette
// and keeps following it.
class ThemeController : public QObject
{
    Q_OBJECT
public:
    explicit ThemeController(WindowContext &context);
    ~ThemeController() override;

    // The window's controller, made on first use.
    static ThemeController &of(WindowContext &context);

    ThemeMode themeMode() const { return m_mode; }
    // Whether the dark theme is the one in use.
    bool isDark() const { return m_dark; }
    const Theme &theme() const;

    // Switches the window to mode and applies the theme to its top-level widget (if it has one
    // yet); emits changed() when the theme in use changes.
    void changeDarkMode(ThemeMode mode);
    // Applies the current theme again, e.g. once the window's top-level widget exists.
    void apply();
    // Applies the current theme again and emits changed() even when the theme in use stays, so
    // that everything that follows the theme draws itself again (the window's redraw).
    void refresh();

    // The mode a "theme" event's "dark" entry asks for: "light", "dark", anything else system.
    static ThemeMode modeFromText(const QString &dark);
    // Whether the platform's own palette is a dark one.
    static bool systemIsDark();

signals:
    void changed(bool dark);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WindowContext &m_context;
    ThemeMode m_mode = ThemeMode::light;
    bool m_dark = false;
    QPointer<QWidget> m_filtered;
};

// A stable colour from a text: the text's 31-hash masked so that the green byte stays below 128,
// with the given alpha.
QColor str2color(const QString &text, int alpha = 255);
// The colour of an address-book tag: a named colour when the name is one, else one picked from
// the name, moved to the first colour nobody uses when it is taken.
QColor str2color2(const QString &name, const QList<quint32> &usedColors = {});

// base at a size in pixels.
QFont pixelFont(const QFont &base, int pixels);

} // namespace lv
