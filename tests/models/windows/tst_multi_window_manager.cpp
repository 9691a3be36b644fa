// The main window's registry of session windows and the call by window kind.

#include "context/window_context.h"
#include "models/windows/multi_window_manager.h"
#include "platform/multi_window.h"
#include "support/coro_test.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>

using namespace lv;
using lvtest::run;

namespace {

// Answers every method with the id of the window that received it.
platform::MultiWindow::MethodHandler answerWithId(int id)
{
    // The id is read from the closure when the coroutine body runs, not from the coroutine's own
    // frame, so the stored handler has to outlive the call it answers.
    return [id](QString, QJsonValue, int) -> QCoro::Task<QJsonValue> {
        co_return QJsonValue(id);
    };
}

} // namespace

// Each test builds its own facility on the stack and then the window contexts that refer to it.
// That order matters: locals are destroyed in reverse, so the contexts go before the facility they
// were given.
class TestMultiWindowManager : public QObject
{
    Q_OBJECT

private slots:
    // The lists are set by hand, with no window opened. While none of them is registered as
    // active, the first of {3, 5} answers, so the reply is 3. Once 5 is active it is preferred
    // over the earlier 3.
    void callGoesToTheShownWindowElseTheFirst()
    {
        platform::MultiWindow facility;
        WindowContext main(facility, 0, {});
        WindowContext three(facility, 3, {});
        WindowContext five(facility, 5, {});
        facility.setMethodHandler(3, answerWithId(3));
        facility.setMethodHandler(5, answerWithId(5));
        LumiVaneMultiWindowManager &manager = main.lumiVaneWinManager();
        manager.setRemoteDesktopWindows({3, 5});

        auto reply = run(manager.call(WindowType::RemoteDesktop, QStringLiteral("m"), {}));
        QCOMPARE(reply.reply, std::optional<QJsonValue>(QJsonValue(3)));
        // Window 0 becomes active too, but it is not in the remote desktop list, so it must not
        // attract the call.
        run(manager.registerActiveWindow(0));
        run(manager.registerActiveWindow(5));
        reply = run(manager.call(WindowType::RemoteDesktop, QStringLiteral("m"), {}));
        QCOMPARE(reply.reply, std::optional<QJsonValue>(QJsonValue(5)));

        // A kind without windows calls nobody.
        reply = run(manager.call(WindowType::FileTransfer, QStringLiteral("m"), {}));
        // An empty optional means that no window was called, which differs from a window that
        // replied with a JSON null.
        QVERIFY(!reply.reply.has_value());
        reply = run(manager.call(WindowType::Unknown, QStringLiteral("m"), {}));
        QVERIFY(!reply.reply.has_value());
    }

    void sessionWindowsReachTheMainWindow()
    {
        platform::MultiWindow facility;
        WindowContext main(facility, 0, {});
        WindowContext session(facility, 4, {});
        // Only window 0 gets a handler, so a reply of 0 can come from nowhere else.
        facility.setMethodHandler(0, answerWithId(0));
        // The session window's own lists are empty; Main is always window 0.
        auto reply =
            run(session.lumiVaneWinManager().call(WindowType::Main, QStringLiteral("hide"), 4));
        QCOMPARE(reply.reply, std::optional<QJsonValue>(QJsonValue(0)));
    }

    // Listeners run in the order they were added, and they run after the list has changed: the
    // first one already counts one active window when window 0 registers.
    void activeAndInactiveWindows()
    {
        platform::MultiWindow facility;
        WindowContext main(facility, 0, {});
        LumiVaneMultiWindowManager &manager = main.lumiVaneWinManager();
        QStringList seen;
        manager.addActiveWindowListener([&]() -> QCoro::Task<void> {
            seen << QStringLiteral("first %1").arg(manager.activeWindows().size());
            co_return;
        });
        manager.addActiveWindowListener([&]() -> QCoro::Task<void> {
            seen << QStringLiteral("second");
            co_return;
        });

        // The closure is a temporary that lives until the end of this statement. run() drives the
        // coroutine to its end within the statement, so the captured references stay valid across
        // the co_awaits.
        run([&]() -> QCoro::Task<bool> {
            co_await manager.registerActiveWindow(0);
            co_await manager.registerActiveWindow(2);
            co_await manager.unregisterActiveWindow(2);
            co_await manager.registerActiveWindow(2);
            co_await manager.unregisterActiveWindow(0);
            co_return true;
        }());
        QCOMPARE(manager.activeWindows(), QList<int>{2});
        // Window 0 is never reusable; 2 left the reusable set when shown again.
        QCOMPARE(manager.inactiveWindows(), QList<int>{});
        // Five changes, each told to two listeners, give ten entries.
        QCOMPARE(seen.size(), 10);
        QCOMPARE(seen.mid(0, 2), (QStringList{"first 1", "second"}));

        run([&]() -> QCoro::Task<bool> {
            co_await manager.unregisterActiveWindow(2);
            co_return true;
        }());
        // Hiding 2 as the last step makes it reusable, where window 0 was left out after the same
        // call.
        QCOMPARE(manager.inactiveWindows(), QList<int>{2});
        QVERIFY(manager.activeWindows().isEmpty());
    }

    // Showing, hiding, recording and forgetting windows each notify changed() once; doing it
    // again, when nothing changes, notifies nothing.
    void changedOnlyWhenTheWindowsChange()
    {
        platform::MultiWindow facility;
        WindowContext main(facility, 0, {});
        LumiVaneMultiWindowManager &manager = main.lumiVaneWinManager();
        QSignalSpy changed(&manager, &LumiVaneMultiWindowManager::changed);
        // Every pair below makes the same call twice, and only the first of the two may raise the
        // count, so the totals run 1, 2, 3, 4.
        run(manager.registerActiveWindow(2));
        run(manager.registerActiveWindow(2));
        QCOMPARE(changed.count(), 1);
        run(manager.unregisterActiveWindow(2));
        run(manager.unregisterActiveWindow(2));
        QCOMPARE(changed.count(), 2);
        manager.setTerminalWindows({2});
        manager.setTerminalWindows({2});
        QCOMPARE(changed.count(), 3);
        manager.clearWindowType(WindowType::Terminal);
        manager.clearWindowType(WindowType::Terminal);
        QCOMPARE(changed.count(), 4);
    }

    // A widget is resolved through the window it sits in: the child was never attached itself, yet
    // it finds the session's context through its parent. A widget outside any attached window
    // gives nullptr.
    void contextOfAWidget()
    {
        platform::MultiWindow facility;
        WindowContext main(facility, 0, {});
        WindowContext session(facility, 1, {});
        QWidget mainWindow;
        QWidget sessionWindow;
        auto *child = new QWidget(&sessionWindow);
        main.attachWindow(&mainWindow);
        session.attachWindow(&sessionWindow);
        QCOMPARE(WindowContext::of(&mainWindow), &main);
        QCOMPARE(WindowContext::of(child), &session);
        QWidget stray;
        QCOMPARE(WindowContext::of(&stray), nullptr);
    }
};

LV_TEST_MAIN(TestMultiWindowManager)
#include "tst_multi_window_manager.moc"
