// The multi-window facility: window instances in one process, method calls between them, and
// the window controller's close protection and events.

#include "bridge/core_call_exception.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "reactive/tasks.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

using namespace lv;
using namespace lv::platform;

namespace {

QCoro::Task<QJsonValue> echo(QString method, QJsonValue argument, int from)
{
    co_return QJsonValue(QStringLiteral("%1:%2:%3").arg(method, argument.toString()).arg(from));
}

template <typename Fn> MultiWindowError::Kind errorKind(Fn &&fn)
{
    try {
        fn();
    } catch (const MultiWindowError &e) {
        return e.kind();
    }
    throw std::runtime_error("no MultiWindowError");
}

} // namespace

class TestMultiWindow : public QObject
{
    Q_OBJECT

private slots:
    void windowsGetFreshIdsFromTheirArguments()
    {
        MultiWindow facility;
        QList<QPair<int, QString>> created;
        facility.setFactory([&](int id, const QString &args) { created.append({id, args}); });
        facility.addWindow(0);
        const int first = facility.createWindow(QStringLiteral("{\"type\":1}"));
        const int second = facility.createWindow(QStringLiteral("{\"type\":2}"));
        QCOMPARE(first, 1);
        QCOMPARE(second, 2);
        QCOMPARE(created.size(), 2);
        QCOMPARE(created[1].second, QStringLiteral("{\"type\":2}"));
        QCOMPARE(facility.subWindowIds(), (QList<int>{1, 2}));
        facility.removeWindow(2);
        QCOMPARE(facility.createWindow(QString()), 3); // ids are never reused
        QCOMPARE(facility.subWindowIds(), (QList<int>{1, 3}));
    }

    void callsBetweenWindows()
    {
        MultiWindow facility;
        facility.addWindow(0);
        facility.addWindow(1);
        facility.addWindow(2);
        facility.setMethodHandler(0, echo);
        facility.setMethodHandler(1, echo);

        // Session window to main, main to session window, session to session, self-call.
        auto toMain = facility.invokeMethod(1, 0, QStringLiteral("hide"), QStringLiteral("x"));
        QVERIFY(!toMain.isFinished()); // always delivered later, never inside the call
        QCOMPARE(lvtest::await(toMain), QJsonValue(QStringLiteral("hide:x:1")));
        QCOMPARE(
            lvtest::await(facility.invokeMethod(0, 1, QStringLiteral("m"), QStringLiteral("a"))),
            QJsonValue(QStringLiteral("m:a:0")));
        QCOMPARE(lvtest::await(facility.invokeMethod(2, 1, QStringLiteral("s"))),
                 QJsonValue(QStringLiteral("s::2")));
        QCOMPARE(lvtest::await(facility.invokeMethod(1, 1, QStringLiteral("self"))),
                 QJsonValue(QStringLiteral("self::1")));

        QCOMPARE(
            errorKind([&] { lvtest::await(facility.invokeMethod(0, 9, QStringLiteral("m"))); }),
            MultiWindowError::Kind::NoSuchWindow);
        // A window whose handler went (its page is being torn down) answers at once.
        const quint64 token = facility.setMethodHandler(2, echo);
        facility.clearMethodHandler(2, token);
        QCOMPARE(
            errorKind([&] { lvtest::await(facility.invokeMethod(0, 2, QStringLiteral("m"))); }),
            MultiWindowError::Kind::NoHandler);
    }

    // A window still starting (made, its handler not installed yet) takes the calls made
    // meanwhile once it installs its handler, in the order they were made, also a call made
    // while the first ones are being handed over; a window that closes before it could take
    // them fails them, with a log line.
    void callsWaitForAStartingWindow()
    {
        MultiWindow facility;
        facility.addWindow(0);
        facility.addWindow(1);
        facility.addWindow(2);
        QStringList received;
        const auto record = [&received](QString method, QJsonValue,
                                        int) -> QCoro::Task<QJsonValue> {
            received << method;
            co_return QJsonValue(method);
        };
        auto first = facility.invokeMethod(0, 1, QStringLiteral("first"));
        auto second = facility.invokeMethod(0, 1, QStringLiteral("second"));
        auto toClosing = facility.invokeMethod(0, 2, QStringLiteral("lost"));
        QCoreApplication::processEvents();
        QVERIFY(!first.isFinished());
        QVERIFY(!second.isFinished());
        QVERIFY(!toClosing.isFinished());

        facility.setMethodHandler(1, record);
        auto third = facility.invokeMethod(0, 1, QStringLiteral("third"));
        QVERIFY(received.isEmpty()); // never inside the installation
        QCOMPARE(lvtest::await(third), QJsonValue(QStringLiteral("third")));
        QVERIFY(first.isFinished() && second.isFinished());
        QCOMPARE(lvtest::await(first), QJsonValue(QStringLiteral("first")));
        QCOMPARE(received, (QStringList{"first", "second", "third"}));

        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("dropped \"lost\" .*window 2")));
        facility.removeWindow(2);
        QVERIFY(toClosing.isFinished());
        QCOMPARE(errorKind([&] { lvtest::await(toClosing); }),
                 MultiWindowError::Kind::NoSuchWindow);
    }

    // A window that never comes to answer holds no caller for good: one known to have failed
    // (its program instance could not be built) fails the calls waiting for it and every later
    // call at once; one that installs no handler fails them once the closing wait limit has
    // passed; a window that installs its handler in time still takes them all.
    void callsToAWindowThatMayNeverAnswer_data()
    {
        QTest::addColumn<bool>("markFailed");
        QTest::addColumn<bool>("installHandler");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<bool>("answered");
        // An hour: only the failure mark can end those calls within the test.
        constexpr int kHour = 3600 * 1000;
        QTest::newRow("known to have failed: fail at once") << true << false << kHour << false;
        QTest::newRow("no handler: fail within the wait limit") << false << false << 50 << false;
        QTest::newRow("handler installed: calls delivered") << false << true << kHour << true;
    }
    void callsToAWindowThatMayNeverAnswer()
    {
        QFETCH(bool, markFailed);
        QFETCH(bool, installHandler);
        QFETCH(int, limitMs);
        QFETCH(bool, answered);
        reactive::setClosingWaitLimitForTesting(std::chrono::milliseconds(limitMs));
        const auto restoreLimit =
            qScopeGuard([] { reactive::setClosingWaitLimitForTesting(std::chrono::seconds(10)); });
        MultiWindow facility;
        facility.addWindow(0);
        facility.addWindow(1);
        facility.setMethodHandler(0, echo);
        auto early = facility.invokeMethod(0, 1, QStringLiteral("early"));
        QVERIFY(lvtest::processPostedEvents());
        QVERIFY(!early.isFinished());

        if (markFailed)
            facility.setWindowFailed(1);
        if (installHandler)
            facility.setMethodHandler(1, echo);
        QCOMPARE(facility.hasFailed(1), markFailed);
        auto late = facility.invokeMethod(0, 1, QStringLiteral("late"));
        QTRY_VERIFY(early.isFinished() && late.isFinished());
        if (answered) {
            QCOMPARE(lvtest::await(early), QJsonValue(QStringLiteral("early::0")));
            QCOMPARE(lvtest::await(late), QJsonValue(QStringLiteral("late::0")));
        } else {
            QCOMPARE(errorKind([&] { lvtest::await(early); }), MultiWindowError::Kind::NoHandler);
            QCOMPARE(errorKind([&] { lvtest::await(late); }), MultiWindowError::Kind::NoHandler);
        }
        // The window itself stays, and the others still answer.
        QVERIFY(facility.hasWindow(1));
        QCOMPARE(lvtest::await(facility.invokeMethod(1, 0, QStringLiteral("hide"))),
                 QJsonValue(QStringLiteral("hide::1")));
    }

    // A facility deleted with calls still in its queue fails them: a coroutine awaiting one
    // (a debounced save of a window frame at shutdown) resumes and is freed instead of leaking.
    void callsQueuedWhenTheFacilityGoesFail()
    {
        auto facility = std::make_unique<MultiWindow>();
        facility->addWindow(0);
        facility->addWindow(1);
        facility->setMethodHandler(1, echo);
        auto reply = facility->invokeMethod(0, 1, QStringLiteral("get_remote_list"));
        facility.reset();
        QVERIFY(reply.isFinished());
        QCOMPARE(errorKind([&] { lvtest::await(reply); }), MultiWindowError::Kind::NoSuchWindow);
    }

    void handlerFailureReachesTheCaller()
    {
        MultiWindow facility;
        facility.addWindow(1);
        facility.setMethodHandler(1, [](QString, QJsonValue, int) -> QCoro::Task<QJsonValue> {
            throw std::runtime_error("handler broke");
            co_return QJsonValue();
        });
        try {
            lvtest::await(facility.invokeMethod(0, 1, QStringLiteral("m")));
            QFAIL("no exception");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("handler broke"));
        }
    }

    void preventedCloseOnlyAsks()
    {
        MultiWindow facility;
        WindowController *controller = facility.addWindow(1);
        auto *window = new QWidget;
        window->setAttribute(Qt::WA_DeleteOnClose);
        controller->attach(window);
        controller->show();
        QSignalSpy asked(controller, &WindowController::closeRequested);
        QSignalSpy closed(controller, &WindowController::closed);

        controller->setPreventClose(true);
        window->close(); // what the title bar's close button does
        QCOMPARE(asked.size(), 1);
        QCOMPARE(closed.size(), 0);
        QVERIFY(window->isVisible());

        controller->close(); // the program closing it for good
        QCOMPARE(closed.size(), 1);
        QTRY_VERIFY(!facility.hasWindow(1));
    }

    // A close request whose handler closes the window at once (nothing left to ask the user)
    // closes it in that very request, once.
    void closeFromTheCloseRequest()
    {
        MultiWindow facility;
        WindowController *controller = facility.addWindow(1);
        auto *window = new QWidget;
        window->setAttribute(Qt::WA_DeleteOnClose);
        controller->attach(window);
        controller->show();
        controller->setPreventClose(true);
        QSignalSpy closed(controller, &WindowController::closed);
        connect(controller, &WindowController::closeRequested, controller,
                [controller] { controller->close(); });
        window->close();
        QCOMPARE(closed.size(), 1);
        QTRY_VERIFY(!facility.hasWindow(1));
    }

    void controllerStatesAndFrame()
    {
        MultiWindow facility;
        WindowController *controller = facility.addWindow(0);
        QWidget window;
        controller->attach(&window);
        controller->setFrame(QRect(40, 50, 640, 480));
        QCOMPARE(controller->frame().size(), QSize(640, 480));
        controller->setTitle(QStringLiteral("Remote"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Remote"));
        controller->setTitleBarStyle(WindowController::TitleBarStyle::Hidden);
        QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
        controller->setAlwaysOnTop(true);
        QVERIFY(controller->isAlwaysOnTop());
        controller->show();
        QSignalSpy fullScreen(controller, &WindowController::enteredFullScreen);
        controller->setFullScreen(true);
        QVERIFY(controller->isFullScreen());
        QCOMPARE(fullScreen.size(), 1);
        controller->setFullScreen(false);
        QVERIFY(!controller->isFullScreen());
        controller->hide();
        QVERIFY(!controller->isVisible());
    }
};

LV_TEST_MAIN(TestMultiWindow)
#include "tst_multi_window.moc"
