// How big a window is and who may change that: the window's limits against the program's own
// sizes, the resize strip along the border of a window without a system frame, and the main
// window of an incoming-only installation, which follows its home content and its settings tab.

#include "app/start_modes.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "context/window_identity.h"
#include "desktop/home/desktop_home_page.h"
#include "desktop/tabs/desktop_tab.h"
#include "desktop/tabs/desktop_tab_controller.h"
#include "desktop/tabs/desktop_tab_page.h"
#include "desktop/tabs/window_resize_area.h"
#include "models/session/state_model.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "support/coro_test.h"
#include "support/main_window_fixture.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace lv;
using lvtest::run;

// Drives a real main window through a shared fixture and checks its size, its limits and the edges
// it can be resized from. Each test calls openMainWindow first, then optionally applyReadyCallback
// and showPage, and reads results back from the window controller, the widget or the page. The
// fixture lives for the whole run, while init resets the simulated core and the global home size
// before each test and cleanup closes the window after it. Tests that depend on the incoming-only
// answer script it before opening the window.
class TestWindowSizing : public QObject
{
    Q_OBJECT

    std::unique_ptr<lvtest::MainWindowFixture> m_fx;

    // The main window as the start builds it: its tab page fills it.
    void openMainWindow(int windowsBuild = 0)
    {
        m_fx->open(windowsBuild);
        auto *layout = new QVBoxLayout(m_fx->window());
        layout->setContentsMargins(0, 0, 0, 0);
        // The strip test's points are computed from this size: valid positions run from 0 to 959
        // across and 0 to 859 down. With the layout's margins at zero the page covers the whole of
        // it, so page and window coordinates agree.
        m_fx->main().controller().setSize(QSize(960, 860));
    }

    // Needs the layout that openMainWindow installs, so it must come second. The layout gives the
    // page to the window as its parent, and the window then deletes it, so callers keep only a
    // borrowed pointer.
    DesktopTabPage *showPage()
    {
        auto *page = new DesktopTabPage(m_fx->main());
        m_fx->window()->layout()->addWidget(page);
        m_fx->window()->show();
        return page;
    }

    // What the ready callback does to the main window before anything else sizes it.
    void applyReadyCallback(bool incomingOnly)
    {
        platform::WindowController &window = m_fx->main().controller();
        window.setMinimumSize(QSize(720, 640));
        // An incoming-only window becomes fixed here, after its minimum is set.
        // minimumOutlastsResizability relies on this order, as it expects the 720x640 minimum back
        // once the window is resizable again.
        window.setResizable(!incomingOnly);
    }

    // Null when there is no widget under the key or it is of another type, so the caller verifies
    // the result before using it.
    DesktopHomePage *homeOf(DesktopTabPage *page)
    {
        return qobject_cast<DesktopHomePage *>(page->controller().widget("Home"));
    }

    QSize windowSize() const { return m_fx->main().controller().frame().size(); }

private slots:
    void initTestCase() { m_fx = std::make_unique<lvtest::MainWindowFixture>(); }

    void init()
    {
        m_fx->sim().reset();
        // This global outlives a test. Putting back 280x300 lets homeSizeFollowsTheContent
        // recognise the first measurement by the value having changed, and keeps one test's
        // measured size out of the next.
        imcomingOnlyHomeSize = QSize(280, 300);
    }

    void cleanup() { m_fx->close(); }

    void minimumOutlastsResizability()
    {
        openMainWindow();
        platform::WindowController &window = m_fx->main().controller();
        applyReadyCallback(true);
        window.setResizable(true);
        QCOMPARE(m_fx->window()->minimumSize(), QSize(720, 640));
        // QWIDGETSIZE_MAX is Qt's value for no upper limit, so nothing of the fixed state's
        // maximum may remain.
        QCOMPARE(m_fx->window()->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        m_fx->window()->resize(500, 500); // as far as the user gets by dragging
        QCOMPARE(m_fx->window()->size(), QSize(720, 640));
    }

    void programSizesAreTakenAsTheyAre_data()
    {
        QTest::addColumn<bool>("resizable");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("userMinimum");
        // Rows for a fixed window leave userMinimum invalid, because the test reads that column
        // only when the window is resizable.
        QTest::newRow("fixed, smaller than the minimum") << false << QSize(291, 338) << QSize();
        QTest::newRow("fixed, larger than before") << false << QSize(1200, 900) << QSize();
        // The widget's minimum gives way per dimension: 600 is under the 640 minimum, so the
        // height limit drops to 600, while 768 is above 720, so the width limit stays.
        QTest::newRow("resizable, lower than the minimum")
            << true << QSize(768, 600) << QSize(720, 600);
        QTest::newRow("resizable, above the minimum") << true << QSize(800, 700) << QSize(720, 640);
    }

    void programSizesAreTakenAsTheyAre()
    {
        QFETCH(bool, resizable);
        QFETCH(QSize, size);
        QFETCH(QSize, userMinimum);
        openMainWindow();
        platform::WindowController &window = m_fx->main().controller();
        applyReadyCallback(!resizable);
        window.setSize(size);
        QCOMPARE(windowSize(), size);
        QCOMPARE(window.isResizable(), resizable);
        if (resizable) {
            QCOMPARE(m_fx->window()->minimumSize(), userMinimum);
        } else {
            // The user cannot change it, the program still can.
            QCOMPARE(m_fx->window()->minimumSize(), size);
            QCOMPARE(m_fx->window()->maximumSize(), size);
            window.setSize(QSize(768, 600));
            QCOMPARE(windowSize(), QSize(768, 600));
        }
        // The controller's own minimum must survive every case, even where the widget's limits
        // were lowered or pinned to the current size. The two are separate values, and the earlier
        // checks look at the widget's.
        QCOMPARE(window.minimumSize(), QSize(720, 640));
    }

    void incomingOnlySettingsAfterHome()
    {
        m_fx->sim().script("is_incoming_only", lvtest::q("{'value': true}").constData());
        openMainWindow();
        applyReadyCallback(true);
        DesktopTabPage *page = showPage();
        platform::WindowController &window = m_fx->main().controller();
        QTRY_COMPARE(windowSize(), getIncomingOnlyHomeSize());

        // The second round reopens settings after they were closed and starts from a home size
        // that was restored rather than first measured, so a limit left over from round one would
        // show up here.
        for (int round = 0; round < 2; ++round) {
            DesktopTabPage::onAddSetting(m_fx->main());
            QCOMPARE(windowSize(), QSize(768, 600));
            QVERIFY(window.isResizable());
            QCOMPARE(m_fx->window()->minimumSize(), QSize(720, 600));
            page->controller().jumpToByKey(QStringLiteral("Home"));
            QCOMPARE(windowSize(), getIncomingOnlyHomeSize());
            QVERIFY(!window.isResizable());
            page->controller().closeBy(QStringLiteral("Settings"));
            // The tab may go later than the call returns. Waiting until only Home is left makes
            // the next round open a new settings tab instead of meeting the old one.
            QTRY_COMPARE(page->controller().tabs().size(), 1);
        }
    }

    void homeSizeFollowsTheContent()
    {
        m_fx->sim().script("is_incoming_only", lvtest::q("{'value': true}").constData());
        openMainWindow();
        applyReadyCallback(true);
        DesktopTabPage *page = showPage();
        DesktopHomePage *home = homeOf(page);
        QVERIFY(home);
        auto *scroll = home->findChild<QScrollArea *>();
        QVERIFY(scroll);

        // Measured after the first frame: the content is shown whole, without scrolling.
        QTRY_VERIFY(imcomingOnlyHomeSize != QSize(280, 300));
        QTRY_COMPARE(windowSize(), getIncomingOnlyHomeSize());
        QVERIFY(!scroll->verticalScrollBar()->isVisible());
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        const QSize first = windowSize();

        // Wider content: the next build of the status line measures it again.
        home->brandSubtitle()->setText(QString(120, QLatin1Char('W')));
        StateGlobal &state = m_fx->main().stateGlobal();
        // Picks whichever of the two states is not current, so the set is a real change whatever
        // the status was before.
        state.svcStatus.set(state.svcStatus.value() == SvcStatus::ready ? SvcStatus::connecting
                                                                        : SvcStatus::ready);
        QTRY_VERIFY(windowSize().width() > first.width());
        QCOMPARE(windowSize(), getIncomingOnlyHomeSize());
        QTRY_VERIFY(!scroll->horizontalScrollBar()->isVisible());

        // The settings tab keeps its size when the home content changes behind it.
        DesktopTabPage::onAddSetting(m_fx->main());
        // One letter would make the home content narrower than the 120 letters before it, so a
        // measurement that wrongly reached the window would be visible as a changed size.
        home->brandSubtitle()->setText(QStringLiteral("W"));
        state.svcStatus.set(state.svcStatus.value() == SvcStatus::ready ? SvcStatus::connecting
                                                                        : SvcStatus::ready);
        // Past the home page's wait before it measures again, that measurement has been made.
        QVERIFY(lvtest::runTimersDueWithin(2 * DesktopHomePage::kRemeasureDelay));
        QCOMPARE(windowSize(), QSize(768, 600));
    }

    void resizeStripAtTheBorder_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<int>("edges");
        QTest::addColumn<int>("cursor");
        const int none = 0;
        const int arrow = Qt::ArrowCursor;
        QTest::newRow("left edge")
            << "" << QPoint(2, 400) << int(Qt::LeftEdge) << int(Qt::SizeHorCursor);
        QTest::newRow("right edge")
            << "" << QPoint(957, 400) << int(Qt::RightEdge) << int(Qt::SizeHorCursor);
        QTest::newRow("top edge") << "" << QPoint(480, 0) << int(Qt::TopEdge)
                                  << int(Qt::SizeVerCursor);
        QTest::newRow("bottom edge")
            << "" << QPoint(480, 858) << int(Qt::BottomEdge) << int(Qt::SizeVerCursor);
        QTest::newRow("top-left corner")
            << "" << QPoint(1, 3) << int(Qt::TopEdge | Qt::LeftEdge) << int(Qt::SizeFDiagCursor);
        QTest::newRow("top-right corner")
            << "" << QPoint(959, 0) << int(Qt::TopEdge | Qt::RightEdge) << int(Qt::SizeBDiagCursor);
        // The strip is five pixels deep: x 4 is its last column on the left, and y 855 is its
        // first row at the bottom, since 860 - 5 = 855. The row at x 5 further down checks the
        // first pixel outside it.
        QTest::newRow("bottom-left corner")
            << "" << QPoint(4, 855) << int(Qt::BottomEdge | Qt::LeftEdge)
            << int(Qt::SizeBDiagCursor);
        QTest::newRow("bottom-right corner")
            << "" << QPoint(959, 859) << int(Qt::BottomEdge | Qt::RightEdge)
            << int(Qt::SizeFDiagCursor);
        QTest::newRow("just inside the strip") << "" << QPoint(5, 400) << none << arrow;
        QTest::newRow("middle of the page") << "" << QPoint(480, 430) << none << arrow;
        QTest::newRow("tab bar below the strip") << "" << QPoint(480, 10) << none << arrow;
        QTest::newRow("not resizable") << "fixed" << QPoint(2, 400) << none << arrow;
        // At (1, 1) a resizable window would report the top-left corner, so an empty result can
        // only come from the maximised state.
        QTest::newRow("maximised") << "maximised" << QPoint(1, 1) << none << arrow;
    }

    void resizeStripAtTheBorder()
    {
        QFETCH(QString, state);
        QFETCH(QPoint, point);
        QFETCH(int, edges);
        QFETCH(int, cursor);
        openMainWindow();
        DesktopTabPage *page = showPage();
        QVERIFY(QTest::qWaitForWindowExposed(m_fx->window()));
        if (state == QLatin1String("fixed"))
            m_fx->main().controller().setResizable(false);
        if (state == QLatin1String("maximised"))
            m_fx->main().stateGlobal().setMaximized(true);
        auto *area = page->findChild<WindowResizeArea *>();
        QVERIFY(area);
        QCOMPARE(area->size(), QSize(960, 860));

        QCOMPARE(int(area->edgesAt(point)), edges);
        QWidget *strip = area->findChild<QWidget *>(QStringLiteral("windowResizeStrip"));
        QVERIFY(strip);
        // Only the strip itself takes the pointer from the page below it.
        QCOMPARE(area->childAt(point) == strip, edges != 0);
        // Points without an edge have no strip under them to press, so the cursor and signal
        // checks apply to the other rows only.
        if (edges == 0)
            return;
        // The spy has to be connected before the press, or the signal would be missed.
        QSignalSpy started(area, &WindowResizeArea::resizeStarted);
        // The pointer moves first because the cursor shape is read before any button goes down.
        // The same point serves as a position in the area above and in the strip here, which needs
        // both to share an origin.
        QTest::mouseMove(strip, point);
        QCOMPARE(int(strip->cursor().shape()), cursor);
        QTest::mousePress(strip, Qt::LeftButton, {}, point);
        QTest::mouseRelease(strip, Qt::LeftButton, {}, point);
        QCOMPARE(started.size(), 1);
        QCOMPARE(int(started.first().first().value<Qt::Edges>()), edges);
    }

    void nativeTitleBarsResizeThemselves()
    {
        openMainWindow(7601);
        DesktopTabPage *page = showPage();
        // With this build number the page creates no resize area and holds the tab directly as its
        // child. With the default of 0, resizeStripAtTheBorder finds an area inside the page.
        QVERIFY(!page->findChild<WindowResizeArea *>());
        QCOMPARE(page->tab()->parentWidget(), page);
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header; without it the class's meta-object code would be undefined.
LV_TEST_MAIN(TestWindowSizing)
#include "tst_window_sizing.moc"
