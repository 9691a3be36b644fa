// The colours derived from texts, the named colours' interpolation, and the theme of each window:
// applied to that window alone, never to the application.

#include "context/window_context.h"
#include "desktop/menus/menu_button.h"
#include "platform/multi_window.h"
#include "support/test_registry.h"
#include "ui/theme.h"
#include "ui/tooltip_wait.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>

using namespace lv;

// Lets ThemeMode be a column type in the test table of modeFromEvent_data(). The macro specialises
// a template, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(ThemeMode)

namespace {

using ColorMember = QColor ColorThemeExtension::*;

// Pairs each colour's name with a pointer to its member, so that lerp() and extensionsDiffer() can
// walk the same list and name the colour that failed. A colour added to ColorThemeExtension is
// covered by those loops only once it is listed here. The list is built on the first call and
// returned by reference.
const QList<QPair<const char *, ColorMember>> &colorMembers()
{
    static const QList<QPair<const char *, ColorMember>> members{
        {"windowBorder", &ColorThemeExtension::windowBorder},
        {"comboBoxBorder", &ColorThemeExtension::comboBoxBorder},
        {"toolbarBorder", &ColorThemeExtension::toolbarBorder},
        {"dragHandle", &ColorThemeExtension::dragHandle},
        {"toolbarShadow", &ColorThemeExtension::toolbarShadow},
        {"toastBackground", &ColorThemeExtension::toastBackground},
        {"toastForeground", &ColorThemeExtension::toastForeground},
        {"toolbarDivider", &ColorThemeExtension::toolbarDivider},
    };
    return members;
}

// A name whose UTF-16 code units sum to sum, from printable characters.
QString nameWithSum(int sum)
{
    QString name;
    // Takes off 100, the letter 'd', until the rest fits in one character of at most 126. For 250
    // this gives 'd', 'd' and then '2' (50). A sum of 0 gives the empty string.
    while (sum > 126) {
        name += QChar(100);
        sum -= 100;
    }
    if (sum > 0)
        name += QChar(sum);
    return name;
}

} // namespace

// Most tests here come in pairs, where the slot ending in _data fills the table and the slot of
// the same name runs once per row. The first ones check plain functions on colours and texts. The
// later ones build real windows and contexts as locals, so a theme set in one test goes away with
// its window. The tooltip style is the exception: it is installed on the application and outlives
// the test.
class TestTheme : public QObject
{
    Q_OBJECT

private:
    // Shared by the contexts of all the tests. They are locals of the test functions, so they are
    // gone before it is.
    platform::MultiWindow m_facility;

private slots:
    void str2color_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<quint32>("expected");
        QTest::newRow("empty text is opaque black") << "" << 255 << 0xFF000000u;
        // 'a' = 97 = 0x61.
        QTest::newRow("one character") << "a" << 255 << 0xFF000061u;
        // 'a' * 31 + 'b' = 3105 = 0xC21.
        QTest::newRow("two characters") << "ab" << 255 << 0xFF000C21u;
        // 0x80 moved up 24 bits is 0x80000000, and the hash 0x61 fills the low bits.
        QTest::newRow("alpha goes to the top byte") << "a" << 0x80 << 0x80000061u;
        // 0x15D1A: bit 15 clear, bits 16 and up below the alpha kept.
        QTest::newRow("bits above 15 kept") << "ZZZ" << 255 << 0xFF015D1Au;
        // 0x1D93A: bit 15 set, and cleared.
        QTest::newRow("bit 15 cleared") << "zzz" << 255 << 0xFF01593Au;
        // The hash is 0x8000 itself, so clearing bit 15 leaves 0, the same black as for the empty
        // text.
        QTest::newRow("only bit 15") << QString(QChar(0x8000)) << 255 << 0xFF000000u;
        // The hash wraps at 64 bits (0x228D9A525BEE9140).
        QTest::newRow("64-bit wrap") << QString(20, QChar('a')) << 255 << 0xFFEE1140u;
        // The units 0x41F, 0x451, 0x442 and 0x440 hash to 0x1F04FD0. Bit 15 is already clear, and
        // bit 24 falls in the top byte, where the alpha FF stands.
        QTest::newRow("code units beyond Latin-1") << QStringLiteral("Пётр") << 255 << 0xFFF04FD0u;
    }

    void str2color()
    {
        QFETCH(QString, text);
        QFETCH(int, alpha);
        QFETCH(quint32, expected);
        // The lv:: is needed: inside the class, the plain name means this test slot, which hides
        // the function.
        QCOMPARE(lv::str2color(text, alpha).rgba(), expected);
    }

    void str2colorGreenStaysLow()
    {
        // Long texts make the 64-bit hash wrap; the green byte must never reach 128 anyway.
        QStringList texts{"Zoe", "peer-1234567890", QString(200, QChar(0xFFFF)),
                          QStringLiteral("Пётр Иванов"), "an address book tag with a long name"};
        // Adds "0x", "7919x", "15838x" and so on up to "3951581x", for a spread of hashes beside
        // the chosen texts.
        for (int i = 0; i < 500; ++i)
            texts << QString::number(i * 7919) + QStringLiteral("x");
        for (const QString &text : texts) {
            const QColor c = lv::str2color(text);
            // Green is bits 8 to 15 of the value. With bit 15 cleared, it can be at most 0x7F =
            // 127.
            QVERIFY2(c.green() < 128, qPrintable(text));
            // No alpha was passed, so this also pins the default of 255.
            QCOMPARE(c.alpha(), 255);
        }
    }

    void str2color2_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<quint32>>("used");
        QTest::addColumn<quint32>("expected");
        // The order counts, since the rows below expect the colour at index sum % 12: 13 gives 1
        // (green), 23 gives 11 (brown) and 0 gives red. Yellow is not among these twelve; it is
        // reached by its name only.
        const QList<quint32> everyColor{0xFFF44336, 0xFF4CAF50, 0xFF2196F3, 0xFFFF9800,
                                        0xFF9C27B0, 0xFF9E9E9E, 0xFF00BCD4, 0xFFCDDC39,
                                        0xFF009688, 0xFFF48FB1, 0xFF3F51B5, 0xFF795548};
        QTest::newRow("named colour in other case") << "ReD" << QList<quint32>{} << 0xFFF44336u;
        QTest::newRow("named colour even when used")
            << "RED" << QList<quint32>{0xFFF44336} << 0xFFF44336u;
        QTest::newRow("named colour when every colour is used")
            << "Pink" << everyColor << 0xFFF48FB1u;
        QTest::newRow("yellow") << "yellow" << QList<quint32>{} << 0xFFFFEB3Bu;
        QTest::newRow("yellow in other case") << "YELLOW" << everyColor << 0xFFFFEB3Bu;
        QTest::newRow("sum 13 picks green") << nameWithSum(13) << QList<quint32>{} << 0xFF4CAF50u;
        // The search for a free colour starts at the head of the list, not after the picked one:
        // index 1 is taken, so the result is index 0, red.
        QTest::newRow("sum 13, green used: first unused")
            << nameWithSum(13) << QList<quint32>{0xFF4CAF50} << 0xFFF44336u;
        QTest::newRow("sum 13, red and green used: blue")
            << nameWithSum(13) << QList<quint32>{0xFFF44336, 0xFF4CAF50} << 0xFF2196F3u;
        // With no free colour left, the result falls back to index 13 % 12 = 1 although it is in
        // use.
        QTest::newRow("sum 13, all used: the picked one")
            << nameWithSum(13) << everyColor << 0xFF4CAF50u;
        QTest::newRow("sum 0 picks red") << "" << QList<quint32>{} << 0xFFF44336u;
        QTest::newRow("sum 23 picks brown") << nameWithSum(23) << QList<quint32>{} << 0xFF795548u;
        // 25 % 12 = 1 is green, which is free, so red being in use changes nothing.
        QTest::newRow("other colours used do not matter")
            << nameWithSum(25) << QList<quint32>{0xFFF44336} << 0xFF4CAF50u;
    }

    void str2color2()
    {
        QFETCH(QString, name);
        QFETCH(QList<quint32>, used);
        QFETCH(quint32, expected);
        const QColor c = lv::str2color2(name, used);
        QCOMPARE(c.rgba(), expected);
    }

    void lerp_data()
    {
        QTest::addColumn<double>("t");
        QTest::newRow("t = 0 is this extension") << 0.0;
        QTest::newRow("t = 1 is the other") << 1.0;
        QTest::newRow("halfway") << 0.5;
    }

    void lerp()
    {
        QFETCH(double, t);
        const ColorThemeExtension &a = ColorThemeExtension::light;
        const ColorThemeExtension &b = ColorThemeExtension::dark;
        const ColorThemeExtension mixed = a.lerp(&b, t);
        for (const auto &[name, member] : colorMembers()) {
            const QColor from = a.*member;
            const QColor to = b.*member;
            const QColor got = mixed.*member;
            // The expected value is cut off, not rounded: halfway from 10 to 13 is 11.5, which
            // becomes 11. An implementation that rounds would fail the 0.5 row.
            auto channel = [t](int x, int y) {
                return int(x + (y - x) * t);
            };
            QVERIFY2(got.red() == channel(from.red(), to.red()) &&
                         got.green() == channel(from.green(), to.green()) &&
                         got.blue() == channel(from.blue(), to.blue()) &&
                         got.alpha() == channel(from.alpha(), to.alpha()),
                     name);
        }
        // Comparing doubles exactly is fine here, because the rows hold the literals 0.0 and 1.0.
        // At these ends the whole extension must match, not just the listed colours.
        if (t == 0.0)
            QCOMPARE(mixed, a);
        if (t == 1.0)
            QCOMPARE(mixed, b);
        // Nothing to interpolate with: unchanged.
        QCOMPARE(a.lerp(nullptr, t), a);
    }

    // Also checks that each theme carries its own extension, since a swapped pair would still pass
    // the loop.
    void extensionsDiffer()
    {
        // Every named colour changes between light and dark, so a theme switch is visible.
        for (const auto &[name, member] : colorMembers())
            QVERIFY2(ColorThemeExtension::light.*member != ColorThemeExtension::dark.*member, name);
        QCOMPARE(MyTheme::lightTheme().colors, ColorThemeExtension::light);
        QCOMPARE(MyTheme::darkTheme().colors, ColorThemeExtension::dark);
    }

    void paletteOfEachTheme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<quint32>("window");
        QTest::addColumn<quint32>("base");
        QTest::addColumn<quint32>("highlightedText");
        QTest::newRow("light") << false << 0xFFF3EFE6u << 0xFFE8E2D4u << 0xFFF3EFE6u;
        QTest::newRow("dark") << true << 0xFF18191Eu << 0xFF24252Bu << 0xFF000000u;
    }

    void paletteOfEachTheme()
    {
        QFETCH(bool, dark);
        QFETCH(quint32, window);
        QFETCH(quint32, base);
        QFETCH(quint32, highlightedText);
        const Theme &theme = dark ? MyTheme::darkTheme() : MyTheme::lightTheme();
        QCOMPARE(theme.dark, dark);
        QCOMPARE(theme.palette.color(QPalette::Window).rgba(), window);
        QCOMPARE(theme.palette.color(QPalette::Base).rgba(), base);
        // The highlight is the same in both themes, so it is a constant here, while the text drawn
        // on it comes from the row. Of the scrollbar values, only the dragged thumb depends on the
        // theme.
        QCOMPARE(theme.palette.color(QPalette::Highlight).rgba(), 0xFFB8892Au);
        QCOMPARE(theme.palette.color(QPalette::HighlightedText).rgba(), highlightedText);
        QCOMPARE(theme.scrollbar.thickness, 6);
        QCOMPARE(theme.scrollbar.crossAxisMargin, 4);
        QCOMPARE(theme.scrollbar.thumb.rgba(), 0xFF9E9E9Eu);
        QCOMPARE(theme.scrollbar.thumbDragged.rgba(), dark ? 0xFFF5F5F5u : 0xFF212121u);
    }

    void dialogPaddings()
    {
        QCOMPARE(MyTheme::dialogTitlePadding(), QMargins(24, 24, 24, 0));
        // QMargins takes left, top, right, bottom, so the flag changes only the bottom padding: 20
        // when true, 24 when false.
        QCOMPARE(MyTheme::dialogContentPadding(true), QMargins(24, 24, 24, 20));
        QCOMPARE(MyTheme::dialogContentPadding(false), QMargins(24, 24, 24, 24));
        QCOMPARE(MyTheme::dialogActionsPadding(), QMargins(24, 0, 24, 20));
        QCOMPARE(MyTheme::dialogButtonPadding(), QMargins(24, 0, 0, 0));
    }

    void modeFromEvent_data()
    {
        QTest::addColumn<QString>("dark");
        QTest::addColumn<ThemeMode>("mode");
        QTest::newRow("light") << "light" << ThemeMode::light;
        QTest::newRow("dark") << "dark" << ThemeMode::dark;
        QTest::newRow("empty is system") << "" << ThemeMode::system;
        // The match is exact and case-sensitive. Text other than the two known words is not an
        // error but falls back to the system mode.
        QTest::newRow("other case is system") << "Dark" << ThemeMode::system;
        QTest::newRow("system") << "system" << ThemeMode::system;
    }

    void modeFromEvent()
    {
        QFETCH(QString, dark);
        QFETCH(ThemeMode, mode);
        QCOMPARE(ThemeController::modeFromText(dark), mode);
    }

    void themesArePerWindow()
    {
        // Copies taken before any theme is applied; the end of the test compares the application
        // with them.
        const QPalette appPalette = QApplication::palette();
        const QString appStyleSheet = qApp->styleSheet();

        // The contexts are declared before the widgets, so the widgets, destroyed in reverse
        // order, go first.
        WindowContext first(m_facility, 0, {});
        WindowContext second(m_facility, 1, {});
        QWidget firstWindow;
        QWidget secondWindow;
        auto *button = new QPushButton(QStringLiteral("OK"), &secondWindow);
        auto *input = new QLineEdit(&secondWindow);
        auto *label = new QLabel(QStringLiteral("text"), &secondWindow);
        first.attachWindow(&firstWindow);
        second.attachWindow(&secondWindow);

        ThemeController &firstTheme = ThemeController::of(first);
        ThemeController &secondTheme = ThemeController::of(second);
        // of() gives one controller per context and the same one at each call, which is why the
        // references taken above stay valid for the whole test.
        QCOMPARE(&ThemeController::of(first), &firstTheme);
        QVERIFY(&firstTheme != &secondTheme);
        // Windows start light.
        QCOMPARE(firstTheme.themeMode(), ThemeMode::light);
        QVERIFY(!secondTheme.isDark());
        firstTheme.apply();
        secondTheme.apply();
        // Asked for a child widget, color() answers with the theme of the window it sits in.
        QCOMPARE(MyTheme::color(button), ColorThemeExtension::light);

        // Created after apply(), so it counts only the signals that the mode changes below send
        // out.
        QSignalSpy spy(&secondTheme, &ThemeController::changed);
        secondTheme.changeDarkMode(ThemeMode::dark);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QVERIFY(secondTheme.isDark());

        // The dark window, and what is inside it, is dark; the other window stays light.
        QCOMPARE(secondWindow.palette().color(QPalette::Window).rgba(), 0xFF18191Eu);
        QCOMPARE(label->palette().color(QPalette::WindowText).rgba(), 0xFFFFFFFFu);
        // The window is never shown; grab() renders the field all the same. The field is empty, so
        // its centre pixel is pure background and must be the dark theme's Base colour. This
        // checks what is painted, where the palette checks only what is set.
        const QImage field = input->grab().toImage();
        QCOMPARE(field.pixelColor(field.width() / 2, field.height() / 2).rgb(),
                 QColor::fromRgba(0xFF24252B).rgb());
        QCOMPARE(MyTheme::color(button), ColorThemeExtension::dark);
        QCOMPARE(secondWindow.styleSheet(), MyTheme::darkTheme().styleSheet);
        QCOMPARE(firstWindow.palette().color(QPalette::Window).rgba(), 0xFFF3EFE6u);
        QCOMPARE(firstWindow.styleSheet(), MyTheme::lightTheme().styleSheet);
        QCOMPARE(MyTheme::color(&firstWindow), ColorThemeExtension::light);

        // The application was left alone.
        QCOMPARE(QApplication::palette(), appPalette);
        QCOMPARE(qApp->styleSheet(), appStyleSheet);

        // The same mode again changes nothing; back to light notifies.
        secondTheme.changeDarkMode(ThemeMode::dark);
        // Still 1: setting the mode already in force sends no signal, so listeners do not restyle
        // for nothing.
        QCOMPARE(spy.size(), 1);
        secondTheme.changeDarkMode(ThemeMode::light);
        QCOMPARE(spy.size(), 2);
        QCOMPARE(secondWindow.palette().color(QPalette::Window).rgba(), 0xFFF3EFE6u);
    }

    void systemModeFollowsThePlatform()
    {
        WindowContext context(m_facility, 2, {});
        QWidget window;
        context.attachWindow(&window);
        ThemeController &theme = ThemeController::of(context);
        theme.changeDarkMode(ThemeMode::system);
        QCOMPARE(theme.themeMode(), ThemeMode::system);
        // The expected value is worked out from the application's palette, so the test holds on
        // light and dark platforms alike. It can serve as the platform's colour because the
        // controllers leave that palette alone. Lightness runs from 0 to 255, so below 128 is the
        // darker half.
        const bool platformDark = QApplication::palette().color(QPalette::Window).lightness() < 128;
        QCOMPARE(theme.isDark(), platformDark);
        QCOMPARE(MyTheme::color(&window),
                 platformDark ? ColorThemeExtension::dark : ColorThemeExtension::light);
    }

    void controllerBeforeTheWindow()
    {
        // A window may switch before its top-level widget exists; the widget gets the theme
        // once it is applied.
        WindowContext context(m_facility, 3, {});
        ThemeController &theme = ThemeController::of(context);
        theme.changeDarkMode(ThemeMode::dark);
        // The controller answers from its own mode, with no widget attached yet.
        QVERIFY(theme.isDark());
        QWidget window;
        // The window has to be attached before apply(), which otherwise would have no widget to
        // put the dark theme on.
        context.attachWindow(&window);
        theme.apply();
        QCOMPARE(window.palette().color(QPalette::Window).rgba(), 0xFF18191Eu);
    }

    void markersRestyle()
    {
        QWidget window;
        MyTheme::applyTo(&window, MyTheme::lightTheme());
        auto *layout = new QVBoxLayout(&window);
        auto *filled = new QPushButton(QStringLiteral("Filled"));
        auto *outlined = new QPushButton(QStringLiteral("Outlined"));
        layout->addWidget(filled);
        layout->addWidget(outlined);
        // Only this button is marked; the other keeps the look that the theme's style sheet gives
        // a plain QPushButton.
        MyTheme::markOutlinedButton(outlined);
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The two kinds of button are drawn with different backgrounds.
        const QImage a = filled->grab().toImage();
        const QImage b = outlined->grab().toImage();
        // Six pixels in and at half height, the point lies past the border and the rounded corners
        // but left of the centred text, so it shows pure background. The expected values are the
        // light theme's Highlight colour for the filled button and its Base colour for the
        // outlined one.
        const QPoint middleLeft(6, a.height() / 2);
        QCOMPARE(QColor(a.pixel(middleLeft)).rgb(), QColor::fromRgba(0xFFB8892A).rgb());
        QCOMPARE(QColor(b.pixel(middleLeft)).rgb(), QColor::fromRgba(0xFFE8E2D4).rgb());
    }

    // The toolkit times a tooltip with the style of the widget under the pointer, which in a
    // themed window is the style sheet's over the application's: every widget waits 1.5 s but an
    // icon button, which waits 300 ms, whatever lies under the pointer inside it.
    void tooltipWaits_data()
    {
        QTest::addColumn<QString>("under");
        QTest::addColumn<int>("waitMs");
        QTest::newRow("text button") << "plain" << 1500;
        QTest::newRow("label") << "label" << 1500;
        QTest::newRow("icon button") << "menu" << 300;
        QTest::newRow("the icon inside it") << "icon" << 300;
    }

    void tooltipWaits()
    {
        QFETCH(QString, under);
        QFETCH(int, waitMs);
        // Changes the style of the whole application, and comes before the themed window is made.
        // Nothing takes it back, so later rows start with it in place.
        tooltips::install(*qApp);
        QWidget window;
        MyTheme::applyTo(&window, MyTheme::darkTheme());
        auto *layout = new QVBoxLayout(&window);
        auto *plain = new QPushButton(QStringLiteral("Plain"));
        plain->setToolTip(QStringLiteral("plain"));
        auto *label = new QLabel(QStringLiteral("Label"));
        auto *icon = new QLabel(QStringLiteral("+"));
        // The icon goes into the button and not into the layout. It is a QLabel like the one
        // above, so the "label" and "icon" rows differ only in where the label sits: 1500 ms
        // alone, 300 ms inside the button.
        auto *menu = new MenuButton(Qt::transparent, Qt::gray, icon, QStringLiteral("Add"));
        layout->addWidget(plain);
        layout->addWidget(label);
        layout->addWidget(menu);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The keys must match the texts in the "under" column, since value() gives a null pointer
        // for an unknown key and the next line uses it unchecked.
        const QHash<QString, QWidget *> widgets{
            {"plain", plain}, {"label", label}, {"menu", menu}, {"icon", icon}};
        QWidget *w = widgets.value(under);
        QCOMPARE(w->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, w), waitMs);
        // Installing again keeps the one style.
        QStyle *style = QApplication::style();
        tooltips::install(*qApp);
        QCOMPARE(QApplication::style(), style);
    }
};

// As the Q_OBJECT class is defined in this source file, its generated code is included below,
// after the full class.
LV_TEST_MAIN(TestTheme)
#include "tst_theme.moc"
