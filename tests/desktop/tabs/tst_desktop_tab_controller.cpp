// The tab controller's rules: adding, selecting, removing, closing by key and clearing, the
// callbacks each runs, the delayed page jump, and the build kinds that select on add.

#include "context/native_model.h"
#include "context/tab_closer.h"
#include "context/window_context.h"
#include "desktop/tabs/desktop_tab_controller.h"
#include "platform/multi_window.h"
#include "reactive/registry.h"
#include "support/coro_test.h"
#include "support/log_capture.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>

using namespace lv;

namespace {

// The key doubles as the label. The page defaults to null, so most cases here exercise list order,
// selection and callbacks without building a widget. A page that is passed in becomes the
// controller's to delete, which is why tests watch it through a QPointer.
TabInfo tab(const QString &key, QWidget *page = nullptr)
{
    TabInfo info;
    info.key = key;
    info.label = key;
    info.page = page;
    return info;
}

} // namespace

class TestDesktopTabController : public QObject
{
    Q_OBJECT

    std::unique_ptr<lvtest::SimBridge> m_core;
    // Points into the library that m_core loads, so it is usable only between the lookup in
    // initTestCase and the end of m_core.
    int (*m_configure)(const char *) = nullptr;
    platform::MultiWindow m_facility;
    // Built over m_facility by reference, hence declared after it: members are destroyed in
    // reverse order, so the facility outlives the context.
    std::unique_ptr<WindowContext> m_context;

    // Callbacks as the controller ran them, in order.
    QStringList m_events;

    // Builds a controller with one pageless tab per key and the given index selected. The index is
    // passed on unchecked, so a case can start with a selection that matches no tab, as
    // closeByWithoutKey does with 5 over two tabs. A context is needed only where the build kind
    // matters.
    std::unique_ptr<DesktopTabController> make(const QStringList &keys, int selected,
                                               WindowContext *context = nullptr)
    {
        auto controller =
            std::make_unique<DesktopTabController>(DesktopTabType::remoteScreen, context);
        for (const QString &key : keys)
            controller->add(tab(key));
        controller->jumpTo(selected, false);
        // Both callbacks are attached after the adds and the first jump, so m_events starts empty
        // whatever the setup selected. They capture this, so the controller must not outlive the
        // test object.
        controller->onSelected = [this](const QString &key) {
            m_events << "selected " + key;
        };
        controller->onRemoved = [this](int index, const QString &key) {
            m_events << QStringLiteral("removed %1 %2").arg(index).arg(key);
        };
        return controller;
    }

    QStringList keys(const DesktopTabController &controller)
    {
        QStringList list;
        for (const TabInfo &t : controller.tabs())
            list << t.key;
        return list;
    }

    // A failed QCOMPARE returns from this helper only. The test is marked as failed, but the
    // caller carries on with the old configuration.
    void configure(const char *json) { QCOMPARE(m_configure(json), 0); }

private slots:
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_configure =
            reinterpret_cast<int (*)(const char *)>(m_core->lib.lookup("lvsim_configure"));
        QVERIFY(m_configure);
        m_context = std::make_unique<WindowContext>(m_facility, 0, QStringList());
        lvtest::run(m_context->platformFFI().init(QStringLiteral("main")));
    }

    // Runs before each test function and each data row. The build traits live in the shared core
    // and the tests that switch one on do not switch it off again, so both are put back here.
    void init()
    {
        m_events.clear();
        configure(R"({"traits": {"incoming_only": false, "outgoing_only": false}})");
    }

    // Ends the context while the core and the facility it was built on still exist.
    void cleanupTestCase() { m_context.reset(); }

    // Each row lists the callbacks in order: first the tab that stays or becomes selected, then
    // the removal with the index the tab had. The "selected" callback comes even when the
    // selection stays on the same tab. The expected index counts in the shortened list.
    void remove_data()
    {
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<QString>("removed");
        QTest::addColumn<int>("selectedBefore");
        QTest::addColumn<int>("selectedAfter");
        QTest::addColumn<QStringList>("events");

        const QStringList three{"A", "B", "C"};
        const QStringList four{"A", "B", "C", "D"};
        QTest::newRow("last while selected selects the one before")
            << three << "C" << 2 << 1 << QStringList{"selected B", "removed 2 C"};
        QTest::newRow("last while the middle is selected keeps the middle")
            << three << "C" << 1 << 1 << QStringList{"selected B", "removed 2 C"};
        QTest::newRow("last while the first is selected keeps the first")
            << three << "C" << 0 << 0 << QStringList{"selected A", "removed 2 C"};
        // C stays selected, but its index drops from 2 to 1 because A left a place before it.
        QTest::newRow("first while the last is selected keeps the last")
            << three << "A" << 2 << 1 << QStringList{"selected C", "removed 0 A"};
        // Removing B at index 1 would leave C at that index. The expected selection is 0 instead,
        // so keeping the old index after a removal in the middle would fail this row.
        QTest::newRow("middle while selected selects the first, not its successor")
            << three << "B" << 1 << 0 << QStringList{"selected A", "removed 1 B"};
        // The index stays 0 while the tab behind it changes: B moves from 1 to 0, and the callback
        // names B.
        QTest::newRow("first while selected selects the new first")
            << three << "A" << 0 << 0 << QStringList{"selected B", "removed 0 A"};
        QTest::newRow("first while the middle is selected keeps the middle")
            << three << "A" << 1 << 0 << QStringList{"selected B", "removed 0 A"};
        QTest::newRow("right of the selected middle keeps the middle")
            << four << "C" << 1 << 1 << QStringList{"selected B", "removed 2 C"};
        QTest::newRow("right of the selected first keeps the first")
            << four << "B" << 0 << 0 << QStringList{"selected A", "removed 1 B"};
        // The mirror of the two rows above: a removal to the left shifts the selected C from 2 to
        // 1, where a removal to the right leaves the index alone.
        QTest::newRow("left of the selected third keeps the third")
            << four << "B" << 2 << 1 << QStringList{"selected C", "removed 1 B"};
        QTest::newRow("last while the third is selected keeps the third")
            << four << "D" << 2 << 2 << QStringList{"selected C", "removed 3 D"};
        // With no match there is neither callback nor notification, and the list keeps its length.
        // The test body recognises this row by the key "X", so the key must not be used for a tab
        // that exists.
        QTest::newRow("unknown key does nothing") << three << "X" << 1 << 1 << QStringList{};
    }

    void remove()
    {
        QFETCH(QStringList, tabs);
        QFETCH(QString, removed);
        QFETCH(int, selectedBefore);
        QFETCH(int, selectedAfter);
        QFETCH(QStringList, events);
        auto controller = make(tabs, selectedBefore);
        // Attached after make(), so it counts only the state changes that closeBy causes.
        QSignalSpy notified(&controller->state, &reactive::RxBase::changed);
        controller->closeBy(removed);
        QCOMPARE(controller->selected(), selectedAfter);
        QCOMPARE(m_events, events);
        QCOMPARE(controller->length(), removed == "X" ? tabs.size() : tabs.size() - 1);
        // The state notifies exactly in the rows where callbacks ran. A removal may notify more
        // than once, so only emptiness is compared.
        QCOMPARE(notified.isEmpty(), events.isEmpty());
        // The strip's item count has to follow a removal, unlike after clear(), which leaves it as
        // it was.
        QCOMPARE(controller->state.value().scrollController.itemCount, controller->length());
    }

    // With no tab left to select, only the removal is reported. The selected index still reads 0,
    // so it does not prove that a tab exists.
    void removingTheOnlyTab()
    {
        auto controller = make({"A"}, 0);
        controller->remove(0);
        QVERIFY(controller->tabs().isEmpty());
        QCOMPARE(controller->selected(), 0);
        QCOMPARE(m_events, QStringList{"removed 0 A"});
    }

    void removeOutOfRange_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("below zero") << -1;
        // Three tabs have indexes 0 to 2, so 3 is the first invalid one.
        QTest::newRow("past the last") << 3;
    }

    void removeOutOfRange()
    {
        QFETCH(int, index);
        auto controller = make({"A", "B", "C"}, 1);
        controller->remove(index);
        QCOMPARE(keys(*controller), (QStringList{"A", "B", "C"}));
        QCOMPARE(controller->selected(), 1);
        QVERIFY(m_events.isEmpty());
    }

    void closeByWithoutKey_data()
    {
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("closes the selected tab") << QStringList{"A", "B"} << 1 << QStringList{"A"};
        QTest::newRow("empty controller: nothing") << QStringList{} << 0 << QStringList{};
        // make() stores 5 through jumpTo, which accepts an index past the end. Closing "the
        // selected tab" then finds none and must leave both tabs alone.
        QTest::newRow("selection past the list: nothing")
            << QStringList{"A", "B"} << 5 << QStringList{"A", "B"};
    }

    void closeByWithoutKey()
    {
        QFETCH(QStringList, tabs);
        QFETCH(int, selected);
        QFETCH(QStringList, left);
        auto controller = make(tabs, selected);
        // Reached the way closeConnection reaches it: through the window's TabCloser.
        TabCloser &closer = *controller;
        // An empty key means the selected tab.
        closer.closeBy(std::nullopt);
        QCOMPARE(keys(*controller), left);
    }

    // Keys are unique: a second add with the same key acts as a selection, and the tab keeps its
    // first page. The page offered with the second add is deleted, so a caller must not use it
    // afterwards.
    void addingAnExistingKeySelectsItAndDropsTheNewPage()
    {
        auto controller = make({"A", "B"}, 0);
        QPointer<QWidget> first = new QWidget;
        QPointer<QWidget> dropped = new QWidget;
        controller->add(tab("C", first));
        m_events.clear();
        // Moves the selection away from C, so that index 2 below can only come from the second
        // add. The jump itself records "selected A", which is cleared before the part under test.
        controller->jumpTo(0);
        m_events.clear();
        controller->add(tab("C", dropped));
        QCOMPARE(keys(*controller), (QStringList{"A", "B", "C"}));
        QCOMPARE(controller->selected(), 2);
        QCOMPARE(controller->widget("C"), first.data());
        QVERIFY(m_events.isEmpty()); // no selection callback on add in a normal build
        // The deletion comes through the event loop, not inside add(), so the test has to wait for
        // it.
        QTRY_VERIFY(!dropped);
        QVERIFY(first);
    }

    void selectionCallbackOnAdd_data()
    {
        QTest::addColumn<QByteArray>("traits");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("normal build: none")
            << QByteArray(R"({"traits": {"incoming_only": false}})") << QStringList{};
        QTest::newRow("incoming-only build: the added key")
            << QByteArray(R"({"traits": {"incoming_only": true}})")
            << QStringList{"selected N", "selected A"};
        QTest::newRow("outgoing-only build: the added key")
            << QByteArray(R"({"traits": {"outgoing_only": true}})")
            << QStringList{"selected N", "selected A"};
    }

    // make() adds A before the callbacks exist, so the first recorded event belongs to N. Adding A
    // again must report it although no tab is created, and brings the selection back from 1 to 0.
    void selectionCallbackOnAdd()
    {
        QFETCH(QByteArray, traits);
        QFETCH(QStringList, events);
        configure(traits.constData());
        auto controller = make({"A"}, 0, m_context.get());
        controller->add(tab("N"));
        controller->add(tab("A")); // exists: selected again
        QCOMPARE(m_events, events);
        QCOMPARE(controller->selected(), 0);
    }

    // A throwing callback must not undo or abort an add: the tab stays and the error is logged
    // once. The incoming-only build is set because a normal build runs no selection callback on
    // add, so nothing would throw.
    void failingSelectionOnAddIsLoggedAndTheTabStays()
    {
        configure(R"({"traits": {"incoming_only": true}})");
        lvtest::LogCapture log("lumivane.tabs");
        DesktopTabController controller(DesktopTabType::remoteScreen, m_context.get());
        controller.onSelected = [](const QString &) {
            throw std::runtime_error("boom");
        };
        controller.add(tab("A"));
        QCOMPARE(keys(controller), QStringList{"A"});
        QCOMPARE(log.linesStartingWith("Failed to jumpTo: boom").size(), 1);
        // Elsewhere the failure reaches the caller.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, controller.jumpToByKey("A"));
    }

    void jumpTo_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QStringList>("events");
        // A negative index is the refused case: the selection stays at 1, where make() put it.
        QTest::newRow("below zero: false, unchanged") << -1 << false << 1 << QStringList{};
        // An index past the three tabs is kept as given and counts as success, but there is no tab
        // to report. Code that reads selected() must therefore check it against the list.
        QTest::newRow("past the last: stored, no callback") << 7 << true << 7 << QStringList{};
        QTest::newRow("a tab: selected with callback")
            << 2 << true << 2 << QStringList{"selected C"};
    }

    void jumpTo()
    {
        QFETCH(int, index);
        QFETCH(bool, result);
        QFETCH(int, selected);
        QFETCH(QStringList, events);
        auto controller = make({"A", "B", "C"}, 1);
        QCOMPARE(controller->jumpTo(index), result);
        QCOMPARE(controller->selected(), selected);
        QCOMPARE(m_events, events);
    }

    void jumpToByKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("selected");
        QTest::newRow("known key") << "C" << true << 2;
        QTest::newRow("unknown key leaves the selection") << "X" << false << 1;
    }

    void jumpToByKey()
    {
        QFETCH(QString, key);
        QFETCH(bool, found);
        QFETCH(int, selected);
        auto controller = make({"A", "B", "C"}, 1);
        QCOMPARE(controller->jumpToByKey(key), found);
        QCOMPARE(controller->selected(), selected);
    }

    void jumpToByKeyAndDisplay_data()
    {
        QTest::addColumn<int>("display");
        QTest::addColumn<bool>("isCamera");
        QTest::addColumn<bool>("found");
        QTest::newRow("display shown by the session") << 1 << false << true;
        QTest::newRow("display not shown") << 2 << false << false;
        // Display 1 is the one B shows in the first row. Asked as a camera page, B has no display
        // at all, so the same number no longer matches.
        QTest::newRow("camera pages are asked as cameras") << 1 << true << false;
    }

    void jumpToByKeyAndDisplay()
    {
        QFETCH(int, display);
        QFETCH(bool, isCamera);
        QFETCH(bool, found);
        auto controller = make({"A", "B"}, 0);
        QStringList asked;
        // Stands in for the sessions: B shows display 1 and other tabs display 0. It also records
        // which tabs were asked.
        controller->displayOf = [&asked](const TabInfo &t, bool camera) -> std::optional<int> {
            asked << t.key;
            if (camera)
                return std::nullopt; // no camera page: no session
            return t.key == "B" ? 1 : 0;
        };
        QCOMPARE(controller->jumpToByKeyAndDisplay("B", display, isCamera), found);
        QCOMPARE(controller->selected(), found ? 1 : 0);
        // Only the tab with the given key is asked, whether or not its display matches. A mismatch
        // leaves the selection at 0 and runs no callback.
        QCOMPARE(asked, QStringList{"B"});
        QCOMPARE(m_events, found ? QStringList{"selected B"} : QStringList{});
    }

    void clearRunsNoCallbacks()
    {
        auto controller = make({"A", "B"}, 1);
        QPointer<QWidget> page = new QWidget;
        controller->add(tab("C", page));
        m_events.clear();
        QSignalSpy notified(&controller->state, &reactive::RxBase::changed);
        controller->clear();
        QVERIFY(controller->tabs().isEmpty());
        // The whole list goes in one notification, not one per tab.
        QCOMPARE(notified.size(), 1);
        QVERIFY(m_events.isEmpty());
        // clear() empties the list without touching the selection or the strip's count: C was the
        // third tab, so 2 and 3 remain. Neither value may be used as an index or a length after a
        // clear.
        QCOMPARE(controller->selected(), 2);
        QCOMPARE(controller->state.value().scrollController.itemCount, 3);
        QTRY_VERIFY(!page);
    }

    void removedTabsPageIsDeleted()
    {
        auto controller = make({}, 0);
        QPointer<QWidget> a = new QWidget;
        QPointer<QWidget> b = new QWidget;
        controller->add(tab("A", a));
        controller->add(tab("B", b));
        controller->closeBy(QStringLiteral("A"));
        QTRY_VERIFY(!a);
        QVERIFY(b);
        QCOMPARE(controller->widget("B"), b.data());
        // Looking up the page of a closed key gives null, not the deleted widget.
        QCOMPARE(controller->widget("A"), nullptr);
    }

    void pageFollowsTheSelectionLater()
    {
        auto controller = make({"A", "B", "C"}, 0);
        QList<int> pages;
        QList<int> broughtIntoView;
        // The hooks are set after make() has already made four selections. They still receive
        // those jumps, because a jump is delivered later through the event loop and uses the hook
        // it finds then.
        controller->state.modify([&](DesktopTabState &s) {
            s.pageController.jumpToPage = [&pages](int i) {
                pages << i;
            };
            s.scrollController.bringIntoView = [&broughtIntoView](int i) {
                broughtIntoView << i;
            };
        });
        controller->jumpTo(2);
        controller->jumpTo(1);
        controller->jumpTo(9);    // past the list: the page jumps, the strip does not scroll
        QVERIFY(pages.isEmpty()); // not at once
        // Every selection jumps in call order, the adds and the first selection included.
        QTRY_COMPARE(pages, (QList<int>{0, 1, 2, 0, 2, 1, 9}));
        // The adds give 0, 1, 2, make()'s own jump gives 0, and the three calls give 2, 1, 9. The
        // 9 is missing here because the strip has no such tab to show.
        QCOMPARE(broughtIntoView, (QList<int>{0, 1, 2, 0, 2, 1}));
    }

    void registeredForTheWindow()
    {
        WindowContext context(m_facility, 0, {});
        auto controller = std::make_shared<DesktopTabController>(DesktopTabType::main);
        DesktopTabController::registerIn(context, controller);
        QCOMPARE(context.registry().find<DesktopTabController>().get(), controller.get());
        // The same object has to be found under its base type as well. The cast makes both sides
        // TabCloser pointers, since a base part may lie at another address than the whole object.
        QCOMPARE(context.registry().find<TabCloser>().get(),
                 static_cast<TabCloser *>(controller.get()));
    }
};

LV_TEST_MAIN(TestDesktopTabController)
#include "tst_desktop_tab_controller.moc"
