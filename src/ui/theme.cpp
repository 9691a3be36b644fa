/*
 * Builds the light and dark themes and puts one of them on a window. buildTheme() fills the
 * colours and text styles first and derives the palette and style sheet from them; each theme is
 * built on first use and then shared. ThemeController resolves the chosen mode to light or dark,
 * has MyTheme::applyTo() write the result to the window, and announces a flip with changed().
 * applyTo() also leaves a property on the window, through which MyTheme::of() lets a widget inside
 * it find its theme without the controller.
 */
#include "ui/theme.h"

#include "context/window_context.h"
#include "models/common/tag_colors.h"
#include "reactive/registry.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QStyle>
#include <QWidget>

#include <cmath>

namespace lv {

namespace {

// Set on a themed window's top-level widget so that any widget inside can tell which theme it is
// drawn with, without reaching the window's context.
constexpr const char *kDarkProperty = "lvThemeDark";

const QColor kAccent = QColor::fromRgba(0xFFB8892A);
const QColor kSand = QColor::fromRgba(0xFFF3EFE6);
const QColor kSandDeep = QColor::fromRgba(0xFFE8E2D4);
const QColor kNight = QColor::fromRgba(0xFF18191E);
const QColor kNightRaised = QColor::fromRgba(0xFF24252B);
// fromRgba() takes 0xAARRGGBB: 0xDD is 221 of 255, or 87 % opaque, and 0xB3 below is 179, or 70 %.
const QColor kBlack87 = QColor::fromRgba(0xDD000000);
const QColor kWhite70 = QColor::fromRgba(0xB3FFFFFF);

QString rgba(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

int lerpChannel(int a, int b, double t)
{
    // Truncated like the other colour arithmetic of the interface, then kept in range.
    return std::clamp(int(a + (b - a) * t), 0, 255);
}

// Alpha is blended like the other channels. At 0 the result is a, at 1 it is b, and beyond that
// range each channel stops at 0 or 255: going from 0 to 200 with t = 1.5 gives 300, cut to 255.
QColor lerpColor(const QColor &a, const QColor &b, double t)
{
    return QColor(lerpChannel(a.red(), b.red(), t), lerpChannel(a.green(), b.green(), t),
                  lerpChannel(a.blue(), b.blue(), t), lerpChannel(a.alpha(), b.alpha(), t));
}

// Turns the theme's colours into the palette that the window hands down. It reads t, so
// buildTheme() must have set the colours used here before the call.
QPalette makePalette(const Theme &t)
{
    QPalette p;
    const QColor text = t.dark ? QColor(Qt::white) : kBlack87;
    const QColor disabledText =
        t.dark ? QColor::fromRgba(0x61FFFFFF) : QColor::fromRgba(0x61000000);
    // QPalette keeps a separate set of colours per group. Disabled differs only in its three text
    // roles, which take black or white at 0x61 (97 of 255, 38 %); Active and Inactive are equal,
    // so a window does not change colour when it loses focus.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, t.scaffoldBackground);
        p.setColor(group, QPalette::WindowText, disabled ? disabledText : text);
        p.setColor(group, QPalette::Base, t.inputFill);
        p.setColor(group, QPalette::AlternateBase, t.cardColor);
        p.setColor(group, QPalette::Text, disabled ? disabledText : text);
        p.setColor(group, QPalette::PlaceholderText, t.hintColor);
        p.setColor(group, QPalette::Button, t.cardColor);
        p.setColor(group, QPalette::ButtonText,
                   disabled ? disabledText : (t.dark ? kWhite70 : kBlack87));
        p.setColor(group, QPalette::BrightText, t.error);
        p.setColor(group, QPalette::Highlight, t.primary);
        p.setColor(group, QPalette::HighlightedText, t.dark ? QColor(Qt::black) : kSand);
        p.setColor(group, QPalette::Link, t.primary);
        p.setColor(group, QPalette::LinkVisited, t.primary);
        p.setColor(group, QPalette::ToolTipBase, QColor::fromRgba(0xE6616161));
        p.setColor(group, QPalette::ToolTipText, Qt::white);
        p.setColor(group, QPalette::Light, t.hover);
        p.setColor(group, QPalette::Midlight, t.hover);
        p.setColor(group, QPalette::Mid, t.dialogBorder);
        p.setColor(group, QPalette::Dark, t.dark ? QColor::fromRgba(0xFF121212) : kSandDeep);
        p.setColor(group, QPalette::Shadow, Qt::black);
    }
    return p;
}

// Collects the rules in one string from the theme's colours and sizes. Markers may repeat within a
// rule, and each arg() call replaces the lowest-numbered ones still left, so the arguments have to
// follow the marker numbers, not their place in the text. Inputs carry a transparent 1-pixel
// border at rest so that the coloured one on focus does not shift their content.
QString makeStyleSheet(const Theme &t)
{
    const QColor text = t.dark ? QColor(Qt::white) : kBlack87;
    const QColor white10 = QColor::fromRgba(0x1AFFFFFF);
    const QColor white12 = QColor::fromRgba(0x1FFFFFFF);
    const QColor filledForeground = t.dark ? QColor(Qt::white) : kSand;
    const QColor filledDisabledFg = t.dark ? kWhite70 : QColor::fromRgba(0x61000000);
    const QColor filledDisabledBg = t.dark ? white10 : QColor::fromRgba(0x1F000000);
    const QColor textButtonFg = t.dark ? kWhite70 : t.primary;
    const QColor outlinedFg = t.dark ? kWhite70 : kBlack87;
    const QString outlinedBorder =
        t.dark ? QStringLiteral("0.5px solid %1").arg(rgba(white12)) : QStringLiteral("none");
    const QString role = QString::fromLatin1(MyTheme::kRoleProperty);
    const ScrollbarTheme &sb = t.scrollbar;
    // The bar holds the thumb and a margin on both sides: a thickness of 6 with margins of 4 needs
    // 14. The thumb's radius is half its thickness, which makes its ends round.
    const int sbWidth = sb.thickness + 2 * sb.crossAxisMargin;

    QString css;
    // Filled buttons are the ordinary push buttons; text and outlined ones are marked.
    css += QStringLiteral(
               "QPushButton { background-color: %1; color: %2; border: none; border-radius: %3px;"
               " padding: 6px 16px; min-height: 20px; }"
               "QPushButton:disabled { background-color: %4; color: %5; }")
               .arg(rgba(t.primary), rgba(filledForeground))
               .arg(t.buttonRadius)
               .arg(rgba(filledDisabledBg), rgba(filledDisabledFg));
    // A button with its flat property set gets the text look too, without being marked; %1 is the
    // property name that setRole() writes.
    css += QStringLiteral("QPushButton[%1=\"text\"], QPushButton[flat=\"true\"] { background-color:"
                          " transparent; color: %2; border-radius: %3px; }"
                          "QPushButton[%1=\"text\"]:hover, QPushButton[flat=\"true\"]:hover {"
                          " background-color: %4; }"
                          "QPushButton[%1=\"text\"]:disabled, QPushButton[flat=\"true\"]:disabled {"
                          " background-color: transparent; color: %5; }")
               .arg(role, rgba(textButtonFg))
               .arg(t.textButtonRadius)
               .arg(rgba(t.hover), rgba(t.dark ? kWhite70 : filledDisabledFg));
    // An attribute selector and :disabled weigh the same, so the later rule wins: this one must
    // stay after the filled button's rules, or a disabled outlined button would take their
    // disabled fill.
    css += QStringLiteral("QPushButton[%1=\"outlined\"] { background-color: %2; color: %3;"
                          " border: %4; border-radius: %5px; }"
                          "QPushButton[%1=\"outlined\"]:hover { background-color: %6; }"
                          "QPushButton[%1=\"outlined\"]:disabled { color: %7; }")
               .arg(role, rgba(t.cardColor), rgba(outlinedFg), outlinedBorder)
               .arg(t.buttonRadius)
               .arg(rgba(t.hover), rgba(t.dark ? kWhite70 : filledDisabledFg));
    // Dense filled inputs.
    css += QStringLiteral("QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QDoubleSpinBox {"
                          " background-color: %1; color: %2; border: 1px solid transparent;"
                          " border-radius: %3px; padding: 4px 8px;"
                          " selection-background-color: %4; }"
                          "QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus,"
                          " QSpinBox:focus, QDoubleSpinBox:focus { border: 1px solid %4; }")
               .arg(rgba(t.inputFill), rgba(text))
               .arg(t.inputRadius)
               .arg(rgba(t.primary));
    // Dialog-like frames and cards.
    // A frame a rule styles gets its palette from the rule, not from the window: each rule
    // names the text colour too, or the frame's labels would draw with the default palette's.
    css += QStringLiteral("QDialog { background-color: %1; color: %6; }"
                          "QFrame[%2=\"dialog\"] { background-color: %1; border: 1px solid %3;"
                          " border-radius: %4px; color: %6; }"
                          "QFrame[%2=\"card\"] { background-color: %5; border: none;"
                          " border-radius: 8px; color: %6; }")
               .arg(rgba(t.dialogBackground), role, rgba(t.dialogBorder))
               .arg(t.dialogRadius)
               .arg(rgba(t.cardColor), rgba(t.bodyMedium.color));
    // Thin scrollbars with a rounded thumb and no arrows.
    css += QStringLiteral(
               "QScrollBar:vertical { background: transparent; width: %1px; margin: 0; }"
               "QScrollBar:horizontal { background: transparent; height: %1px; margin: 0; }"
               "QScrollBar::handle:vertical { background: %2; border-radius: %3px;"
               " min-height: 24px; margin: 0 %4px; }"
               "QScrollBar::handle:horizontal { background: %2; border-radius: %3px;"
               " min-width: 24px; margin: %4px 0; }"
               "QScrollBar::handle:hover { background: %5; }"
               "QScrollBar::handle:pressed { background: %6; }"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none;"
               " background: none; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
               .arg(sbWidth)
               .arg(rgba(sb.thumb))
               .arg(sb.thickness / 2)
               .arg(sb.crossAxisMargin)
               .arg(rgba(sb.thumbHovered), rgba(sb.thumbDragged));
    // Menus and the menu bar.
    css += QStringLiteral("QMenu { background-color: %1; color: %2; border: 1px solid %3;"
                          " border-radius: %4px; padding: 4px 0; }"
                          "QMenu::item { padding: 4px 16px; background: transparent; }"
                          "QMenu::item:selected { background-color: %5; }"
                          "QMenu::item:disabled { color: %6; }"
                          "QMenu::separator { height: 1px; background: %3; margin: 4px 0; }"
                          "QMenuBar { background-color: %7; color: %2; }")
               .arg(rgba(t.popupMenuBackground), rgba(text), rgba(t.popupMenuBorder))
               .arg(t.popupMenuRadius)
               .arg(rgba(t.hover),
                    rgba(t.dark ? QColor::fromRgba(0x61FFFFFF) : QColor::fromRgba(0x61000000)),
                    rgba(t.menuBarBackground));
    css += QStringLiteral("QAbstractItemView { border: 1px solid %1; border-radius: 5px; }")
               .arg(rgba(t.dark ? QColor::fromRgba(0x1FFFFFFF) : QColor::fromRgba(0x1F000000)));
    css += QStringLiteral("QListView::item, QListWidget::item { border-radius: %1px; }"
                          "QListView::item:hover, QListWidget::item:hover { background: %2; }")
               .arg(t.listTileRadius)
               .arg(rgba(t.hover));
    css += QStringLiteral("QToolTip { background-color: %1; color: white; border: none;"
                          " border-radius: 4px; padding: 4px 8px; }")
               .arg(rgba(QColor::fromRgba(0xE6616161)));
    return css;
}

Theme buildTheme(bool dark)
{
    Theme t;
    t.dark = dark;
    t.primary = kAccent;
    t.hover = dark ? QColor::fromRgba(0xFF2D2E35) : kSandDeep;
    t.scaffoldBackground = dark ? kNight : kSand;
    t.dialogBackground = dark ? kNight : kSand;
    t.dialogBorder = dark ? kNightRaised : kSandDeep;
    t.cardColor = dark ? kNightRaised : kSandDeep;
    t.inputFill = dark ? kNightRaised : kSandDeep;
    // The dark theme keeps the toolkit's own hint colour, white at 60 %.
    t.hintColor = dark ? QColor::fromRgba(0x99FFFFFF) : QColor::fromRgba(0xFF4A5563);
    t.menuBarBackground = dark ? QColor::fromRgba(0xFF121212) : kSand;
    // Without a colour of its own the dark popup menu takes the card colour.
    t.popupMenuBackground = dark ? kNightRaised : kSand;
    t.popupMenuBorder = dark ? QColor::fromRgba(0x3DFFFFFF) : QColor::fromRgba(0xFFECECEC);
    t.error = dark ? QColor::fromRgba(0xFFCF6679) : QColor::fromRgba(0xFFB00020);
    t.scrollbar = dark ? MyTheme::scrollbarThemeDark() : MyTheme::scrollbarTheme();

    // The dark theme's text takes the toolkit's own dark-theme colour, white; an unset colour
    // would reach widgets that colour their text from these styles as black.
    const QColor text = dark ? QColor(Qt::white) : kBlack87;
    t.titleLarge = {19, 1.0, QFont::Normal, text};
    t.titleSmall = {14, 1.0, QFont::Medium, text};
    t.bodyMedium = {14, 1.25, QFont::Normal, text};
    t.bodySmall = {12, 1.25, QFont::Normal, text};
    t.labelLarge = {16, 1.0, dark ? QFont::Bold : QFont::Medium, QColor::fromRgba(0xAAB8892A)};

    // Copied from constants that are set up at program start, like the colours above, so no theme
    // may be requested by the initialiser of a static object in another source file.
    t.colors = dark ? ColorThemeExtension::dark : ColorThemeExtension::light;
    // The palette and the style sheet read the fields set above, so they come last; a colour
    // assigned after them would be missing from both.
    t.palette = makePalette(t);
    t.styleSheet = makeStyleSheet(t);
    return t;
}

// The role must be one that a selector in makeStyleSheet() names for the widget's type: "dialog"
// and "card" work on QFrame, "text" and "outlined" on QPushButton. On another type the property is
// set but no rule matches.
void setRole(QWidget *widget, const char *role)
{
    widget->setProperty(MyTheme::kRoleProperty, QString::fromLatin1(role));
    // A property selector is matched when the style is computed: redo it if already polished.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace

// The values are positional, in the order in which lerp() lists the fields: window border, combo
// box border, toolbar border, drag handle, toolbar shadow, toast background, toast foreground,
// toolbar divider. Swapping two of them still compiles.
const ColorThemeExtension ColorThemeExtension::light{
    QColor::fromRgba(0x3812161C), QColor::fromRgba(0xFF8F6A1C), QColor::fromRgba(0x1F12161C),
    QColor::fromRgba(0xFF4A5563), QColor::fromRgba(0xFF12161C), QColor::fromRgba(0xCC12161C),
    QColor::fromRgba(0xFFF3EFE6), QColor::fromRgba(0x3812161C)};

const ColorThemeExtension ColorThemeExtension::dark{
    QColor::fromRgba(0xFF555555), QColor::fromRgba(0xFFE5E5E5), QColor::fromRgba(0x3DFFFFFF),
    QColor::fromRgba(0xFF9E9E9E), QColor::fromRgba(0xFF9E9E9E), QColor::fromRgba(0x99FFFFFF),
    QColor::fromRgba(0xFF000000), QColor::fromRgba(0x62FFFFFF)};

// Blends this set towards other field by field into a new one; without other the result is an
// unchanged copy.
ColorThemeExtension ColorThemeExtension::lerp(const ColorThemeExtension *other, double t) const
{
    if (!other)
        return *this;
    return {lerpColor(windowBorder, other->windowBorder, t),
            lerpColor(comboBoxBorder, other->comboBoxBorder, t),
            lerpColor(toolbarBorder, other->toolbarBorder, t),
            lerpColor(dragHandle, other->dragHandle, t),
            lerpColor(toolbarShadow, other->toolbarShadow, t),
            lerpColor(toastBackground, other->toastBackground, t),
            lerpColor(toastForeground, other->toastForeground, t),
            lerpColor(toolbarDivider, other->toolbarDivider, t)};
}

// Takes only size and weight from the style; the family and other attributes come from base. A
// QFont has no colour, so the caller has to apply the style's colour separately.
QFont ThemeTextStyle::font(const QFont &base) const
{
    QFont f(base);
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    return f;
}

const ScrollbarTheme &MyTheme::scrollbarTheme()
{
    static const ScrollbarTheme theme{6, 4, QColor::fromRgba(0xFF212121),
                                      QColor::fromRgba(0xFF616161), QColor::fromRgba(0xFF9E9E9E)};
    return theme;
}

const ScrollbarTheme &MyTheme::scrollbarThemeDark()
{
    // Starts from a copy of the light values and changes only the dragged and hovered thumb, so
    // the sizes and the resting thumb are the same in both themes.
    static const ScrollbarTheme theme = [] {
        ScrollbarTheme t = scrollbarTheme();
        t.thumbDragged = QColor::fromRgba(0xFFF5F5F5);
        t.thumbHovered = QColor::fromRgba(0xFFE0E0E0);
        return t;
    }();
    return theme;
}

// Built once and never changed: every window shares the same two values.
const Theme &MyTheme::lightTheme()
{
    static const Theme theme = buildTheme(false);
    return theme;
}

const Theme &MyTheme::darkTheme()
{
    static const Theme theme = buildTheme(true);
    return theme;
}

// Climbs from the widget itself through its parents and takes the first theme mark it meets, so a
// dialog without one follows the window it is parented to. A null widget, or a tree that applyTo()
// has not touched, gets the light theme.
const Theme &MyTheme::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant dark = w->property(kDarkProperty);
        if (dark.isValid())
            return dark.toBool() ? darkTheme() : lightTheme();
    }
    return lightTheme();
}

const ColorThemeExtension &MyTheme::color(const QWidget *widget)
{
    return of(widget).colors;
}

void MyTheme::applyTo(QWidget *window, const Theme &theme)
{
    Q_ASSERT(window);
    // Set first: the palette and style sheet changes below send events at once, and a widget that
    // calls of() while handling them has to find the new theme.
    window->setProperty(kDarkProperty, theme.dark);
    // Under a style sheet Qt stops handing a window's palette down to its children unless told
    // otherwise; without this the children would keep the application's palette. It themes
    // nothing by itself, so every window stays free to use its own theme.
    if (!QCoreApplication::testAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles))
        QCoreApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles);
    // A child never polished since the last sheet would keep drawing with that sheet's rules
    // after the next one; polishing first makes the change reach it.
    window->ensurePolished();
    window->setPalette(theme.palette);
    // Setting a style sheet restyles the whole widget tree, so an unchanged one is skipped, as
    // when refresh() applies the same theme again.
    if (window->styleSheet() != theme.styleSheet)
        window->setStyleSheet(theme.styleSheet);
    QFont font = window->font();
    font.setPixelSize(theme.bodyMedium.pixelSize);
    window->setFont(font);
    // Widgets that paint themselves read the theme on paint.
    window->update();
}

void MyTheme::markDialog(QWidget *frame)
{
    setRole(frame, "dialog");
}

void MyTheme::markCard(QWidget *frame)
{
    setRole(frame, "card");
}

void MyTheme::markTextButton(QWidget *button)
{
    setRole(button, "text");
}

void MyTheme::markOutlinedButton(QWidget *button)
{
    setRole(button, "outlined");
}

// Starts as light whatever the mode says and touches no window; the mode takes effect with the
// first apply(). If that resolves to dark, changed() is emitted then; if it resolves to light, it
// is not.
ThemeController::ThemeController(WindowContext &context)
    : m_context(context)
    , m_mode(MyTheme::currentThemeMode())
    , m_dark(false)
{}

ThemeController::~ThemeController()
{
    if (m_filtered)
        m_filtered->removeEventFilter(this);
}

// Returns the controller kept in the context's registry, creating it on first use. A new one has
// applied nothing yet, so its theme() is light until apply() runs.
ThemeController &ThemeController::of(WindowContext &context)
{
    auto &registry = context.registry();
    if (auto existing = registry.tryFind<ThemeController>())
        return *existing;
    return *registry.putPermanent(QString(), std::make_shared<ThemeController>(context));
}

const Theme &ThemeController::theme() const
{
    return m_dark ? MyTheme::darkTheme() : MyTheme::lightTheme();
}

// A new mode does not always emit changed(): going from system to dark on a dark platform leaves
// the result dark, and apply() stays silent.
void ThemeController::changeDarkMode(ThemeMode mode)
{
    m_mode = mode;
    apply();
}

void ThemeController::apply()
{
    const bool dark = m_mode == ThemeMode::dark || (m_mode == ThemeMode::system && systemIsDark());
    const bool changedTheme = dark != m_dark;
    m_dark = dark;
    // Without a window only m_dark is updated, so apply() has to run again once there is one.
    if (QWidget *window = m_context.window()) {
        // The platform announces a palette change to every widget; the window hears it for us.
        if (m_filtered != window) {
            if (m_filtered)
                m_filtered->removeEventFilter(this);
            window->installEventFilter(this);
            m_filtered = window;
        }
        MyTheme::applyTo(window, theme());
    }
    // Emitted after the window is themed, so that a listener reading theme() or the window's
    // palette sees the new state.
    if (changedTheme)
        emit changed(m_dark);
}

// Applies the theme again and sees to it that changed() is emitted once either way: by apply() if
// the result flipped, otherwise here.
void ThemeController::refresh()
{
    const bool before = m_dark;
    apply();
    if (m_dark == before)
        emit changed(m_dark);
}

// The comparison is case-sensitive, and other text, an empty string included, means system: "dark"
// gives dark, but "Dark" gives system.
ThemeMode ThemeController::modeFromText(const QString &dark)
{
    if (dark == QLatin1String("light"))
        return ThemeMode::light;
    if (dark == QLatin1String("dark"))
        return ThemeMode::dark;
    return ThemeMode::system;
}

// Judges by the window background: lightness runs from 0 to 255, so a grey of 32 counts as dark
// and one of 240 as light.
bool ThemeController::systemIsDark()
{
    // The application palette is never set by us, so it is the platform's.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

bool ThemeController::eventFilter(QObject *watched, QEvent *event)
{
    // Applying the theme sets the window's own palette, which raises PaletteChange and not
    // ApplicationPaletteChange, so this does not trigger itself.
    if (watched == m_filtered && event->type() == QEvent::ApplicationPaletteChange &&
        m_mode == ThemeMode::system)
        apply();
    return QObject::eventFilter(watched, event);
}

// Each step computes hash * 31 plus the next UTF-16 unit: "ab" gives 97 * 31 + 98 = 3105 (0xC21)
// and, with alpha 0xFF, the colour 0xFF000C21. Long text wraps in the unsigned hash, and the same
// text gives the same colour each time; an empty one gives black.
QColor str2color(const QString &text, int alpha)
{
    quint64 hash = 0;
    for (QChar c : text)
        hash = hash * 31 + c.unicode();
    // 0xFF7FFF clears the top bit of green, which keeps green at 127 or below. Only the low 8 bits
    // of alpha count, so 256 acts like 0.
    const quint64 value = (hash & 0xFF7FFF) | (quint64(quint32(alpha) & 0xFF) << 24);
    return QColor::fromRgba(QRgb(value));
}

QColor str2color2(const QString &name, const QList<quint32> &usedColors)
{
    return QColor::fromRgba(tagColorFor(name, usedColors));
}

// Works on a copy, so base keeps its size. pixels must be above 0, since QFont ignores other sizes
// with a warning.
QFont pixelFont(const QFont &base, int pixels)
{
    QFont font = base;
    font.setPixelSize(pixels);
    return font;
}

} // namespace lv
