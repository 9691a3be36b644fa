#include "bridge/core_call_exception.h"
#include "reactive/completer.h"
#include "reactive/tasks.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <functional>
#include <optional>
#include <stdexcept>

using namespace std::chrono_literals;
using lv::reactive::Completer;
using lv::reactive::Future;
using lv::reactive::TimeoutException;
namespace rx = lv::reactive;

namespace {

struct Outcome
{
    bool done = false;
    std::optional<int> value;
    QString error;
    bool timedOut = false;
};

// Free coroutines with by-value parameters, as the house rule wants for detached work.
QCoro::Task<> awaitInto(Outcome *out, QCoro::Task<int> task)
{
    try {
        out->value = co_await task;
    } catch (const TimeoutException &) {
        out->timedOut = true;
    } catch (const std::exception &e) {
        out->error = QString::fromUtf8(e.what());
    }
    out->done = true;
}

QCoro::Task<int> valueAfter(std::chrono::milliseconds wait, int value, bool *ended = nullptr)
{
    co_await rx::delay(wait);
    if (ended)
        *ended = true;
    co_return value;
}

QCoro::Task<> throwAfter(std::chrono::milliseconds wait, QString message, bool *reached)
{
    co_await rx::delay(wait);
    *reached = true;
    throw std::runtime_error(message.toStdString());
}

// 1 when the close step ended in time, 0 when it was abandoned.
QCoro::Task<int> stepOutcome(Future<int> call)
{
    const bool inTime = co_await rx::closingStep(std::move(call), "test step");
    co_return inTime ? 1 : 0;
}

QCoro::Task<> throwAtOnce()
{
    throw 42; // not a std::exception
    co_return;
}

QCoro::Task<int> failingValue()
{
    co_await rx::delay(1ms);
    throw std::logic_error("no value");
}

QCoro::Task<> markAfterDelay(QList<QString> *log)
{
    log->append("before");
    co_await rx::delay(1ms);
    log->append("after");
}

QCoro::Task<> markAfterDelayOf(const QObject *context, std::chrono::milliseconds wait,
                               bool *resumed)
{
    co_await rx::delay(wait, context);
    *resumed = true;
}

QCoro::Task<> awaitVoid(Future<void> future, bool *resumed)
{
    co_await future;
    *resumed = true;
}

// A call that fails and whose awaiter then asks a second question before it ends: at quit, each
// answer is queued by the one before.
QCoro::Task<int> askAgainAfterAFailure(Future<int> first)
{
    try {
        co_return co_await first;
    } catch (const std::exception &) {
    }
    Completer<int> second;
    second.complete(7);
    co_return co_await second.future();
}

QCoro::Task<> endWhen(Future<void> reply, bool *ended)
{
    co_await reply;
    *ended = true;
}

QCoro::Task<> awaitClosing(bool *over)
{
    co_await rx::closingFinished();
    *over = true;
}

QCoro::Task<> awaitVoidInto(Outcome *out, QCoro::Task<> task)
{
    try {
        co_await task;
    } catch (const std::exception &e) {
        out->error = QString::fromUtf8(e.what());
    }
    out->done = true;
}

// How a core call ends in the tests of awaitCall.
enum class CallEnd { value, failure, closed, unknown };

std::exception_ptr failureOf(CallEnd end)
{
    switch (end) {
    case CallEnd::value:
        return {};
    case CallEnd::failure:
        return std::make_exception_ptr(
            lv::bridge::CoreCallException(QStringLiteral("ERR"), QStringLiteral("refused")));
    case CallEnd::closed:
        // What the bridge fails a call with when its window goes before the reply.
        return std::make_exception_ptr(lv::bridge::BridgeException(
            QStringLiteral("The reply port lumivane_op was closed before the core answered")));
    case CallEnd::unknown:
        return std::make_exception_ptr(42);
    }
    return {};
}

} // namespace

class TstTasks : public QObject
{
    Q_OBJECT

private slots:
    void delayResumesFromTheEventLoop()
    {
        QList<QString> log;
        rx::spawn(markAfterDelay(&log), "delay");
        log.append("caller");
        QTRY_COMPARE(log, QList<QString>({"before", "caller", "after"}));
    }

    // A delay on behalf of an object ends early when the object goes, from the event loop and not
    // inside its destructor; one whose object stays ends after its time, one for no object at once.
    void delayEndsWithItsObject_data()
    {
        QTest::addColumn<QString>("object");
        QTest::newRow("the object stays") << "stays";
        QTest::newRow("the object goes first") << "goes";
        QTest::newRow("no object") << "none";
    }
    void delayEndsWithItsObject()
    {
        QFETCH(QString, object);
        auto owner = std::make_unique<QObject>();
        bool resumed = false;
        // Only the object's going can end an hour's delay within the test.
        const std::chrono::milliseconds wait = object == "stays" ? 1ms : 1h;
        rx::spawn(markAfterDelayOf(object == "none" ? nullptr : owner.get(), wait, &resumed),
                  "delay");
        QCOMPARE(resumed, object == "none");
        if (object == "goes") {
            owner.reset();
            QVERIFY(!resumed);
        }
        QTRY_VERIFY(resumed);
    }

    void withTimeout_data()
    {
        QTest::addColumn<int>("answerMs"); // -1: the source never answers
        QTest::addColumn<bool>("answerFails");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QString>("expect");

        QTest::newRow("answer in time") << 10 << false << 5000 << "value";
        QTest::newRow("failure in time is passed on") << 10 << true << 5000 << "error";
        QTest::newRow("no answer times out") << -1 << false << 20 << "timeout";
        QTest::newRow("late answer is dropped") << 400 << false << 20 << "timeout";
        QTest::newRow("already finished") << 0 << false << 20 << "value";
    }
    void withTimeout()
    {
        QFETCH(int, answerMs);
        QFETCH(bool, answerFails);
        QFETCH(int, timeoutMs);
        QFETCH(QString, expect);

        Completer<int> source;
        if (answerMs == 0)
            source.complete(7);
        QTRY_VERIFY(answerMs != 0 || source.future().isFinished());

        Outcome out;
        rx::spawn(
            awaitInto(&out, rx::withTimeout(source.future(), std::chrono::milliseconds(timeoutMs))),
            "withTimeout");
        if (answerMs > 0) {
            QObject context;
            QTimer::singleShot(answerMs, &context, [source, answerFails]() mutable {
                if (answerFails)
                    source.completeWithError(std::make_exception_ptr(std::runtime_error("gone")));
                else
                    source.complete(7);
            });
            QTRY_VERIFY(out.done);
            // Let a late answer arrive after the time-out, and what it posts be handled: it must
            // change nothing.
            QTRY_VERIFY(source.future().isFinished());
            QVERIFY(lvtest::processPostedEvents());
        }
        QTRY_VERIFY(out.done);

        QCOMPARE(out.timedOut, expect == "timeout");
        QCOMPARE(out.value.has_value(), expect == "value");
        if (expect == "value")
            QCOMPARE(*out.value, 7);
        QCOMPARE(out.error, expect == "error" ? QString("gone") : QString());
    }

    void withTimeoutOfTasks_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QString>("expect");
        QTest::newRow("task in time") << false << 5000 << "value";
        QTest::newRow("task failure in time") << true << 5000 << "error";
        QTest::newRow("slow task") << false << 20 << "timeout";
    }
    void withTimeoutOfTasks()
    {
        QFETCH(bool, fails);
        QFETCH(int, timeoutMs);
        QFETCH(QString, expect);

        Outcome out;
        bool sourceEnded = false;
        auto source =
            fails ? failingValue() : valueAfter(timeoutMs == 20 ? 300ms : 5ms, 9, &sourceEnded);
        rx::spawn(awaitInto(&out, rx::withTimeout(std::move(source),
                                                  std::chrono::milliseconds(timeoutMs))),
                  "withTimeout task");
        QTRY_VERIFY(out.done);
        QCOMPARE(out.timedOut, expect == "timeout");
        QCOMPARE(out.value.value_or(-1), expect == "value" ? 9 : -1);
        QCOMPARE(out.error, expect == "error" ? QString("no value") : QString());
        // The slow task still finishes, into nothing.
        if (expect == "timeout") {
            QTRY_VERIFY(sourceEnded);
            QVERIFY(lvtest::processPostedEvents());
            QVERIFY(out.timedOut);
        }
    }

    // A failing detached task is logged with its name and the process goes on.
    void spawnLogsFailures_data()
    {
        QTest::addColumn<bool>("afterSuspension");
        QTest::addColumn<QString>("logged");
        QTest::newRow("std::exception after a suspension")
            << true << R"(Detached task "ticker" failed: boom)";
        QTest::newRow("unknown exception at once")
            << false << R"(Detached task "ticker" failed with an unknown exception)";
    }
    void spawnLogsFailures()
    {
        QFETCH(bool, afterSuspension);
        QFETCH(QString, logged);

        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^" + QRegularExpression::escape(logged) + "$"));
        if (afterSuspension) {
            bool reached = false;
            rx::spawn(throwAfter(1ms, "boom", &reached), "ticker");
            // The failure is logged in the same call that sets the flag.
            QTRY_VERIFY(reached);
        } else {
            rx::spawn(throwAtOnce(), "ticker");
        }
    }

    // A core call run as a task hands its value, its completion or its failure to whoever
    // awaits the task, whether it had finished already or finishes later.
    void awaitCallPassesTheOutcomeThrough_data()
    {
        QTest::addColumn<bool>("finishedBefore");
        QTest::addColumn<CallEnd>("end");
        QTest::addColumn<QString>("error");
        for (bool before : {false, true}) {
            const char *when = before ? "finished before" : "finished later";
            QTest::addRow("value, %s", when) << before << CallEnd::value << QString();
            QTest::addRow("failure, %s", when)
                << before << CallEnd::failure << "CoreCallException(ERR, refused)";
        }
    }
    void awaitCallPassesTheOutcomeThrough()
    {
        QFETCH(bool, finishedBefore);
        QFETCH(CallEnd, end);
        QFETCH(QString, error);
        const auto finish = [end](auto &completer, auto... value) {
            if (end == CallEnd::value)
                completer.complete(value...);
            else
                completer.completeWithError(failureOf(end));
        };

        Completer<int> valueCall;
        Completer<void> voidCall;
        Future<int> valueFuture = valueCall.future();
        Future<void> voidFuture = voidCall.future();
        if (finishedBefore) {
            valueFuture =
                end == CallEnd::value ? Future<int>::ready(5) : Future<int>::failed(failureOf(end));
            voidFuture = end == CallEnd::value ? Future<void>::ready({})
                                               : Future<void>::failed(failureOf(end));
        }
        Outcome valueOut;
        Outcome voidOut;
        rx::spawn(awaitInto(&valueOut, rx::awaitCall(valueFuture)), "value call");
        rx::spawn(awaitVoidInto(&voidOut, rx::awaitCall(voidFuture)), "void call");
        if (!finishedBefore) {
            QVERIFY(!valueOut.done);
            QVERIFY(!voidOut.done);
            finish(valueCall, 5);
            finish(voidCall);
        }
        QTRY_VERIFY(valueOut.done && voidOut.done);
        QCOMPARE(valueOut.error, error);
        QCOMPARE(voidOut.error, error);
        QCOMPARE(valueOut.value, error.isEmpty() ? std::optional<int>(5) : std::nullopt);
    }

    // Detached, a failed core call is logged under the name spawn was given and the program goes
    // on; a call that succeeds logs nothing.
    void spawnedCallLogsItsFailure_data()
    {
        QTest::addColumn<CallEnd>("end");
        QTest::addColumn<QString>("logged");
        QTest::newRow("success") << CallEnd::value << QString();
        QTest::newRow("failure the core answered")
            << CallEnd::failure
            << R"(Detached task "send chat" failed: CoreCallException(ERR, refused))";
        QTest::newRow("reply closed as its window went")
            << CallEnd::closed
            << R"(Detached task "send chat" failed: The reply port lumivane_op was closed )"
               "before the core answered";
        QTest::newRow("unknown failure")
            << CallEnd::unknown << R"(Detached task "send chat" failed with an unknown exception)";
    }
    void spawnedCallLogsItsFailure()
    {
        QFETCH(CallEnd, end);
        QFETCH(QString, logged);

        QTest::failOnWarning(QRegularExpression(".*"));
        if (!logged.isEmpty())
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression("^" + QRegularExpression::escape(logged) + "$"));
        Completer<void> call;
        rx::spawn(rx::awaitCall(call.future()), "send chat");
        if (end == CallEnd::value)
            call.complete();
        else
            call.completeWithError(failureOf(end));
        // The call's awaiter, and with it the log, runs as the reply comes in.
        QTRY_VERIFY(call.future().isFinished());
    }

    void completerFirstCompletionWins()
    {
        Completer<int> completer;
        Completer<int> copy = completer;
        QVERIFY(!completer.isCompleted());
        QVERIFY(completer.complete(1));
        QVERIFY(copy.isCompleted());
        QVERIFY(!copy.complete(2));
        QVERIFY(!completer.completeWithError(std::make_exception_ptr(std::runtime_error("x"))));
        QTRY_VERIFY(completer.future().isFinished());
        QCOMPARE(completer.future().result(), 1);
    }

    // After the event loop has ended, what the windows' going queued still runs: a failed call
    // resumes its awaiter (which queues its next step), a delay whose object went ends, so no
    // coroutine stays suspended when the program ends.
    void finishPendingWorkRunsWhatQuittingQueued()
    {
        Completer<int> call;
        Outcome out;
        rx::spawn(awaitInto(&out, askAgainAfterAFailure(call.future())), "call");
        auto window = std::make_unique<QObject>();
        bool delayEnded = false;
        rx::spawn(markAfterDelayOf(window.get(), 1h, &delayEnded), "delay");

        call.completeWithError(std::make_exception_ptr(std::runtime_error("window gone")));
        window.reset();
        QVERIFY(!out.done);
        rx::finishPendingWork();
        QVERIFY(out.done);
        QCOMPARE(out.value, 7);
        QVERIFY(delayEnded);
    }

    // The program's end waits for every close: one already running, and one that an object
    // starts as it goes when the event loop deletes it later, as a window's removal (a queued
    // call) deletes its pages, or a step further away.
    void closingFinishedWaitsForEveryClose_data()
    {
        QTest::addColumn<int>("queuedCalls");
        QTest::newRow("a close already running") << 0;
        QTest::newRow("a close of a page its window's removal deletes") << 1;
        QTest::newRow("a close a step further away") << 2;
    }
    void closingFinishedWaitsForEveryClose()
    {
        QFETCH(int, queuedCalls);
        Completer<void> reply;
        bool closeEnded = false;
        QPointer<QObject> page = new QObject;
        connect(page, &QObject::destroyed, this,
                [&] { rx::spawnClosing(endWhen(reply.future(), &closeEnded), "page close"); });
        std::function<void(int)> removeLater = [&](int calls) {
            if (calls == 0) {
                page->deleteLater();
                return;
            }
            QMetaObject::invokeMethod(
                this, [&removeLater, calls] { removeLater(calls - 1); }, Qt::QueuedConnection);
        };
        if (queuedCalls == 0)
            delete page;
        else
            removeLater(queuedCalls);
        bool over = false;
        rx::spawn(awaitClosing(&over), "end");

        QTRY_VERIFY(!page);
        QCOMPARE(rx::pendingClosing(), 1);
        QVERIFY(!over);
        reply.complete();
        QTRY_VERIFY(over);
        QVERIFY(closeEnded);
        QCOMPARE(rx::pendingClosing(), 0);
    }

    // A step of a close: the close goes on once the step ends, or once the step limit has passed
    // when the core never answers; a failure reaches the caller. Either way the step counts as a
    // closing task until it ends, so the program's end still waits for it within its own bound.
    void closingStepBoundsTheWait_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("inTime");
        QTest::addColumn<QString>("error");
        QTest::newRow("answered") << "answer" << true << QString();
        QTest::newRow("refused") << "error" << true << "refused";
        QTest::newRow("never answered") << "none" << false << QString();
    }
    void closingStepBoundsTheWait()
    {
        QFETCH(QString, reply);
        QFETCH(bool, inTime);
        QFETCH(QString, error);
        rx::setClosingWaitLimitForTesting(200ms);
        const auto restore = qScopeGuard([] { rx::setClosingWaitLimitForTesting(10s); });
        QCOMPARE(rx::closingStepLimit(), 50ms);

        Completer<int> call;
        Outcome out;
        rx::spawn(awaitInto(&out, stepOutcome(call.future())), "close");
        QVERIFY(!out.done);
        QCOMPARE(rx::pendingClosing(), 1);
        if (reply == QLatin1String("answer"))
            call.complete(1);
        else if (reply == QLatin1String("error"))
            call.completeWithError(std::make_exception_ptr(std::runtime_error("refused")));
        QTRY_VERIFY(out.done);
        QCOMPARE(out.error, error);
        if (error.isEmpty())
            QCOMPARE(out.value, inTime ? 1 : 0);
        // An abandoned step still counts until it ends; a late answer ends it.
        QCOMPARE(rx::pendingClosing(), inTime ? 0 : 1);
        if (!inTime) {
            call.complete(1);
            QTRY_COMPARE(rx::pendingClosing(), 0);
        }
    }

    // complete() runs inside a button's click handler: the awaiting coroutine must not run
    // there (it may destroy the button).
    void completerResumesTheAwaiterLater()
    {
        Completer<void> completer;
        bool resumed = false;
        rx::spawn(awaitVoid(completer.future(), &resumed), "dialog");
        completer.complete();
        QVERIFY(!resumed);
        QTRY_VERIFY(resumed);
    }

    void completerErrorReachesTheAwaiter()
    {
        Completer<int> completer;
        Outcome out;
        rx::spawn(awaitInto(&out, rx::withTimeout(completer.future(), 5s)), "dialog");
        completer.completeWithError(std::make_exception_ptr(std::runtime_error("closed")));
        QTRY_VERIFY(out.done);
        QCOMPARE(out.error, QString("closed"));
    }
};

LV_TEST_GUILESS_MAIN(TstTasks)
#include "tst_tasks.moc"
