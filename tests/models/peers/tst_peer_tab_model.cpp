// The peer tabs' state read from the core's options: which tabs show, in which order, and the
// current one, each bad value keeping its default.

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/peers/peer_tab_model.h"
#include "platform/multi_window.h"
#include "support/coro_test.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QTest>

using namespace lv;

// Each row stores three option texts in the core, then builds a new PeerTabModel, which reads them
// as it is constructed. A model made before the options are written would not show the row's
// values.
class TestPeerTabModel : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<lvtest::SimBridge> m_core;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_window;

    // Goes through the window's own bridge, the one the model reads from, so what a test writes
    // here is what the model sees.
    bridge::LumivaneImpl &core() { return m_window->platformFFI().ffiBind(); }

private slots:
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_window = std::make_unique<WindowContext>(m_facility, 0, QStringList());
        lvtest::run(m_window->platformFFI().init(QStringLiteral("main")));
    }

    // Runs before each data row as well, so every row starts from a reset simulated core.
    void init() { m_core->sim.reset(); }

    // Releases the window while the simulated core it works with still exists.
    void cleanupTestCase() { m_window.reset(); }

    void peerTabs_data()
    {
        QTest::addColumn<QString>("visible");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("index");
        QTest::addColumn<QList<bool>>("visibleTabs");
        QTest::addColumn<QList<int>>("tabOrder");
        QTest::addColumn<int>("current");
        // There are five tabs. These two lists are the defaults that a rejected option falls back
        // to.
        const QList<bool> allShown{true, true, true, true, true};
        const QList<int> natural{0, 1, 2, 3, 4};
        QTest::newRow("defaults") << ""
                                  << ""
                                  << "" << allShown << natural << 0;
        // Bad entries are replaced one by one: the text in third place becomes true, while the
        // valid false in second place is kept.
        QTest::newRow("a text among the bools keeps its default")
            << R"([true, false, "x", true, true])"
            << ""
            << "" << QList<bool>{true, false, true, true, true} << natural << 0;
        QTest::newRow("reversed order taken") << ""
                                              << "[4, 3, 2, 1, 0]"
                                              << "" << allShown << QList<int>{4, 3, 2, 1, 0} << 0;
        // An order is taken whole or not at all. It must hold each of 0 to 4 once, so the double 3
        // brings back the natural order.
        QTest::newRow("a repeated index is ignored") << ""
                                                     << "[0, 1, 2, 3, 3]"
                                                     << "" << allShown << natural << 0;
        QTest::newRow("four indices are ignored") << ""
                                                  << "[0, 1, 2, 3]"
                                                  << "" << allShown << natural << 0;
        // One text among the numbers is enough to reject the order, without an error reaching the
        // caller.
        QTest::newRow("texts cannot be compared") << ""
                                                  << R"(["a", 1, 2, 3, 4])"
                                                  << "" << allShown << natural << 0;
        // With five tabs, 7 is no valid index and the current tab falls back to 0.
        QTest::newRow("index out of range") << ""
                                            << ""
                                            << "7" << allShown << natural << 0;
        // An index in range is kept even though no tab is enabled, which the test confirms by the
        // empty visibleEnabledOrderedIndexs().
        QTest::newRow("index 2 stays, no tab being enabled") << ""
                                                             << ""
                                                             << "2" << allShown << natural << 2;
        // All three options are unreadable at once, and none of them may disturb the defaults of
        // the others.
        QTest::newRow("not JSON keeps the defaults") << "[true,"
                                                     << "{"
                                                     << "x" << allShown << natural << 0;
    }
    void peerTabs()
    {
        QFETCH(QString, visible);
        QFETCH(QString, order);
        QFETCH(QString, index);
        QFETCH(QList<bool>, visibleTabs);
        QFETCH(QList<int>, tabOrder);
        QFETCH(int, current);
        // Each write is awaited, so the three values are stored before the model below reads them.
        lvtest::await(core().setLocalVellumOption(QStringLiteral("peer-tab-visible"), visible));
        lvtest::await(core().setLocalVellumOption(QStringLiteral("peer-tab-order"), order));
        lvtest::await(core().setLocalVellumOption(QStringLiteral("peer-tab-index"), index));
        PeerTabModel model(m_window->platformFFI());
        // Copied into a QList so that QCOMPARE gets the same type on both sides.
        QCOMPARE(QList<bool>(model.visibleTabs().begin(), model.visibleTabs().end()), visibleTabs);
        QCOMPARE(QList<int>(model.tabOrder().begin(), model.tabOrder().end()), tabOrder);
        QCOMPARE(model.currentTabIndex(), current);
        QVERIFY(model.visibleEnabledOrderedIndexs().isEmpty());

        // Nothing selects several peers, so the Shift key is kept without a word.
        int notified = 0;
        // Connected only now, so the count covers just the two Shift changes and not the
        // construction.
        connect(&model, &PeerTabModel::changed, this, [&] { ++notified; });
        model.setShiftDown(true);
        QVERIFY(model.shiftHeld());
        model.setShiftDown(false);
        QVERIFY(!model.shiftHeld());
        QCOMPARE(notified, 0);
    }
};

LV_TEST_MAIN(TestPeerTabModel)
#include "tst_peer_tab_model.moc"
