// Popup menus: where the route places a menu, how wide it is, and how button, divider and
// check-box entries behave in a shown menu, including the session entries through the core.

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/menus/menu_entry_button.h"
#include "desktop/menus/menu_entry_divider.h"
#include "desktop/menus/menu_entry_row.h"
#include "desktop/menus/menu_entry_switch.h"
#include "desktop/menus/popup_menu_item_widget.h"
#include "desktop/menus/popup_menu_route.h"
#include "desktop/toolbar/remote_menu_entry.h"
#include "platform/multi_window.h"
#include "support/coro_test.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QCheckBox>
#include <QLabel>
#include <QTest>

using namespace lv;
using lvtest::run;

namespace {

// The builder captures the text by value, so it can run after the caller's string is gone. The
// label it returns is owned by the parent passed in. Without an onTap argument the item's callback
// is empty.
PopupMenuItem labelItem(const QString &text, std::function<void()> onTap = {})
{
    PopupMenuItem item;
    item.child = [text](PopupMenuScope &, QWidget *parent) -> QWidget * {
        return new QLabel(text, parent);
    };
    item.onTap = std::move(onTap);
    return item;
}

// An option owned elsewhere, which may refuse writes; counts its reads and writes.
struct FakeOption
{
    bool value = false;
    // A refused write still counts in writes and still runs onWrite; only the value stays as it
    // was.
    bool refuse = false;
    int writes = 0;
    // Runs in the middle of a write, before the value changes, so a test can record what else is
    // true at that moment.
    std::function<void()> onWrite;
};

// The pointer is taken by value so that the coroutine frame holds its own share of the option; a
// reference could dangle once the caller's lambda or variable is gone.
QCoro::Task<bool> readOption(std::shared_ptr<FakeOption> option)
{
    co_return option->value;
}

// Refusal raises no error: the task completes normally either way, so a caller learns the outcome
// only by reading the option again.
QCoro::Task<void> writeOption(std::shared_ptr<FakeOption> option, bool value)
{
    ++option->writes;
    if (option->onWrite)
        option->onWrite();
    if (!option->refuse)
        option->value = value;
    co_return;
}

// Both lambdas share ownership of the option with the test, so the entry may read or write it at
// any time in its life, and the test sees the same counters.
std::shared_ptr<MenuEntrySwitch> switchOver(std::shared_ptr<FakeOption> option,
                                            bool dismissOnClicked)
{
    return std::make_shared<MenuEntrySwitch>([option] { return readOption(option); },
                                             [option](bool v) { return writeOption(option, v); },
                                             QStringLiteral("Show Hidden Files"), QMargins(),
                                             dismissOnClicked);
}

MenuConfig tabMenuConfig()
{
    // Only the divider height is set; the other settings, row height among them, keep the defaults
    // of MenuConfig.
    MenuConfig config;
    config.dividerHeight = 3;
    return config;
}

} // namespace

class TestPopupMenu : public QObject
{
    Q_OBJECT

private:
    // The window is made anew for each test, while the core and the context are made once and
    // shared by all of them. A test that counts core calls must therefore reset the core's record
    // first.
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<lvtest::SimBridge> m_core;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_context;

    // Shows the entries in the current window and returns the route found there straight
    // afterwards, without waiting for the event loop. Pass result to keep the future that finishes
    // when the menu closes.
    PopupMenuRoute *open(const MenuEntries &entries, reactive::Future<void> *result = nullptr)
    {
        auto future = showMenu(m_window.get(), buildMenuItems(entries, tabMenuConfig()),
                               QRectF(20, 20, 0, 0));
        if (result)
            *result = future;
        return PopupMenuRoute::openIn(m_window.get());
    }

private slots:
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_context = std::make_unique<WindowContext>(m_facility, 0, QStringList());
        m_context->currentDesktopType = DesktopType::main;
        run(m_context->platformFFI().init(QStringLiteral("main")));
    }

    void cleanupTestCase()
    {
        // Let the replies to the session entries' calls arrive before the end.
        QVERIFY(m_core->sim.settle());
    }

    void init()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(400, 300);
        m_window->show();
        // Mouse clicks and geometry checks need a window that is really on screen, so no test
        // starts before it is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    // Several tests end with their menu still open. Dropping the window here means the next test
    // looks for its route in a fresh one.
    void cleanup() { m_window.reset(); }

    void placement_data()
    {
        QTest::addColumn<QRectF>("anchor");
        QTest::addColumn<QSizeF>("menu");
        QTest::addColumn<QMarginsF>("insets");
        // The direction travels through the table as an int and is cast back to
        // Qt::LayoutDirection in placement().
        QTest::addColumn<int>("direction");
        QTest::addColumn<QList<QRectF>>("subScreens");
        QTest::addColumn<QPointF>("expected");

        const QMarginsF none;
        const auto ltr = int(Qt::LeftToRight);
        const auto rtl = int(Qt::RightToLeft);
        QTest::newRow("opens at the anchor's top left")
            << QRectF(50, 60, 10, 10) << QSizeF(100, 80) << none << ltr << QList<QRectF>{}
            << QPointF(50, 60);
        // The anchor's right edge is 150 + 20 = 170, and a menu 100 wide that ends there starts at
        // 170 - 100 = 70.
        QTest::newRow("right-to-left lines up with the anchor's right")
            << QRectF(150, 60, 20, 10) << QSizeF(100, 80) << none << rtl << QList<QRectF>{}
            << QPointF(70, 60);
        // At x = 360 the menu would end at 460 in a window 400 wide, so it moves left to 400 - 100
        // = 300.
        QTest::newRow("near the right edge touches it, no extra margin")
            << QRectF(360, 60, 0, 0) << QSizeF(100, 80) << none << ltr << QList<QRectF>{}
            << QPointF(300, 60);
        // The right inset narrows the usable width to 400 - 12 = 388, which gives 388 - 100 = 288.
        QTest::newRow("near the right edge stops at the inset only")
            << QRectF(360, 60, 0, 0) << QSizeF(100, 80) << QMarginsF(0, 0, 12, 0) << ltr
            << QList<QRectF>{} << QPointF(288, 60);
        QTest::newRow("left of the left inset")
            << QRectF(-30, 60, 10, 10) << QSizeF(100, 80) << QMarginsF(5, 0, 0, 0) << ltr
            << QList<QRectF>{} << QPointF(5, 60);
        QTest::newRow("above the top inset")
            << QRectF(50, 2, 10, 10) << QSizeF(100, 80) << QMarginsF(0, 24, 0, 0) << ltr
            << QList<QRectF>{} << QPointF(50, 24);
        // The usable height ends at 300 - 10 = 290, so a menu 80 high starts at 290 - 80 = 210.
        QTest::newRow("past the bottom moves up to the bottom inset")
            << QRectF(50, 280, 0, 0) << QSizeF(100, 80) << QMarginsF(0, 0, 0, 10) << ltr
            << QList<QRectF>{} << QPointF(50, 210);
        // The anchor lies in the second sub-screen, which spans 205 to 400. The menu would cover
        // 260 to 360, which fits, so it is not moved.
        QTest::newRow("kept in the sub-screen nearest the anchor")
            << QRectF(260, 60, 0, 0) << QSizeF(100, 80) << none << ltr
            << QList<QRectF>{QRectF(0, 0, 195, 300), QRectF(205, 0, 195, 300)} << QPointF(260, 60);
        // The anchor is in the first sub-screen, which ends at 195. The menu would fit the whole
        // window at x = 150, but here it must move to 195 - 100 = 95.
        QTest::newRow("sub-screen's own right edge")
            << QRectF(150, 60, 0, 0) << QSizeF(100, 80) << none << ltr
            << QList<QRectF>{QRectF(0, 0, 195, 300), QRectF(205, 0, 195, 300)} << QPointF(95, 60);
    }

    void placement()
    {
        QFETCH(QRectF, anchor);
        QFETCH(QSizeF, menu);
        QFETCH(QMarginsF, insets);
        QFETCH(int, direction);
        QFETCH(QList<QRectF>, subScreens);
        QFETCH(QPointF, expected);
        QCOMPARE(placePopupMenu(anchor, menu, QSizeF(400, 300), insets,
                                Qt::LayoutDirection(direction), subScreens),
                 expected);
    }

    void shownMenuStaysInTheWindowAndIsAsWideAsItsWidestItem()
    {
        QList<PopupMenuItem> items{labelItem(QStringLiteral("Copy")),
                                   labelItem(QStringLiteral("Paste all")),
                                   PopupMenuItem::divider(3)};
        // The anchor is 10 pixels from the right edge of a window 400 wide, so the menu has to be
        // moved left to fit, whatever width the font gives it.
        auto future = showMenu(m_window.get(), items, QRectF(390, 10, 0, 0));
        auto *route = PopupMenuRoute::openIn(m_window.get());
        QVERIFY(route);
        PopupMenu *body = route->body();
        // The expected width comes from the items' own size hints rather than a fixed number,
        // since text widths depend on the font.
        int widest = 0;
        for (int i = 0; i < body->itemCount(); ++i)
            widest = std::max(widest, body->itemWidget(i)->sizeHint().width());
        QCOMPARE(body->width(), widest);
        QVERIFY(widest < 150); // short items make a narrow menu
        // QRect::right() is x + width - 1, so 1 is added to get the true edge.
        QCOMPARE(body->geometry().right() + 1, m_window->width());
        QCOMPARE(body->y(), 10);
        QTRY_COMPARE(body->itemSizes().at(1).width(), widest);
        // Popping the route from code must finish the future too, just as a tap or a dismissal
        // does.
        route->pop();
        QTRY_VERIFY(future.isFinished());
    }

    void itemTapRunsOnTapThenCloses()
    {
        QStringList order;
        reactive::Future<void> future;
        auto items = QList<PopupMenuItem>{labelItem(QStringLiteral("Rename"), [&] {
            order << QStringLiteral("tap");
            // The menu is still open while the item's own action runs.
            if (PopupMenuRoute::openIn(m_window.get()))
                order << QStringLiteral("open");
        })};
        future = showMenu(m_window.get(), items, QRectF(10, 10, 0, 0));
        auto *route = PopupMenuRoute::openIn(m_window.get());
        QTest::mouseClick(route->body()->itemWidget(0), Qt::LeftButton);
        // Checked without a retry: the action must have run by the time the click returns. The
        // closing may come later, so the checks below wait for it.
        QCOMPARE(order, (QStringList{QStringLiteral("tap"), QStringLiteral("open")}));
        QTRY_VERIFY(future.isFinished());
        QVERIFY(!future.hasError());
        QTRY_VERIFY(!PopupMenuRoute::openIn(m_window.get()));
    }

    void dismissals_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("press outside the menu") << false;
        QTest::newRow("escape key") << true;
    }

    void dismissals()
    {
        QFETCH(bool, escape);
        int taps = 0;
        auto future = showMenu(m_window.get(), {labelItem(QStringLiteral("Item"), [&] { ++taps; })},
                               QRectF(10, 10, 0, 0));
        auto *route = PopupMenuRoute::openIn(m_window.get());
        if (escape)
            QTest::keyClick(route, Qt::Key_Escape);
        else
            QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(390, 290));
        QTRY_VERIFY(future.isFinished());
        // Checked only after the future has finished, so a tap run as part of the closing would be
        // counted as well.
        QCOMPARE(taps, 0);
    }

    void buttonEntry_data()
    {
        QTest::addColumn<bool>("dismissOnClicked");
        QTest::addColumn<bool>("stillOpen");
        QTest::newRow("stays open") << false << true;
        QTest::newRow("closes, then dismiss callback, then proc") << true << false;
    }

    void buttonEntry()
    {
        QFETCH(bool, dismissOnClicked);
        QFETCH(bool, stillOpen);
        QStringList order;
        auto entry = std::make_shared<MenuEntryButton>(
            menuEntryText(QStringLiteral("Reconnect")),
            [&] {
                // Records whether the menu was still open when the action ran. When the entry
                // dismisses, the route must already be gone from the window, so plain "proc" is
                // expected.
                order << (PopupMenuRoute::openIn(m_window.get()) ? QStringLiteral("proc open")
                                                                 : QStringLiteral("proc"));
            },
            QMargins(8, 0, 5, 0), dismissOnClicked, [&] { order << QStringLiteral("dismissed"); });
        auto *route = open({entry});
        auto *row = route->body()->itemWidget(0)->findChild<MenuEntryRow *>();
        QVERIFY(row);
        QCOMPARE(row->height(), 20);
        QTest::mouseClick(row, Qt::LeftButton);
        if (dismissOnClicked)
            QCOMPARE(order, (QStringList{QStringLiteral("dismissed"), QStringLiteral("proc")}));
        else
            QCOMPARE(order, QStringList{QStringLiteral("proc open")});
        QCOMPARE(route->isOpen(), stillOpen);
    }

    void disabledButtonGoesGreyAndIgnoresPresses()
    {
        int presses = 0;
        auto enabled = std::make_shared<reactive::Rx<bool>>(true);
        auto entry = std::make_shared<MenuEntryButton>(
            menuEntryText(QStringLiteral("Lock")), [&] { ++presses; }, QMargins(), true,
            std::function<void()>(), enabled);
        auto *route = open({entry, std::make_shared<MenuEntryDivider>()});
        auto *row = route->body()->itemWidget(0)->findChild<MenuEntryRow *>();
        // The label is looked up again on each use, because a change of the enabled state may
        // replace it and leave an old pointer dangling.
        auto label = [&] {
            return row->findChild<QLabel *>();
        };
        // The colour is copied before the entry is disabled, so the later comparison proves that
        // grey is a change and not the normal look.
        const QColor enabledColour = label()->palette().color(QPalette::WindowText);

        enabled->set(false);
        // Waits until the row holds exactly one label; while an old and a new one coexist,
        // findChild could return the wrong one.
        QTRY_COMPARE(row->findChildren<QLabel *>().size(), 1);
        QCOMPARE(label()->palette().color(QPalette::WindowText), QColor(Qt::gray));
        QVERIFY(enabledColour != QColor(Qt::gray));
        QTest::mouseClick(row, Qt::LeftButton);
        QCOMPARE(presses, 0);
        QVERIFY(route->isOpen()); // the press neither ran nor fell through to the item

        enabled->set(true);
        // The row follows the enabled value with a possible delay, so a click sent before this
        // wait could still be ignored.
        QTRY_VERIFY(row->isPressable());
        QTest::mouseClick(row, Qt::LeftButton);
        QCOMPARE(presses, 1);
        QCOMPARE(route->body()->itemWidget(1)->height(), 3); // the tab menu's divider height
    }

    void switchEntry_data()
    {
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<bool>("clickBox");
        QTest::addColumn<bool>("shown");
        QTest::newRow("row press writes the opposite") << false << false << true;
        QTest::newRow("box change writes the new value") << false << true << true;
        // The option starts false and refuses true, so after the press the entry and its box must
        // both be back at false.
        QTest::newRow("refused write shows the owner's value") << true << false << false;
    }

    void switchEntry()
    {
        QFETCH(bool, refuse);
        QFETCH(bool, clickBox);
        QFETCH(bool, shown);
        auto option = std::make_shared<FakeOption>();
        option->refuse = refuse;
        auto entry = switchOver(option, false);
        auto *route = open({entry});
        auto *box = route->body()->itemWidget(0)->findChild<QCheckBox *>();
        QVERIFY(box);
        QVERIFY(!box->isChecked());
        if (clickBox)
            QTest::mouseClick(box, Qt::LeftButton);
        else
            QTest::mouseClick(box->parentWidget(), Qt::LeftButton, {}, QPoint(2, 10));
        // The write is awaited first. In the refused case the expected value is false, which is
        // also the starting value, so the next check alone could pass before anything had
        // happened.
        QTRY_COMPARE(option->writes, 1);
        QTRY_COMPARE(entry->curOption().value(), shown);
        QCOMPARE(box->isChecked(), shown);
        QVERIFY(route->isOpen());
    }

    void switchWithDismissClosesBeforeWriting()
    {
        auto option = std::make_shared<FakeOption>();
        // An empty optional means that no write has happened yet, which a plain bool could not
        // tell from a write made after closing.
        std::optional<bool> openWhileWriting;
        option->onWrite = [&] {
            openWhileWriting = bool(PopupMenuRoute::openIn(m_window.get()));
        };
        auto entry = switchOver(option, true);
        bool dismissed = false;
        // The helper takes no dismiss callback, so it is set on the entry before the menu is
        // built.
        entry->dismissCallback = [&] {
            dismissed = true;
        };
        auto *route = open({entry});
        QTest::mouseClick(route->body()->itemWidget(0)->findChild<MenuEntryRow *>(),
                          Qt::LeftButton);
        QTRY_VERIFY(openWhileWriting.has_value());
        QCOMPARE(*openWhileWriting, false);
        QVERIFY(dismissed);
        // The entry must take up the written value even though its menu has closed; the test's own
        // pointer keeps it alive.
        QTRY_VERIFY(entry->curOption().value());
    }

    void switchReadsItsValueAndIgnoresAnEmptyWrite()
    {
        auto option = std::make_shared<FakeOption>();
        option->value = true;
        auto entry = switchOver(option, false);
        // No menu is opened here: the entry reads its option by itself. The read is asynchronous,
        // hence the wait.
        QTRY_VERIFY(entry->curOption().value());
        // The task is run to its end, so a write count of 0 means that the empty value was
        // dropped, not that a write is still pending.
        run(entry->setOption(std::nullopt));
        QCOMPARE(option->writes, 0);
        QVERIFY(entry->curOption().value());
    }

    void sessionEntriesReachTheCore_data()
    {
        QTest::addColumn<bool>("lock");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("text");
        QTest::newRow("lock") << true << "session_lock_screen"
                              << "Insert Lock";
        QTest::newRow("ctrl alt del") << false << "session_ctrl_alt_del"
                                      << "Insert Ctrl + Alt + Del";
    }

    void sessionEntriesReachTheCore()
    {
        QFETCH(bool, lock);
        QFETCH(QString, operation);
        QFETCH(QString, text);
        auto &core = *m_core;
        auto &context = *m_context;
        // The core is shared by the whole class, so its record is cleared here; otherwise calls
        // from earlier tests could upset the count of 1 below.
        core.sim.reset();

        const QUuid session = QUuid::createUuid();
        int dismissals = 0;
        auto dismiss = [&] {
            ++dismissals;
        };
        auto entry = lock ? RemoteMenuEntry::insertLock(context, session, dismiss)
                          : RemoteMenuEntry::insertCtrlAltDel(context, session, dismiss);
        QVERIFY(entry->dismissOnClicked);
        auto *route = open({entry});
        auto *row = route->body()->itemWidget(0)->findChild<MenuEntryRow *>();
        QCOMPARE(row->findChild<QLabel *>()->text(), text);
        QTest::mouseClick(row, Qt::LeftButton);
        // The dismiss callback must have run once when the click returns, whereas the call to the
        // core may arrive later and is waited for.
        QCOMPARE(dismissals, 1);
        const QByteArray op = operation.toLatin1();
        // The operation name is kept in a local byte array so that the pointers from constData()
        // stay valid through the retries.
        QTRY_COMPARE(core.sim.allCalls(op.constData()).size(), 1);
        // The first argument must be the session id without braces; QUuid::toString() would add
        // them by default.
        QCOMPARE(core.sim.lastCall(op.constData()).at(0).toString(),
                 session.toString(QUuid::WithoutBraces));
        QVERIFY(!route->isOpen());
    }
};

LV_TEST_MAIN(TestPopupMenu)
#include "tst_popup_menu.moc"
