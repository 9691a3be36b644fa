// The main window's tab page against the real core: the home tab, the settings tab opened from the
// bar or the home page, the window size of incoming-only installations, and the window's redraw
// keeping what it shows.

#include "app/start_modes.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/home/connection_page.h"
#include "desktop/home/desktop_home_page.h"
#include "desktop/tabs/desktop_tab_controller.h"
#include "desktop/tabs/desktop_tab_page.h"
#include "desktop/widgets/refresh_wrapper.h"
#include "generated_bridge.h"
#include "models/session/ffi.h"
#include "models/windows/multi_window_manager.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "reactive/completer.h"
#include "reactive/tasks.h"
#include "support/coro_test.h"
#include "support/main_window_fixture.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/overlays/toast.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

using namespace lv;
using lvtest::run;

// Every test gets a fresh window from init() but builds the page itself, because several must
// script the core's answers before the page is constructed.
class TestDesktopTabPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<lvtest::MainWindowFixture> m_fx;

    // Whatever the core should answer during construction must be scripted before this call.
    // Window and page are sized separately, as no layout ties them together here.
    DesktopTabPage *makePage()
    {
        auto *page = new DesktopTabPage(m_fx->main(), m_fx->window());
        m_fx->window()->resize(960, 860);
        page->resize(960, 860);
        m_fx->window()->show();
        return page;
    }

    QStringList keys(const DesktopTabPage &page) const
    {
        QStringList list;
        for (const TabInfo &tab : page.controller().tabs())
            list << tab.key;
        return list;
    }

    // Empty when the selected index matches no tab, so a comparison fails cleanly instead of
    // reading through null.
    QString selectedKey(const DesktopTabPage &page) const
    {
        const TabInfo *tab = page.controller().selectedTab();
        return tab ? tab->key : QString();
    }

private slots:
    void initTestCase() { m_fx = std::make_unique<lvtest::MainWindowFixture>(); }

    // The core is reset before the window opens, so answers scripted by an earlier test cannot
    // shape the new window.
    void init()
    {
        m_fx->sim().reset();
        m_fx->open();
    }

    void cleanup() { m_fx->close(); }

    void startsWithTheHomeTab()
    {
        DesktopTabPage *page = makePage();
        QCOMPARE(keys(*page), QStringList{"Home"});
        QVERIFY(!page->controller().tabs().first().closable);
        QVERIFY(qobject_cast<DesktopHomePage *>(page->controller().widget("Home")));
        QVERIFY(page->settingsButton());
    }

    // The second onAddSetting must find the tab the first one opened and leave it selected.
    // Closing it selects the tab before it, which is Home.
    void settingsTabOpensOnceAndClosesToHome()
    {
        DesktopTabPage *page = makePage();
        DesktopTabPage::onAddSetting(m_fx->main());
        DesktopTabPage::onAddSetting(m_fx->main());
        QCOMPARE(keys(*page), (QStringList{"Home", "Settings"}));
        QCOMPARE(selectedKey(*page), QStringLiteral("Settings"));
        // Each tab shows a filled icon while selected and an outlined one otherwise.
        for (const TabInfo &tab : page->controller().tabs()) {
            const QImage selected = tab.selectedIcon.pixmap(18).toImage();
            const QImage unselected = tab.unselectedIcon.pixmap(18).toImage();
            QVERIFY2(!selected.isNull() && !unselected.isNull(), qPrintable(tab.key));
            QVERIFY2(selected != unselected, qPrintable(tab.key));
        }
        page->controller().closeBy(QStringLiteral("Settings"));
        QTRY_COMPARE(keys(*page), QStringList{"Home"});
        QCOMPARE(selectedKey(*page), QStringLiteral("Home"));
    }

    void homePageOpensSettings()
    {
        DesktopTabPage *page = makePage();
        auto *home = qobject_cast<DesktopHomePage *>(page->controller().widget("Home"));
        // Found by object name, so renaming the button in the home page breaks this lookup and not
        // the compiler.
        auto *button = home->findChild<QPushButton *>(QStringLiteral("cornerSettingsButton"));
        QVERIFY(button);
        button->click();
        QCOMPARE(selectedKey(*page), QStringLiteral("Settings"));
    }

    void settingsDisabledByTheCore()
    {
        // Has to come before makePage(), as the page decides during construction whether to show
        // the button.
        m_fx->sim().script("is_disable_settings", lvtest::q("{'value': true}").constData());
        DesktopTabPage *page = makePage();
        QVERIFY(!page->settingsButton());
        DesktopTabPage::onAddSetting(m_fx->main());
        // The option takes away the bar's button only. A direct onAddSetting call still opens the
        // tab.
        QCOMPARE(keys(*page), (QStringList{"Home", "Settings"}));
    }

    // What makes the main window redraw: a restore or maximise after a minimise, and the
    // "rebuild" call other windows send when the language changes.
    void redrawKeepsWhatTheWindowShows_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::newRow("minimise, restore") << QStringLiteral("restore");
        QTest::newRow("minimise, maximise") << QStringLiteral("maximize");
        QTest::newRow("rebuild call") << QStringLiteral("rebuild");
    }

    void redrawKeepsWhatTheWindowShows()
    {
        QFETCH(QString, cause);
        // The window's root as the main window's start builds it.
        auto *wrapper = new RefreshWrapper(
            &m_fx->main(),
            [this](QWidget *parent) -> QWidget * {
                return new DesktopTabPage(m_fx->main(), parent);
            },
            m_fx->window());
        m_fx->window()->resize(960, 860);
        wrapper->resize(960, 860);
        m_fx->window()->show();
        // Turns null if the redraw deletes the page, which is how the test tells a kept page from
        // a replaced one that looks alike.
        QPointer<DesktopTabPage> page = qobject_cast<DesktopTabPage *>(wrapper->child());
        QVERIFY(page);
        auto *home = qobject_cast<DesktopHomePage *>(page->controller().widget("Home"));
        QVERIFY(home);
        const QString ownId = lvtest::await(m_fx->core().bridge->mainGetMyId());
        // The field may show the id with spaces between its digits, so they are removed before
        // comparing.
        QTRY_COMPARE(home->idField()->text().remove(' '), ownId);
        // The password arrives after the page is built. Copying the placeholder here would make
        // the final comparison fail once the real password came in.
        QTRY_VERIFY(home->passwordField()->text() != QLatin1String("Generating ..."));
        const QString password = home->passwordField()->text();
        QLineEdit *typed = home->connectionPage()->idField();
        typed->clear();
        // Text that was typed but not used exists nowhere except in this field, so a page built
        // anew would lose it.
        QTest::keyClicks(typed, QStringLiteral("123 456 789"));
        DesktopTabPage::onAddSetting(m_fx->main());
        QCOMPARE(keys(*page), (QStringList{"Home", "Settings"}));

        if (cause == QLatin1String("rebuild")) {
            // Sent as window 1 to window 0, the main window.
            lvtest::await(m_fx->facility().invokeMethod(1, 0, QStringLiteral("rebuild")));
        } else {
            platform::WindowController &window = m_fx->main().controller();
            // The signals are emitted directly, so the test does not depend on a window manager
            // really minimising the window. The minimise must come first, since it is what makes
            // the later restore or maximise a cause for a redraw.
            emit window.minimized();
            if (cause == QLatin1String("restore"))
                emit window.restored();
            else
                emit window.maximized();
        }
        QTRY_COMPARE(wrapper->rebuildCount(), 1);
        QVERIFY(lvtest::processPostedEvents()); // anything the redraw let go of goes now

        // Must stay ahead of the checks below: typed and home are plain pointers into this page,
        // and a failed QVERIFY returns before they are read.
        QVERIFY(page);
        QCOMPARE(wrapper->child(), page.data());
        QCOMPARE(keys(*page), (QStringList{"Home", "Settings"}));
        QCOMPARE(selectedKey(*page), QStringLiteral("Settings"));
        QCOMPARE(typed->text(), QStringLiteral("123 456 789"));
        QCOMPARE(home->idField()->text().remove(' '), ownId);
        QCOMPARE(home->passwordField()->text(), password);
    }

    void incomingOnlyWindowSize()
    {
        m_fx->sim().script("is_incoming_only", lvtest::q("{'value': true}").constData());
        DesktopTabPage *page = makePage();
        QVERIFY(!page->settingsButton());
        platform::WindowController &window = m_fx->main().controller();
        DesktopTabPage::onAddSetting(m_fx->main());
        // On the settings tab the window has the full size and can be resized. Back on the home
        // tab it becomes narrower than 768 and fixed. The exact home width is left open.
        QCOMPARE(window.frame().size(), QSize(768, 600));
        QVERIFY(window.isResizable());
        page->controller().jumpToByKey(QStringLiteral("Home"));
        QVERIFY(window.frame().width() < 768);
        QVERIFY(!window.isResizable());
    }

    // The main window closed as the last window goes at once, whatever is still closing: here a
    // session window's close the core never ends, and the frame write it never answers. The
    // program's end still waits for them, only so long, and then ends the program.
    void closedMainWindowGoesAtOnce()
    {
        // QTRY_COMPARE waits five seconds by default, so with the usual limit of ten the quit
        // below would come too late. The guard puts ten seconds back even when a check fails
        // halfway.
        reactive::setClosingWaitLimitForTesting(std::chrono::milliseconds(400));
        const auto restoreLimit =
            qScopeGuard([] { reactive::setClosingWaitLimitForTesting(std::chrono::seconds(10)); });
        makePage();
        int quits = 0;
        LumiVaneMultiWindowManager &manager = m_fx->main().lumiVaneWinManager();
        // Counts the quit instead of letting it end the test program.
        manager.setQuitApplication([&quits] { ++quits; });
        run(manager.registerActiveWindow(0));
        // Gives the window a recognisable x position. The saved frame must carry it as offsetWidth
        // 57.
        m_fx->window()->move(57, 61);
        using Configure = int (*)(const char *);
        const auto configure =
            reinterpret_cast<Configure>(m_fx->core().lib.lookup("lvsim_configure"));
        QVERIFY(configure);
        // The core takes the frame write but never answers it, so anything waiting for that answer
        // stays pending.
        QCOMPARE(configure(lvtest::q("{'fail_operations': {'set_local_vellum_option': "
                                     "'never_answer'}}")
                               .constData()),
                 0);
        // Its future stays open until complete() at the end, which keeps one closing task pending
        // for the whole test.
        reactive::Completer<void> sessionClose;
        reactive::spawnClosing(reactive::awaitCall(sessionClose.future()),
                               "a session window's close");

        m_fx->window()->close();
        QVERIFY(!m_fx->window()->isVisible());
        // The window has gone while the quit still waits. After the 400 ms limit it must come
        // exactly once, with both tasks unfinished.
        QCOMPARE(quits, 0);
        QTRY_COMPARE(quits, 1);
        // The write was sent even though no answer came, so giving up the wait does not lose the
        // request.
        const QJsonArray frame = m_fx->sim().lastCall("set_local_vellum_option");
        QCOMPARE(frame.at(0).toString(), QStringLiteral("wm_Main"));
        QVERIFY(frame.at(1).toString().contains(QLatin1String("\"offsetWidth\":57")));
        // Lets the pending task finish, so that it does not count as still closing in the next
        // test.
        sessionClose.complete();
    }

    // The window's own session object (the address books' refused writes, among others) has its
    // toasts shown over the main window, not logged and dropped.
    void windowSessionToastsShowInTheWindow()
    {
        makePage();
        ToastPrompt prompt;
        prompt.text = QStringLiteral("the server refused the hash");
        prompt.error = true;
        m_fx->main().globalFFI().prompts().toast(prompt);
        // Searches all toasts below the window by text, since other toasts may be showing at the
        // same time.
        const auto shown = [this] {
            for (const Toast *toast : m_fx->window()->findChildren<Toast *>())
                if (toast->text() == QLatin1String("the server refused the hash"))
                    return true;
            return false;
        };
        QTRY_VERIFY(shown());
    }
};

LV_TEST_MAIN(TestDesktopTabPage)
#include "tst_desktop_tab_page.moc"
