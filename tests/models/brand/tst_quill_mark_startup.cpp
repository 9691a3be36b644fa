// How the main window appears at start as the brand's options say, the maximise toggle, and the
// autostart entry with the option that records it.

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/brand/quill_mark_startup.h"
#include "models/session/state_model.h"
#include "platform/autostart.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "support/coro_test.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace lv;
using lvtest::run;

namespace {

// A window that records what was done to it; it may refuse to become maximised.
class RecordingStartupWindow final : public StartupWindow
{
public:
    bool refusesMaximize = false;
    bool visible = false;
    bool focused = false;
    bool fullScreen = false;
    bool maximized = false;
    bool centred = false;
    int maximizeCalls = 0;
    // The user closes the window after this many maximise attempts (0: never).
    int hiddenAfterMaximizeCalls = 0;
    QSize current{1000, 700};
    QSize minimum;
    QStringList steps;

    void setMinimumSize(QSize size) override { minimum = size; }
    void hide() override { visible = false; }
    void show() override { visible = true; }
    void focus() override { focused = true; }
    bool isVisible() const override { return visible; }
    bool isAnotherWindowFocused() const override { return false; }
    QSize size() const override { return current; }
    void setSize(QSize size) override { current = size; }
    void center() override { centred = true; }
    bool isFullScreen() const override { return fullScreen; }
    void setFullScreen(bool on) override
    {
        fullScreen = on;
        steps << (on ? QStringLiteral("full screen") : QStringLiteral("leave full screen"));
    }
    bool isMaximized() const override { return maximized; }
    void maximize() override
    {
        ++maximizeCalls;
        steps << QStringLiteral("maximize");
        maximized = !refusesMaximize;
        if (maximizeCalls == hiddenAfterMaximizeCalls)
            visible = false;
    }
    void restore() override { maximized = false; }
};

// Counts the raises of the window it watches.
class ZOrderChanges final : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ZOrderChange)
            ++count;
        return false;
    }
};

} // namespace

class TestQuillMarkStartup : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<lvtest::SimBridge> m_core;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_window;
    QTemporaryDir m_config;

    void setOption(const char *key, const QString &value)
    {
        run([](WindowContext &w, QString k, QString v) -> QCoro::Task<void> {
            co_await w.platformFFI().ffiBind().mainSetLocalOption(k, v);
        }(*m_window, QLatin1String(key), value));
    }
    QString option(const char *key)
    {
        return m_window->platformFFI().ffiBind().mainGetLocalOption(QLatin1String(key));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        m_core = std::make_unique<lvtest::SimBridge>();
        m_window = std::make_unique<WindowContext>(m_facility, 0, QStringList());
        m_window->currentDesktopType = DesktopType::main;
        run([this]() -> QCoro::Task<bool> {
            co_await m_window->platformFFI().init(QStringLiteral("main"));
            co_return true;
        }());
    }

    void init()
    {
        for (const char *key : {kQmStartInTray, kQmStartFullscreen, kQmAutostart})
            setOption(key, QString());
        QFile::remove(platform::Autostart::entryPath());
    }

    void startupBehaviour_data()
    {
        QTest::addColumn<QString>("tray");
        QTest::addColumn<QString>("fullscreen");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("startFullScreen");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<QSize>("finalSize");
        QTest::addColumn<bool>("centred");
        QTest::addColumn<QStringList>("steps");
        const QStringList maximize{QStringLiteral("maximize")};
        QTest::newRow("never set: maximised") << ""
                                              << "" << QSize(1000, 700) << false << true << true
                                              << QSize(1000, 700) << false << maximize;
        QTest::newRow("tray: hidden, untouched")
            << "Y"
            << "" << QSize(1000, 700) << false << false << false << QSize(1000, 700) << false
            << QStringList();
        QTest::newRow("normal size, small: grown and centred")
            << "N"
            << "N" << QSize(1000, 700) << false << true << false << QSize(960, 860) << true
            << QStringList();
        QTest::newRow("normal size, large: kept and centred")
            << "N"
            << "N" << QSize(1200, 900) << false << true << false << QSize(1200, 900) << true
            << QStringList();
        QTest::newRow("full screen left before maximising")
            << "N"
            << "Y" << QSize(1000, 700) << true << true << true << QSize(1000, 700) << false
            << QStringList{QStringLiteral("leave full screen"), QStringLiteral("maximize")};
    }
    void startupBehaviour()
    {
        QFETCH(QString, tray);
        QFETCH(QString, fullscreen);
        QFETCH(QSize, size);
        QFETCH(bool, startFullScreen);
        setOption(kQmStartInTray, tray);
        setOption(kQmStartFullscreen, fullscreen);
        RecordingStartupWindow window;
        window.current = size;
        window.fullScreen = startFullScreen;
        m_window->stateGlobal().isMaximized.set(false);
        run(qmApplyStartupWindowBehavior(*m_window, window));
        QTEST(window.visible, "visible");
        QCOMPARE(window.focused, window.visible);
        QTEST(window.maximized, "maximized");
        QCOMPARE(m_window->stateGlobal().isMaximized.value(), window.maximized);
        QTEST(window.current, "finalSize");
        QTEST(window.centred, "centred");
        QTEST(window.steps, "steps");
        QCOMPARE(window.minimum, QSize(720, 640));
    }

    // A window that never reports itself maximised gets five attempts, then full screen.
    void refusedMaximizeEndsInFullScreen()
    {
        RecordingStartupWindow window;
        window.refusesMaximize = true;
        run(qmApplyStartupWindowBehavior(*m_window, window));
        QCOMPARE(window.maximizeCalls, 5);
        QCOMPARE(window.steps.last(), QStringLiteral("full screen"));
        QVERIFY(window.fullScreen);
    }

    // Closed by the user while the attempts go on: no more attempts, nothing shows it again.
    void closedDuringTheMaximizeAttemptsStaysClosed()
    {
        RecordingStartupWindow window;
        window.refusesMaximize = true;
        window.hiddenAfterMaximizeCalls = 2;
        run(qmApplyStartupWindowBehavior(*m_window, window));
        QCOMPARE(window.maximizeCalls, 2);
        QVERIFY(!window.fullScreen);
        QVERIFY(!window.visible);
    }

    // The user closes the main window while an attempt waits after leaving full screen: the
    // window's controller goes with it, before the window's context, and the attempts end
    // without touching it again.
    void windowClosedWhileAnAttemptWaits()
    {
        setOption(kQmStartInTray, QStringLiteral("N"));
        platform::MultiWindow facility;
        WindowContext context(facility, 0, QStringList());
        context.currentDesktopType = DesktopType::main;
        run([](WindowContext &c) -> QCoro::Task<bool> {
            co_await c.platformFFI().init(QStringLiteral("main"));
            co_return true;
        }(context));
        context.stateGlobal().isMaximized.set(false);
        QWidget main;
        context.attachWindow(&main);
        main.showFullScreen();
        QPointer<platform::WindowController> controller = &context.controller();

        // Runs up to its first wait, after leaving full screen.
        QCoro::Task<void> behaviour = qmApplyStartupWindowBehavior(context);
        QVERIFY(!main.isFullScreen());
        controller->close();
        // The window's removal, queued by its close, and the controller's deletion.
        QCoreApplication::sendPostedEvents(&facility, QEvent::MetaCall);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!controller);
        QVERIFY(!facility.hasWindow(0));

        run(std::move(behaviour));
        QVERIFY(!main.isVisible());
        QVERIFY(!main.isMaximized());
        QVERIFY(!main.isFullScreen());
        QVERIFY(!context.stateGlobal().isMaximized.value());
    }

    // The behaviour runs again after the main window's first frame: a session window the user
    // opened in between keeps the focus (and with it the keys typed for the peer), while a start
    // with no window of the program focused brings the main window forward.
    void focusOnlyWhenNoOtherWindowHasIt_data()
    {
        QTest::addColumn<bool>("sessionFocused");
        QTest::addColumn<bool>("mainShown");
        // Applied again once the main window shows, with a session opened meanwhile.
        QTest::newRow("a session window has the focus: it keeps it and stays in front")
            << true << true;
        // Applied at the start.
        QTest::newRow("no window of the program has it: the main window takes it")
            << false << false;
    }
    void focusOnlyWhenNoOtherWindowHasIt()
    {
        QFETCH(bool, sessionFocused);
        QFETCH(bool, mainShown);
        setOption(kQmStartInTray, QStringLiteral("N"));
        setOption(kQmStartFullscreen, QStringLiteral("N"));
        platform::MultiWindow facility;
        WindowContext context(facility, 0, QStringList());
        context.currentDesktopType = DesktopType::main;
        run([](WindowContext &c) -> QCoro::Task<bool> {
            co_await c.platformFFI().init(QStringLiteral("main"));
            co_return true;
        }(context));
        QWidget main;
        context.attachWindow(&main);
        if (mainShown)
            main.show();
        QWidget session;
        session.show();
        QWidget *focused = sessionFocused ? &session : nullptr;
        if (focused) {
            QApplication::setActiveWindow(focused);
            QVERIFY(QTest::qWaitForWindowActive(focused));
        } else {
            QApplication::setActiveWindow(nullptr);
            QTRY_VERIFY(!QApplication::activeWindow());
        }

        // Raising the main window would put it in front of the session the user opened.
        ZOrderChanges raised;
        main.installEventFilter(&raised);
        run(qmApplyStartupWindowBehavior(context));
        // An activation asked for arrives through the window system's queue: let it come.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QTRY_COMPARE(QApplication::activeWindow(), focused ? focused : &main);
        QVERIFY(main.isVisible());
        if (mainShown)
            QCOMPARE(raised.count, 0);
    }

    void toggle_data()
    {
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<bool>("fullScreenAfter");
        QTest::addColumn<bool>("maximizedAfter");
        QTest::newRow("full screen: left") << true << true << false << true;
        QTest::newRow("maximised: restored") << false << true << false << false;
        QTest::newRow("normal: maximised") << false << false << false << true;
    }
    void toggle()
    {
        QFETCH(bool, fullScreen);
        QFETCH(bool, maximized);
        RecordingStartupWindow window;
        window.fullScreen = fullScreen;
        window.maximized = maximized;
        qmToggleFullscreen(window);
        QTEST(window.fullScreen, "fullScreenAfter");
        QTEST(window.maximized, "maximizedAfter");
    }

    // The entry starts the program even from a folder whose name holds quotes, blanks and shell
    // characters, and the option follows the entry.
    void autostartEntry()
    {
        QVERIFY(!qmIsWindowsAutostartEnabled(*m_window));
        QVERIFY(run(qmSetWindowsAutostart(*m_window, true)));
        QCOMPARE(option(kQmAutostart), QStringLiteral("Y"));
        QVERIFY(qmIsWindowsAutostartEnabled(*m_window));
        QVERIFY(platform::Autostart::entryPath().startsWith(m_config.path() + "/autostart/"));
        QFile file(platform::Autostart::entryPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("\nType=Application\n"));

        const QByteArray entry =
            platform::Autostart::desktopEntry(QStringLiteral("/opt/it's \"$x\" 100%/quillmark"));
        QVERIFY2(entry.contains("\nExec=\"/opt/it's \\\\\"\\\\$x\\\\\" 100%%/quillmark\"\n"),
                 entry.constData());
        QVERIFY2(entry.contains("\nPath=/opt/it's \"$x\" 100%\n"), entry.constData());

        QVERIFY(run(qmSetWindowsAutostart(*m_window, false)));
        QVERIFY(!QFile::exists(platform::Autostart::entryPath()));
        QCOMPARE(option(kQmAutostart), QStringLiteral("N"));
        // Turning it off again, with no entry left, still succeeds and records it.
        setOption(kQmAutostart, QStringLiteral("Y"));
        QVERIFY(run(qmSetWindowsAutostart(*m_window, false)));
        QCOMPARE(option(kQmAutostart), QStringLiteral("N"));
    }
};

LV_TEST_MAIN(TestQuillMarkStartup)
#include "tst_quill_mark_startup.moc"
