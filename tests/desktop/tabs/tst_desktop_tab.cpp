// The tab frame: which entries the strip shows, dividers, long labels, the page area following
// the tabs, wheel scrolling, hidden tabs and their menu, a tab's menu asked for by a secondary
// press, and double taps on the bar.

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/menus/popup_menu.h"
#include "desktop/menus/popup_menu_route.h"
#include "desktop/tabs/desktop_tab.h"
#include "desktop/tabs/desktop_tab_strip.h"
#include "desktop/tabs/window_action_panel.h"
#include "desktop/widgets/action_icon.h"
#include "desktop/widgets/tabbar_glyphs.h"
#include "models/session/state_model.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "support/coro_test.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"
#include "ui/theme.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <array>
#include <cmath>

using namespace lv;

// Each test builds a real tab frame in one shared window and then compares the strip, page area,
// menus and window state with expected values, mostly from data rows. The bridge, facility,
// context and window are created once and live through the whole run, while make() builds a fresh
// controller and frame for a test and cleanup() takes them down again. Tests change tabs through
// the controller or send events to the strip, then read the result back from the frame. Scrolling
// and page changes may settle only once the event loop runs, so those checks poll instead of
// comparing at once. The metatype declared here lets DesktopTabType be a column of the data
// tables.
Q_DECLARE_METATYPE(lv::DesktopTabType)

class TestDesktopTab : public QObject
{
    Q_OBJECT

    std::unique_ptr<lvtest::SimBridge> m_core;
    // The contexts are built on a reference to this object, so it has to outlive them. It is
    // declared before m_context and is therefore destroyed after it.
    std::unique_ptr<platform::MultiWindow> m_facility;
    std::unique_ptr<WindowContext> m_context;
    std::unique_ptr<QWidget> m_window;
    std::shared_ptr<DesktopTabController> m_controller;
    // The frame is a child of m_window but is also deleted by hand in make() and cleanup(). The
    // QPointer becomes null on either path, so a later delete does nothing instead of freeing it
    // twice.
    QPointer<DesktopTab> m_frame;
    // The close callback make() gives a tab of the key; none: one that does nothing.
    std::function<std::function<void()>(const QString &key)> m_closeOf;

    // Needs the window from initTestCase(). The tabs go into the controller before the frame
    // exists, so the frame has to pick up tabs already there; tests that add tabs afterwards cover
    // the other path. The width decides whether the tabs fit: the tests that need hidden tabs pass
    // 700 with 12 tabs.
    void make(DesktopTabType type, int tabs, int width = 900, DesktopTab::Options options = {})
    {
        m_controller = std::make_shared<DesktopTabController>(type, m_context.get());
        for (int i = 0; i < tabs; ++i) {
            TabInfo tab;
            // Keys run from 100 upwards, so the tab at index 1 has the key "101". Expected values
            // in the data rows rely on this.
            tab.key = QString::number(100 + i);
            tab.label = tab.key;
            tab.page = new QWidget;
            tab.onTabCloseButton = m_closeOf ? m_closeOf(tab.key) : std::function<void()>([] {});
            m_controller->add(tab);
        }
        delete m_frame;
        m_frame = new DesktopTab(*m_context, m_controller, std::move(options), m_window.get());
        m_window->layout()->addWidget(m_frame);
        m_window->resize(width, 300);
        m_window->show();
        // Positions, visibility and scroll range are read right after make(), so the window has to
        // be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    DesktopTabStrip *strip() { return m_frame->strip(); }

private slots:
    // Runs once, before the first test. The context gets its id and type before init() and before
    // a window is attached. The id 3 is also the one doubleTapOnTheBar() uses to look up the
    // window's controller.
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_facility = std::make_unique<platform::MultiWindow>();
        m_context = std::make_unique<WindowContext>(*m_facility, 3, QStringList());
        m_context->currentWindowId = 3;
        m_context->currentWindowType = WindowType::RemoteDesktop;
        lvtest::run(m_context->platformFFI().init(QStringLiteral("remote")));
        m_window = std::make_unique<QWidget>();
        // Constructing the layout with the window as parent installs it there, which is what lets
        // make() reach it through layout(). Without margins the frame gets the full width that
        // make() asks for.
        new QVBoxLayout(m_window.get());
        m_window->layout()->setContentsMargins(0, 0, 0, 0);
        m_context->attachWindow(m_window.get());
    }

    // Runs after each data row, not just after each test function, so every row starts without a
    // frame or tabs.
    void cleanup()
    {
        // The factory set by hiddenTabClosedFromTheMenu() captures a local of that test by
        // reference, so it must not survive into another test's make().
        m_closeOf = nullptr;
        delete m_frame;
        m_controller.reset();
        // labelsFollowTheFont() changes the style sheet and font of the shared window; left in
        // place, they would alter the label widths other tests measure.
        m_window->setStyleSheet(QString());
        m_window->setFont(QFont());
    }

    void cleanupTestCase()
    {
        // The window goes before the context it was attached to. The facility and the bridge
        // follow when the test object itself is destroyed.
        m_window.reset();
        m_context.reset();
    }

    void stripEntries_data()
    {
        QTest::addColumn<DesktopTabType>("type");
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("entries");
        QTest::newRow("main window with its home tab only: empty strip")
            << DesktopTabType::main << 1 << 0;
        // The home tab counts as an entry as soon as there is a second tab, hence 2 and not 1.
        QTest::newRow("main window with a second tab") << DesktopTabType::main << 2 << 2;
        QTest::newRow("session window with one tab") << DesktopTabType::remoteScreen << 1 << 1;
    }

    void stripEntries()
    {
        QFETCH(DesktopTabType, type);
        QFETCH(int, tabs);
        QFETCH(int, entries);
        make(type, tabs);
        QCOMPARE(strip()->entries().size(), entries);
    }

    // An entry shows its divider unless it is the selected one or the one directly before it. With
    // four tabs and index 1 selected, entries 0 and 1 have none while 2 and 3 do; with index 0
    // selected, only entry 0 has none.
    void dividers_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<QList<bool>>("shown");
        QTest::newRow("second selected: none left of it nor after it")
            << 1 << QList<bool>{false, false, true, true};
        QTest::newRow("first selected") << 0 << QList<bool>{false, true, true, true};
        QTest::newRow("last selected") << 3 << QList<bool>{true, true, false, false};
    }

    void dividers()
    {
        QFETCH(int, selected);
        QFETCH(QList<bool>, shown);
        make(DesktopTabType::remoteScreen, 4);
        m_controller->jumpTo(selected);
        QList<bool> actual;
        for (const auto &entry : strip()->entries())
            actual << entry.showDivider;
        QCOMPARE(actual, shown);
    }

    void longLabels_data()
    {
        QTest::addColumn<DesktopTabType>("type");
        QTest::addColumn<bool>("tooltip");
        QTest::newRow("session window: whole label as tooltip")
            << DesktopTabType::remoteScreen << true;
        QTest::newRow("main window: no tooltip") << DesktopTabType::main << false;
    }

    // The label is far wider than the limit for both window types and is cut to the same width;
    // only the tooltip differs.
    void longLabels()
    {
        QFETCH(DesktopTabType, type);
        QFETCH(bool, tooltip);
        make(type, 2);
        const QString label = QString(80, QLatin1Char('W')) + QStringLiteral("<b>end</b>");
        // This tab has neither page nor close callback, as only its label matters. It follows the
        // two tabs from make(), so its entry is at index 2.
        TabInfo tab;
        tab.key = QStringLiteral("long");
        tab.label = label;
        m_controller->add(tab);
        const auto &entry = strip()->entries().at(2);
        QCOMPARE(entry.labelRect.width(), double(DesktopTabStrip::kDefaultMaxLabelWidth));
        // Scrolled to the end, the last entry is in view and the tooltip position falls inside the
        // strip.
        strip()->setOffset(strip()->maxScroll());
        // Entry rectangles are in the coordinates of the whole strip content. Subtracting the
        // scroll offset gives the widget position: a label centred at 500 with an offset of 200 is
        // found at 300.
        const QPoint at = (entry.labelRect.center() - QPointF(strip()->offset(), 0)).toPoint();
        QHelpEvent help(QEvent::ToolTip, at, strip()->mapToGlobal(at));
        // sendEvent() delivers the event before it returns, so the tooltip can be checked straight
        // away.
        QCoreApplication::sendEvent(strip(), &help);
        // Shown as plain text: the markup of the label is escaped, not rendered.
        QCOMPARE(QToolTip::isVisible(), tooltip);
        if (tooltip)
            QVERIFY(QToolTip::text().contains(label.toHtmlEscaped()));
        // Tooltips are shared by the whole application, and the next row may expect none to be
        // visible.
        QToolTip::hideText();
    }

    void labelsFollowTheFont_data()
    {
        // Holds the kind of change and, after a space, a pixel size: "font 20" sets the font,
        // "sheet 20" uses a style sheet, and "theme" takes no size.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("label");
        const QString peer = QStringLiteral("123456789@box");
        const QString longer = QString(40, QLatin1Char('W'));
        QTest::newRow("the theme's font, as a new window takes it") << "theme" << peer;
        QTest::newRow("a larger font") << "font 20" << peer;
        QTest::newRow("a smaller font") << "font 8" << peer;
        QTest::newRow("a style sheet's font") << "sheet 20" << peer;
        // Here the width equals the limit before and after the change, so the check that the
        // change shows accepts it through its second condition, text wider than the limit.
        QTest::newRow("a label longer than the bar's limit stays cut") << "font 20" << longer;
    }

    // A label is as wide as its text in the font it is painted in (up to the limit), also when
    // the window's font changed after the tab was added: a label measured in the old font is cut
    // short with room to spare.
    void labelsFollowTheFont()
    {
        QFETCH(QString, change);
        QFETCH(QString, label);
        make(DesktopTabType::fileTransfer, 1);
        TabInfo tab;
        tab.key = QStringLiteral("added");
        tab.label = label;
        m_controller->add(tab);
        // Measured in the old font, to prove later that the change really affects the width.
        const double before = strip()->entries().at(1).labelRect.width();
        const QStringList words = change.split(QLatin1Char(' '));
        if (words.first() == QLatin1String("theme")) {
            MyTheme::applyTo(m_window.get(), MyTheme::lightTheme());
        } else if (words.first() == QLatin1String("font")) {
            QFont font = m_window->font();
            font.setPixelSize(words.at(1).toInt());
            m_window->setFont(font);
        } else {
            m_window->setStyleSheet(
                QStringLiteral("QWidget { font-size: %1px; }").arg(words.at(1)));
            // Makes sure the style sheet's font has reached the strip before strip()->font() is
            // used to work out the expected width.
            strip()->ensurePolished();
        }
        // Rounded up to whole pixels, so an advance of 86.3 gives 87. The strip has to round the
        // same way, since the width is compared for equality below.
        const double text = std::ceil(QFontMetricsF(strip()->font()).horizontalAdvance(label));
        // The change is one that shows: the label's width in the new font is another.
        QVERIFY(std::min<double>(text, DesktopTabStrip::kDefaultMaxLabelWidth) != before ||
                text > DesktopTabStrip::kDefaultMaxLabelWidth);
        QCOMPARE(strip()->entries().at(1).labelRect.width(),
                 std::min<double>(text, DesktopTabStrip::kDefaultMaxLabelWidth));
    }

    // Tabs of the same glyph share one icon: the pictures the strip scales from an icon stay in
    // the pixmap cache under it, and an icon per tab left more of them at every session.
    void tabsShareTheirGlyphIcons()
    {
        const QIcon first = tabbarIcon(TabbarGlyph::terminalSharp);
        // Null icons all have the same cache key, so without this check the comparison below could
        // pass with no picture at all.
        QVERIFY(!first.isNull());
        QCOMPARE(tabbarIcon(TabbarGlyph::terminalSharp).cacheKey(), first.cacheKey());
        // Sharing must not go too far: another glyph, or the same glyph with a different second
        // argument, needs an icon of its own.
        QVERIFY(tabbarIcon(TabbarGlyph::terminalOutlined).cacheKey() != first.cacheKey());
        QVERIFY(tabbarIcon(TabbarGlyph::terminalSharp, 24).cacheKey() != first.cacheKey());
    }

    void pageAreaFollowsTheTabs()
    {
        make(DesktopTabType::remoteScreen, 3);
        // Reads the controller's tabs afresh on each call, so the comparisons after the add and
        // the remove use the current list, order included.
        auto pages = [this] {
            QList<QWidget *> list;
            for (const TabInfo &tab : m_controller->tabs())
                list << tab.page.data();
            return list;
        };
        QCOMPARE(m_frame->pages(), pages());
        TabInfo added;
        added.key = QStringLiteral("new");
        added.page = new QWidget;
        m_controller->add(added);
        QCOMPARE(m_frame->pages(), pages());
        m_controller->remove(1);
        QCOMPARE(m_frame->pages(), pages());
        // Three tabs, one added and one removed leave three. A fixed number also rules out two
        // lists that agree but are both wrong.
        QCOMPARE(m_frame->pages().size(), 3);
        QTRY_COMPARE(m_frame->pageStack()->currentIndex(), m_controller->selected());
    }

    void wheelScrolling_data()
    {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("delta");
        QTest::addColumn<double>("offset");
        // A delta of -120 times 2.5 moves the strip 300 towards its end. Three events are sent, so
        // a strip that added them all up would aim for 900 instead.
        QTest::newRow("tabs that do not fit: 2.5 times the delta") << 12 << -120 << 300.0;
        QTest::newRow("tabs that fit: nothing") << 2 << -120 << 0.0;
    }

    void wheelScrolling()
    {
        QFETCH(int, tabs);
        QFETCH(int, delta);
        QFETCH(double, offset);
        make(DesktopTabType::remoteScreen, tabs, 700);
        // Each add brought its tab into view; the last one is at the end of the strip.
        QTRY_COMPARE(strip()->offset(), strip()->maxScroll());
        // Selecting the first tab scrolls the strip back to its start, giving the wheel a known
        // offset of 0 to move from.
        m_controller->jumpTo(0);
        QTRY_COMPARE(strip()->offset(), 0.0);
        const QPointF at(10, 10);
        // A quick burst: only its last event moves the strip.
        for (int i = 0; i < 3; ++i) {
            // Only the angle delta is set and the pixel delta stays null, as with an ordinary
            // mouse wheel.
            QWheelEvent wheel(at, strip()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(strip(), &wheel);
        }
        // The target is capped at the scroll range: if the strip could scroll only 250, the
        // expected offset would be 250, not 300.
        if (offset > 0)
            QTRY_COMPARE(strip()->offset(), std::min(offset, strip()->maxScroll()));
        else
            QCOMPARE(strip()->offset(), 0.0);
    }

    void hiddenTabsMenu_data()
    {
        QTest::addColumn<DesktopTabType>("type");
        QTest::addColumn<int>("tabs");
        QTest::addColumn<bool>("shown");
        QTest::newRow("remote control with hidden tabs")
            << DesktopTabType::remoteScreen << 12 << true;
        QTest::newRow("connection manager with hidden tabs") << DesktopTabType::cm << 12 << true;
        // Twelve tabs overflow here just as in the rows above, so it is the window type alone that
        // keeps the button away.
        QTest::newRow("terminal never") << DesktopTabType::terminal << 12 << false;
        QTest::newRow("all tabs visible") << DesktopTabType::remoteScreen << 2 << false;
    }

    void hiddenTabsMenu()
    {
        QFETCH(DesktopTabType, type);
        QFETCH(int, tabs);
        QFETCH(bool, shown);
        make(type, tabs, 700);
        WindowActionPanel *panel = m_frame->actionPanel();
        // Which tabs are hidden depends on the offset, so the strip must have come to rest at its
        // end before anything is compared.
        QTRY_COMPARE(strip()->offset(), strip()->maxScroll());
        QCOMPARE(panel->isTabDropDownShown(), shown);
        QCOMPARE(panel->tabDropDownButton()->isVisible(), shown);
        if (!shown)
            return;
        // The hidden keys are exactly the entries less than three quarters in view.
        QStringList expected;
        // Works out the hidden keys independently of the frame. With an offset of 300 and a strip
        // 600 wide, the view spans 300 to 900; an entry from 250 to 350 has 50 of its 100 in view,
        // a fraction of 0.5, and counts as hidden. An entry wholly outside gives a negative
        // overlap, which is raised to 0.
        for (const auto &entry : strip()->entries()) {
            const double left = strip()->offset();
            const double visible =
                std::max(0.0, std::min<double>(left + strip()->width(), entry.rect.right()) -
                                  std::max(left, entry.rect.left()));
            if (visible / entry.rect.width() < DesktopTabStrip::kVisibleFraction)
                expected << entry.key;
        }
        // The lists are compared in order too, so the keys must come in strip order.
        QCOMPARE(m_frame->invisibleTabKeys.value(), expected);
        panel->showTabDropDown(m_window->mapToGlobal(QPoint(600, 20)));
        PopupMenuRoute *menu = panel->openTabMenu();
        QVERIFY(menu);
        QCOMPARE(menu->body()->itemCount(), expected.size());
        // Selecting a hidden tab brings it into view.
        const QString first = expected.first();
        // The menu is closed first and the jump goes through the controller, so this checks the
        // scrolling and the updated key list, not a click on a menu item.
        menu->pop();
        m_controller->jumpToByKey(first);
        QTRY_VERIFY(!m_frame->invisibleTabKeys.value().contains(first));
    }

    // A hidden tab closed from the menu: its close callback removes it, and itself with it, from
    // the list it was found in, and still runs to its end.
    void hiddenTabClosedFromTheMenu()
    {
        QStringList closed;
        // Has to be set before make(), which asks it for a callback for each tab it creates.
        m_closeOf = [this, &closed](const QString &key) -> std::function<void()> {
            return [this, &closed, key] {
                m_controller->remove(m_controller->indexOf(key));
                // The captured key is read again after remove() has dropped the tab that held the
                // callback. This works only if the caller keeps the callback alive while it runs,
                // for example by calling a copy.
                closed << key;
            };
        };
        make(DesktopTabType::remoteScreen, 12, 700);
        WindowActionPanel *panel = m_frame->actionPanel();
        QTRY_COMPARE(strip()->offset(), strip()->maxScroll());
        QTRY_VERIFY(!m_frame->invisibleTabKeys.value().isEmpty());
        const QString hidden = m_frame->invisibleTabKeys.value().first();
        panel->showTabDropDown(m_window->mapToGlobal(QPoint(600, 20)));
        // The route may be deleted when the menu closes, so it is watched through a QPointer, and
        // the last check accepts either a null pointer or a closed route.
        QPointer<PopupMenuRoute> menu = panel->openTabMenu();
        QVERIFY(menu);
        QWidget *item = menu->body()->itemWidget(0);
        QVERIFY(item);
        // The item is expected to hold exactly one direct child, the clickable entry; the count is
        // checked before the first is taken.
        const QList<QWidget *> entries = item->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        QCOMPARE(entries.size(), 1);
        QWidget *entry = entries.first();
        // The click position is derived from the entry's size, so it has to be laid out first. An
        // entry 200 wide and 30 high is clicked at (186, 15).
        QTRY_VERIFY(entry->isVisible() && entry->width() > 30);
        // The entry's close glyph sits at its right end.
        QTest::mouseClick(entry, Qt::LeftButton, {},
                          QPoint(entry->width() - 14, entry->height() / 2));
        // Equality with a one-element list shows that the callback ran once, to its end, and for
        // the right tab.
        QCOMPARE(closed, QStringList{hidden});
        QCOMPARE(m_controller->indexOf(hidden), -1);
        QCOMPARE(m_controller->length(), 11);
        QTRY_VERIFY(!menu || !menu->isOpen());
    }

    void secondaryPressAsksForTheTabMenu_data()
    {
        QTest::addColumn<bool>("secondary");
        QTest::addColumn<int>("entry"); // -1: free space after the tabs
        QTest::addColumn<QStringList>("requested");
        QTest::newRow("secondary press on a tab") << true << 1 << QStringList{"101"};
        QTest::newRow("primary press on a tab") << false << 1 << QStringList{};
        QTest::newRow("secondary press on free space") << true << -1 << QStringList{};
    }

    void secondaryPressAsksForTheTabMenu()
    {
        QFETCH(bool, secondary);
        QFETCH(int, entry);
        QFETCH(QStringList, requested);
        make(DesktopTabType::remoteScreen, 2);
        QSignalSpy spy(strip(), &DesktopTabStrip::tabMenuRequested);
        // The free-space point lies 20 pixels past the last tab's right edge, at its middle
        // height. For a tab, the label centre is shifted by the scroll offset into widget
        // coordinates.
        const QRectF last = strip()->entries().last().rect;
        const QPoint point = entry < 0 ? QPoint(int(last.right()) + 20, int(last.center().y()))
                                       : strip()->entries().at(entry).labelRect.center().toPoint() -
                                             QPoint(int(strip()->offset()), 0);
        // Confirms that the point hits what the row means; -1 stands for no entry. Otherwise a
        // missed tab would look like a request that was not sent.
        QCOMPARE(strip()->entryAt(point), entry);
        QTest::mousePress(strip(), secondary ? Qt::RightButton : Qt::LeftButton, {}, point);
        QStringList keys;
        // Each request carries the tab's key and the global position of the press, which is where
        // a menu can be opened.
        for (const QList<QVariant> &args : spy) {
            keys << args.at(0).toString();
            QCOMPARE(args.at(1).toPoint(), strip()->mapToGlobal(point));
        }
        QCOMPARE(keys, requested);
        // The request is checked before the release, so it has to come from the press alone. The
        // release then leaves no button held down for later tests.
        QTest::mouseRelease(strip(), secondary ? Qt::RightButton : Qt::LeftButton, {}, point);
    }

    // Taps on a window's bar (0) or on another tab bar (1), at times in milliseconds.
    void doubleTapOnTheBar_data()
    {
        QTest::addColumn<bool>("showMaximize");
        QTest::addColumn<QList<qint64>>("taps");
        QTest::addColumn<QList<int>>("bars");
        // The expected state after each tap, not just at the end, so it has as many values as
        // there are taps.
        QTest::addColumn<QList<bool>>("maximized");
        // Start times lie about a million milliseconds apart from row to row, so a tap from one
        // row cannot pair with a tap of the next.
        QTest::newRow("two quick taps maximise") << true << QList<qint64>{1000000, 1000100}
                                                 << QList<int>{0, 0} << QList<bool>{false, true};
        // The second tap pairs with the first and maximises; the third pairs with the second and
        // restores. A completed double tap therefore still counts as the first half of the next.
        QTest::newRow("a triple tap toggles twice")
            << true << QList<qint64>{2000000, 2000100, 2000200} << QList<int>{0, 0, 0}
            << QList<bool>{false, true, false};
        QTest::newRow("slow taps do nothing") << true << QList<qint64>{3000000, 3001000}
                                              << QList<int>{0, 0} << QList<bool>{false, false};
        QTest::newRow("no maximise button: nothing")
            << false << QList<qint64>{4000000, 4000100} << QList<int>{0, 0}
            << QList<bool>{false, false};
        QTest::newRow("a tap on another bar completes no double click")
            << true << QList<qint64>{5000000, 5000100} << QList<int>{1, 0}
            << QList<bool>{false, false};
        // Each bar's taps are counted separately: the taps at 0 and 200 ms on bar 0 form a pair
        // despite the tap at 100 ms on bar 1.
        QTest::newRow("a tap on another bar between two taps leaves them a double click")
            << true << QList<qint64>{6000000, 6000100, 6000200} << QList<int>{0, 1, 0}
            << QList<bool>{false, false, true};
    }

    void doubleTapOnTheBar()
    {
        QFETCH(bool, showMaximize);
        QFETCH(QList<qint64>, taps);
        QFETCH(QList<int>, bars);
        QFETCH(QList<bool>, maximized);
        DesktopTab::Options options;
        options.showMaximize = showMaximize;
        // The options are passed by value, so the move inside make() leaves this local intact for
        // the second frame below.
        make(DesktopTabType::remoteScreen, 2, 900, options);
        // The bar of another window; it toggles a window of its own context, never this one.
        WindowContext otherContext(*m_facility, 4, QStringList());
        otherContext.currentWindowId = 4;
        otherContext.currentWindowType = WindowType::RemoteDesktop;
        lvtest::run(otherContext.platformFFI().init(QStringLiteral("remote")));
        QWidget otherWindow;
        otherContext.attachWindow(&otherWindow);
        // Declared after its parent window and therefore destroyed before it. In the reverse order
        // the window would delete a child that lives on the stack.
        DesktopTab other(
            otherContext,
            std::make_shared<DesktopTabController>(DesktopTabType::remoteScreen, &otherContext),
            options, &otherWindow);
        // The values in the bars column are indexes into this array.
        const std::array<DesktopTab *, 2> frames{m_frame.data(), &other};
        platform::WindowController *window = m_facility->controller(3);
        // The window and the recorded state are both reset, since the context is shared by all
        // rows and a row may end maximised.
        window->unmaximize();
        m_context->stateGlobal().setMaximized(false);
        for (int i = 0; i < taps.size(); ++i) {
            // The tap time is passed in, so a gap of a second needs no real waiting.
            frames.at(bars.at(i))->onBarTap(taps.at(i));
            QTRY_COMPARE(m_context->stateGlobal().isMaximized.value(), maximized.at(i));
        }
        window->unmaximize();
    }
};

// The class with Q_OBJECT is defined in this source file rather than a header, so its generated
// moc code has to be included at the end.
LV_TEST_MAIN(TestDesktopTab)
#include "tst_desktop_tab.moc"
