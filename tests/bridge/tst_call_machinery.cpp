// The bridge's call machinery against fake exports: encodings, the three call modes, the reply
// protocol and the post function, with the core's side played by the test.

#include "bridge/bridge_scope.h"
#include "bridge/core_call_exception.h"
#include "bridge/lumivane_platform.h"
#include "bridge/reply_port.h"
#include "generated_bridge.h"
#include "support/fake_core.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

using namespace lv::bridge;
using lvtest::FakeCore;

namespace {

// Takes the exception kept in the future and turns it into text, so a test can compare the wording
// without a try block around result(), which would rethrow it.
template <typename T> QString failureText(const Future<T> &f)
{
    return describeException(f.error());
}

// Runs the error text of an exception thrown by fn.
template <typename Fn> QString thrownText(Fn &&fn)
{
    // Catches everything, not just CoreCallException, because the refusals tested this way may be
    // of other types; describeException turns whatever was thrown into text.
    try {
        fn();
    } catch (...) {
        return describeException(std::current_exception());
    }
    // An fn that does not throw gives an empty text, so the contains() checks of the callers fail
    // instead of passing by accident.
    return {};
}

// The key is taken by value because the coroutine goes on after the calling statement, when a
// temporary would be gone. The bridge and out are plain pointers, so both must outlive the await.
QCoro::Task<void> awaitOption(LumivaneImpl *bridge, QString key, QString *out)
{
    *out = co_await bridge->mainGetOption(key);
}

// How an awaited call ended, as its coroutine saw it.
struct Outcome
{
    // A count rather than a flag, so that a coroutine resumed twice shows up as 2.
    int resumed = 0;
    QString value;
    QString error;
};

// Awaits the future and notes how it ended. The frame holds the future (and alive): once the
// coroutine ends, nothing of it may stay.
QCoro::Task<void> awaitAndNote(Future<QString> future, std::shared_ptr<Outcome> outcome,
                               std::shared_ptr<int> alive)
{
    // Both endings lead to the same increment below: a value fills value, an exception fills
    // error. Nothing is rethrown, so the frame always runs to its end and lets go of its
    // parameters.
    try {
        outcome->value = co_await future;
    } catch (...) {
        outcome->error = describeException(std::current_exception());
    }
    ++outcome->resumed;
}

// How pendingCallFailsOnceWhenItsPortCloses takes the port away. The values travel through the
// test table as int, hence the casts in the rows.
enum ClosedBy { WindowGoes, WindowGoesWithTheReplyQueued, PortClosed };

// The endings watchCountsSettleHoweverTheCallEnds goes through. The last one uses a stream instead
// of a call and so expects different counts.
enum WatchedEnding {
    ReplyDelivered,
    ReplyPostedInsideTheCall,
    WindowGoesWithItsReplyQueued,
    PortClosedWithItsReplyQueued,
    StreamItemsDelivered
};

// (replies due, messages queued) as the calling thread counts them for its watch.
std::pair<int, int> watchCounts()
{
    // The counts belong to the calling thread, so this must be called on the thread that owns the
    // ports, here the test's own thread. A call with no answer yet reads (1, 0); once its answer
    // is queued, (1, 1).
    const PortRegistry::ThreadCounts counts = PortRegistry::countsOfThisThread();
    return {counts.due, counts.queued};
}

// Waits in the event loop as a window does until the future finishes; a lost wake-up ends the
// wait after a long guard instead of hanging the run.
template <typename T> bool waitInEventLoop(const Future<T> &future)
{
    // The callback is registered before the check, so a future that finishes in between is not
    // missed, and one already finished skips exec(), which would otherwise wait for a quit() that
    // had come too early.
    QEventLoop loop;
    future.onFinished([&loop](const auto &) { loop.quit(); });
    if (!future.isFinished()) {
        // The loop is the timer's context object, so a guard still pending when the wait ends goes
        // away with its loop and cannot disturb a later one.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // False means that the guard ended the wait, which the caller must check before it reads the
    // result.
    return future.isFinished();
}

// An address that must never be read: the sanitizer would stop the test if it were.
PostedObject *const kPoison = reinterpret_cast<PostedObject *>(uintptr_t(0x10));

} // namespace

// The test's thread plays the window's thread: bridge calls are made on it and replies reach it
// through its event loop. The fake core notes each native call, and a test answers by posting a
// built message to the port of that call. Every test, and every row of a data-driven one, runs
// between its own init() and cleanup().
class TestCallMachinery : public QObject
{
    Q_OBJECT

private:
    // The members depend on each other in this order: the bridge is made from the core's lookup
    // and the scope, so the core comes first and must go last.
    std::unique_ptr<FakeCore> m_core;
    std::unique_ptr<BridgeScope> m_scope;
    std::unique_ptr<LumivaneImpl> m_bridge;

private slots:
    void init()
    {
        // The core must exist before its lookup is passed on, and the scope before the bridge is
        // created in it.
        m_core = std::make_unique<FakeCore>();
        m_scope = std::make_unique<BridgeScope>();
        m_bridge = LumivaneImpl::create(m_core->lookup(), *m_scope);
    }

    void cleanup()
    {
        // Taken down in the reverse order of init(). Resetting a pointer that a test has already
        // reset does nothing, so tests may let the window go themselves.
        m_bridge.reset();
        m_scope.reset();
        m_core.reset();
        // A port still open once the scope is gone would be a leak. Checking it here covers each
        // test without a line of its own.
        QCOMPARE(PortRegistry::instance().openCount(), size_t(0));
    }

    void buildingHandsThePostFunctionOverAndResolvesNothingElse()
    {
        // Creating the bridge already gave the core the address it posts through, so the core can
        // answer the very first call.
        QVERIFY(m_core->postFunction == &PortRegistry::post);
        // One entry in all: the exports behind the single calls are looked up when they are first
        // used, which is what lets lookupFailureIsRetriedInEveryMode make them fail later.
        QCOMPARE(m_core->lookupCounts.size(), size_t(1));
        QCOMPARE(m_core->lookupCounts.count("store_ui_post_cobject"), size_t(1));
    }

    void secondBridgeInOneWindowIsRefused()
    {
        // The scope already holds the bridge from init(), so a second create() with it throws, and
        // the text names the class concerned.
        const QString text = thrownText([&] { LumivaneImpl::create(m_core->lookup(), *m_scope); });
        QVERIFY2(text.contains(QLatin1String("LumivaneImpl")), qPrintable(text));
        // The first bridge stays in use, and another window may have its own.
        auto f = m_bridge->mainGetOption(QStringLiteral("k"));
        QVERIFY(m_core->post(m_core->last().port, m_core->build.ok(m_core->build.str("v"))));
        QTRY_VERIFY(f.isFinished());
        // The second scope is a local of its own, and the bridge made in it is a temporary that
        // goes at the end of the statement, before its scope.
        BridgeScope otherWindow;
        QVERIFY(LumivaneImpl::create(m_core->lookup(), otherWindow) != nullptr);
    }

    void textEncodings()
    {
        // The four text arguments arrive as lists 0 to 3 in the order of the call. The last one
        // has characters outside ASCII, so a conversion other than UTF-8 would change its bytes.
        m_bridge->mainHttpRequest(QString(), QStringLiteral("GET"), std::nullopt,
                                  QStringLiteral("Grüße ✓"));
        const auto &call = m_core->last();
        QCOMPARE(call.lists.size(), size_t(4));
        // Empty text is a list of 0 bytes, never a null pointer; a null String? is null.
        QVERIFY(call.lists[0].has_value());
        QCOMPARE(call.lists[0]->size(), 0);
        QCOMPARE(*call.lists[1], QByteArray("GET"));
        QVERIFY(!call.lists[2].has_value());
        QCOMPARE(*call.lists[3], QStringLiteral("Grüße ✓").toUtf8());

        // An optional holding a null QString counts as present, so it arrives as 0 bytes. Together
        // with the std::nullopt above this shows that only a missing optional becomes a null
        // pointer.
        m_bridge->mainHttpRequest(QStringLiteral("u"), QStringLiteral("POST"), QString(),
                                  QString());
        QVERIFY(m_core->last().lists[2].has_value());
        QCOMPARE(m_core->last().lists[2]->size(), 0);
    }

    void uuidBytesAndIntegerListEncodings()
    {
        // The bytes must come in the order in which the id is written. Storing the first group as
        // a little-endian number would give 33221100 at the start instead of 00112233.
        const QUuid id(QStringLiteral("{00112233-4455-6677-8899-aabbccddeeff}"));
        // The fake core sorts arguments by kind, so each index counts within its kind: the id is
        // byte list 0 although it is the second argument, and true is number 0 with the value 1.
        // The integers include a negative one and the largest int32.
        m_bridge->sessionSwitchDisplay(true, id, {3, -1, 2147483647});
        const auto &call = m_core->last();
        QCOMPARE(call.lists[0]->toHex(), QByteArray("00112233445566778899aabbccddeeff"));
        QCOMPARE(call.intLists[0], (QList<int32_t>{3, -1, 2147483647}));
        QCOMPARE(call.numbers[0], uint64_t(1));

        // The length is given because the data starts with a zero byte; without it QByteArray
        // would stop there and the test would send nothing.
        m_bridge->pluginEvent(QStringLiteral("p"), QString(), QByteArray("\0\1\2", 3));
        QCOMPARE(*m_core->last().lists[2], QByteArray("\0\1\2", 3));
        // An empty integer list still arrives as a list, with size 0.
        m_bridge->sessionSwitchDisplay(false, id, {});
        QCOMPARE(m_core->last().intLists[0].size(), 0);
    }

    void unsignedArgumentsAreCheckedBeforeAnythingIsPassed()
    {
        const QUuid id = QUuid::createUuid();
        m_bridge->sessionSetSize(id, 1, 1920, 1080);
        // The id is not among the numbers since it travels as a byte list, so the numbers are just
        // the three that were passed.
        QCOMPARE(m_core->last().numbers, (std::vector<uint64_t>{1, 1920, 1080}));
        // 4294967295 is 2^32 - 1, the largest value a u32 holds, and must pass unchanged. It is
        // number 2, after 7 and 24.
        m_bridge->sessionOpenTerminal(id, 7, 24, 4294967295LL);
        QCOMPARE(m_core->last().numbers[2], uint64_t(4294967295U));

        const size_t before = m_core->calls.size();
        QVERIFY(thrownText([&] {
                    // -1 would turn into a huge value if it were simply cast to an unsigned type;
                    // the bridge throws and names the type that was exceeded.
                    m_bridge->sessionSetSize(id, -1, 1, 1);
                }).contains(QLatin1String("usize")));
        QVERIFY(thrownText([&] {
                    // 4294967296 is 2^32, one above the limit, and would wrap to 0 in a u32.
                    m_bridge->sessionOpenTerminal(id, 1, 4294967296LL, 1);
                }).contains(QLatin1String("u32")));
        // The number of recorded calls has not grown, so both refusals came before the native
        // function was reached.
        QCOMPARE(m_core->calls.size(), before);
    }

    void asyncReplyCompletesOnTheWindowThread()
    {
        // The native call is made inside mainGetOption, so the fake core already has its port and
        // arguments when the future is returned.
        auto f = m_bridge->mainGetOption(QStringLiteral("key"));
        QCOMPARE(*m_core->last().lists[0], QByteArray("key"));
        QVERIFY(!f.isFinished());
        QVERIFY(m_core->post(m_core->last().port, m_core->build.ok(m_core->build.str("value"))));
        QVERIFY(!f.isFinished()); // delivery is always queued
        QTRY_VERIFY(f.isFinished());
        QCOMPARE(f.result(), QStringLiteral("value"));
    }

    void coroutineAwaitsTheFuture()
    {
        // Declared in the test and written by the coroutine after the reply, so it must stay alive
        // until the comparison below has succeeded.
        QString out;
        // The coroutine runs at once up to its co_await, so the call is recorded when this
        // returns. The returned task is dropped, yet the coroutine goes on when the reply comes.
        awaitOption(m_bridge.get(), QStringLiteral("k"), &out);
        QVERIFY(
            m_core->post(m_core->last().port, m_core->build.ok(m_core->build.str("from core"))));
        QTRY_COMPARE(out, QStringLiteral("from core"));
    }

    void replyProtocol_data()
    {
        // The shape is an index into the array in replyProtocol, so rows and array must keep the
        // same order. The messages cannot be in the table itself: this function runs before
        // init(), when there is no fake core to build them.
        QTest::addColumn<int>("shape");
        QTest::addColumn<QString>("expected");
        // The text for an unknown message shows the first list element as action and the whole
        // list as raw: [7, x, 1.5] gives action=7. A message that is not a list has no tag, so
        // action is null.
        QTest::newRow("unknown tag") << 0 << "Unsupported message, action=3 raw=[3]";
        QTest::newRow("unknown tag with payload")
            << 1 << "Unsupported message, action=7 raw=[7, x, 1.5]";
        QTest::newRow("error reply") << 2 << "CoreCallException(E_CODE, went wrong)";
        QTest::newRow("close to a call") << 3 << "The core closed the reply without an answer";
        QTest::newRow("invalid kind") << 4 << "Can't read invalid data type 9";
        // The unreadable value sits two lists deep and still fails the whole message.
        QTest::newRow("invalid kind nested") << 5 << "Can't read invalid data type 12";
        QTest::newRow("wrong result kind") << 6 << "Expected String from the core, got 5";
        QTest::newRow("not a list") << 7 << "Unsupported message, action=null raw=hello";
    }

    void replyProtocol()
    {
        QFETCH(int, shape);
        QFETCH(QString, expected);
        auto &b = m_core->build;
        PostedObject *messages[] = {
            b.list({b.i32(3)}),
            b.list({b.i32(7), b.str("x"), b.f64(1.5)}),
            b.error("E_CODE", "went wrong"),
            b.closeMessage(),
            b.kind(9),
            b.list({b.i32(0), b.list({b.kind(12)})}),
            b.ok(b.i32(5)),
            b.str("hello"),
        };
        auto f = m_bridge->mainGetOption(QStringLiteral("k"));
        // The post is accepted even for a malformed message, because the port is open; what is
        // wrong with it shows later, as the error of the future.
        QVERIFY(m_core->post(m_core->last().port, messages[shape]));
        QTRY_VERIFY(f.isFinished());
        QVERIFY(f.hasError());
        QCOMPARE(failureText(f), expected);
    }

    void errorReplyCarriesCodeMessageAndDetails()
    {
        auto f = m_bridge->mainGetOption(QStringLiteral("k"));
        auto &b = m_core->build;
        // The code is text even when it looks like a number, and the third part is an optional
        // value of its own that the exception keeps as details.
        m_core->post(m_core->last().port,
                     b.error("404", "missing", b.list({b.str("d"), b.i64(1)})));
        QTRY_VERIFY(f.isFinished());
        // result() rethrows the stored exception with its own type, so code, message and details
        // can be read separately instead of from one text.
        try {
            f.result();
            QFAIL("no exception");
        } catch (const CoreCallException &e) {
            QCOMPARE(e.code(), QStringLiteral("404"));
            QCOMPARE(e.message(), QStringLiteral("missing"));
            QCOMPARE(e.details().debugText(), QStringLiteral("[d, 1]"));
        }
    }

    void unitResultIgnoresTheValue()
    {
        auto f = m_bridge->mainSetOption(QStringLiteral("k"), QStringLiteral("v"));
        // A string is posted where no result is expected. A call with a typed result would fail on
        // a value of the wrong kind; this one must not look at it.
        m_core->post(m_core->last().port, m_core->build.ok(m_core->build.str("anything")));
        QTRY_VERIFY(f.isFinished());
        QVERIFY(!f.hasError());
    }

    void doubleResult()
    {
        auto f = m_bridge->cmGetClickTime();
        // Far above the 32-bit integer range and beyond what a float can hold to the unit, so a
        // narrowing on the way would give a clearly different number.
        m_core->post(m_core->last().port, m_core->build.ok(m_core->build.f64(1718000000123.5)));
        QTRY_VERIFY(f.isFinished());
        QCOMPARE(f.result(), 1718000000123.5);
    }

    void repliesCompleteInTheirOrderOfArrival()
    {
        QStringList order;
        auto first = m_bridge->mainGetOption(QStringLiteral("a"));
        // The port is read right after each call, because last() moves on to the next one.
        const int64_t firstPort = m_core->last().port;
        auto second = m_bridge->mainGetOption(QStringLiteral("b"));
        const int64_t secondPort = m_core->last().port;
        first.onFinished([&](const auto &f) { order << f.result(); });
        second.onFinished([&](const auto &f) { order << f.result(); });
        // Answered in the reverse order of the calls. The expected order b, a shows that
        // completion follows the posts, not the calls, and that each reply finds its own future.
        m_core->post(secondPort, m_core->build.ok(m_core->build.str("b")));
        m_core->post(firstPort, m_core->build.ok(m_core->build.str("a")));
        QTRY_COMPARE(order.size(), 2);
        QCOMPARE(order, (QStringList{"b", "a"}));
    }

    void postFromAForeignThread()
    {
        auto f = m_bridge->mainGetOption(QStringLiteral("k"));
        const int64_t port = m_core->last().port;
        QThread *deliveredOn = nullptr;
        f.onFinished([&](const auto &) { deliveredOn = QThread::currentThread(); });
        bool posted = false;
        // The test's thread waits in join() and runs no events meanwhile, so the post must succeed
        // without its help. The join also makes posted readable here without a lock.
        std::thread core(
            [&] { posted = m_core->post(port, m_core->build.ok(m_core->build.str("t"))); });
        core.join();
        QVERIFY(posted);
        QTRY_VERIFY(f.isFinished());
        QCOMPARE(f.result(), QStringLiteral("t"));
        // The post came from the other thread, but the callback has to run on the window's.
        QCOMPARE(deliveredOn, QThread::currentThread());
    }

    void postFromInsideTheNativeCall()
    {
        // The hook runs while the native function is still being called, before mainGetOption
        // returns, so the port must already be open at that point for the post to be accepted.
        m_core->onCall = [this](const lvtest::FakeCall &call) {
            QVERIFY(m_core->post(call.port, m_core->build.ok(m_core->build.str("inline"))));
        };
        auto f = m_bridge->mainGetOption(QStringLiteral("k"));
        m_core->onCall = nullptr;
        QVERIFY(!f.isFinished()); // never delivered re-entrantly
        QTRY_VERIFY(f.isFinished());
        QCOMPARE(f.result(), QStringLiteral("inline"));
    }

    // While a reply is due the window's thread watches for it before its event loop blocks. It
    // counts each reply as due while its port is open and each message as queued until it ran or
    // was dropped; a count left behind would keep the thread watching after every call, or stop
    // it from ever watching again.
    void watchCountsSettleHoweverTheCallEnds_data()
    {
        // These rows differ in when the reply is posted and in what happens to it afterwards; each
        // must lead back to the counts (0, 0).
        QTest::addColumn<int>("ending");
        QTest::newRow("reply delivered") << int(ReplyDelivered);
        QTest::newRow("reply posted from inside the call") << int(ReplyPostedInsideTheCall);
        QTest::newRow("window goes with its reply queued") << int(WindowGoesWithItsReplyQueued);
        QTest::newRow("port closed with its reply queued") << int(PortClosedWithItsReplyQueued);
        QTest::newRow("stream items delivered") << int(StreamItemsDelivered);
    }

    void watchCountsSettleHoweverTheCallEnds()
    {
        QFETCH(int, ending);
        QCOMPARE(watchCounts(), std::pair(0, 0));
        // One message serves for all posts of a row; the stream row posts it twice.
        PostedObject *reply = m_core->build.ok(m_core->build.str("watched"));
        // Posting from another thread shows that a queued message is counted for the thread that
        // owns the port, not for the one that posts.
        const auto postFromTheCoreThread = [&](int64_t port) {
            bool posted = false;
            std::thread core([&] { posted = m_core->post(port, reply); });
            core.join();
            return posted;
        };

        if (ending == StreamItemsDelivered) {
            auto stream = m_bridge->startGlobalEventStream(QStringLiteral("main"));
            QStringList items;
            auto sub = stream.listen([&](QString s) { items << s; });
            QCOMPARE(watchCounts(), std::pair(0, 0)); // a stream's items are not replies
            QVERIFY(postFromTheCoreThread(m_core->last().port));
            QVERIFY(postFromTheCoreThread(m_core->last().port));
            // Two items are queued and no reply is due, so the pair is (0, 2), and it returns to
            // (0, 0) once both have run.
            QCOMPARE(watchCounts(), std::pair(0, 2));
            QTRY_COMPARE(items.size(), 2);
            QCOMPARE(watchCounts(), std::pair(0, 0));
            return;
        }

        if (ending == ReplyPostedInsideTheCall)
            m_core->onCall = [&](const lvtest::FakeCall &call) {
                QVERIFY(m_core->post(call.port, reply));
            };
        auto f = m_bridge->mainGetOption(QStringLiteral("k"));
        m_core->onCall = nullptr;
        const int64_t port = m_core->last().port;
        if (ending != ReplyPostedInsideTheCall) {
            // The reply is due from the moment of the call, before anything was posted.
            QCOMPARE(watchCounts(), std::pair(1, 0));
            QVERIFY(postFromTheCoreThread(port));
        }
        // Posting does not settle the reply: the port stays open until the message has been
        // delivered, so both counts are 1 in every ending that gets here.
        QCOMPARE(watchCounts(), std::pair(1, 1));

        // The next two endings close the port between post and delivery: one by letting the window
        // go, the other directly in the registry.
        if (ending == WindowGoesWithItsReplyQueued) {
            m_bridge.reset();
            m_scope.reset();
        } else if (ending == PortClosedWithItsReplyQueued) {
            PortRegistry::instance().close(port);
        }
        // One pass over the posted events has to be enough, so the checks below do not wait as
        // QTRY_VERIFY would.
        QVERIFY(lvtest::processPostedEvents());
        QVERIFY(f.isFinished());
        // A reply that was queued when its port closed is not used: the future fails in these two
        // endings and succeeds in the other two.
        QCOMPARE(f.hasError(),
                 ending == WindowGoesWithItsReplyQueued || ending == PortClosedWithItsReplyQueued);
        QCOMPARE(watchCounts(), std::pair(0, 0));
    }

    // A core thread answers each call either at once, while the window's thread still watches,
    // or only after that thread has gone to sleep in its event loop: every reply arrives either
    // way. A call whose reply never comes leaves the loop serving its other events.
    void repliesReachAThreadWaitingInItsEventLoop()
    {
        // Guards calls and stop, which both threads use. The two answer flags need no lock, since
        // only the test's thread reads and writes them: the hook runs inside the call.
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::pair<int64_t, bool>> calls; // port, answer late
        bool stop = false;
        bool answerLate = false;
        bool answerNever = false;
        PostedObject *reply = m_core->build.ok(m_core->build.str("answer"));
        std::thread core([&] {
            std::unique_lock lock(mutex);
            for (;;) {
                wake.wait(lock, [&] { return stop || !calls.empty(); });
                // Woken with an empty queue means that stop is set. Calls still queued at that
                // time are answered first, so none is lost by stopping.
                if (calls.empty())
                    return;
                const auto [port, late] = calls.front();
                calls.pop_front();
                // The lock is released for the pause and the post, so the window's thread can
                // queue its next call without waiting for either.
                lock.unlock();
                if (late)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                m_core->post(port, reply);
                lock.lock();
            }
        });
        // The core thread ends, and the fake core forgets it, however the test ends.
        const auto stopCore = qScopeGuard([&] {
            {
                // Setting stop under the lock keeps the change from falling between the thread's
                // check of its condition and its wait, where the wake-up would be lost.
                std::lock_guard lock(mutex);
                stop = true;
            }
            wake.notify_one();
            core.join();
            m_core->onCall = nullptr;
        });
        m_core->onCall = [&](const lvtest::FakeCall &call) {
            // The call is neither queued nor answered, so its port stays open with a reply due.
            if (answerNever)
                return;
            {
                std::lock_guard lock(mutex);
                calls.emplace_back(call.port, answerLate);
            }
            wake.notify_one();
        };

        for (int i = 0; i < 60; ++i) {
            // Every third call is answered late: i = 0 and 1 at once, i = 2 after the pause, so 20
            // of the 60 find the thread asleep in its loop.
            answerLate = i % 3 == 2;
            auto f = m_bridge->mainGetOption(QStringLiteral("k"));
            QVERIFY(waitInEventLoop(f));
            QCOMPARE(f.result(), QStringLiteral("answer"));
        }

        answerNever = true;
        auto unanswered = m_bridge->mainGetOption(QStringLiteral("never"));
        bool fired = false;
        // The zero timer stands for the window's other work. The loop below may block for events,
        // so it ends only if a due reply does not keep the timer from firing.
        QTimer::singleShot(0, [&fired] { fired = true; });
        while (!fired)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QVERIFY(!unanswered.isFinished());
        // The last answered call's port lets go of its count once the core thread has left it.
        QVERIFY(QTest::qWaitFor([this] { return watchCounts() == std::pair(1, 0); }));
    }

    void closedAndUnknownPortsAreRefusedWithoutReadingTheObject()
    {
        auto f = m_bridge->mainGetOption(QStringLiteral("k"));
        const int64_t port = m_core->last().port;
        QVERIFY(m_core->post(port, m_core->build.ok(m_core->build.str("once"))));
        QTRY_VERIFY(f.isFinished());
        // Delivering the answer closed the port. The post must return false by the port number
        // alone, as touching the object would read the poison address; the same goes for the
        // number below, which belongs to no open port.
        QVERIFY(!m_core->post(port, kPoison));
        QVERIFY(!m_core->post(987654321, kPoison));
    }

    void closedPortReceivesNothingMoreAfterQueuedPosts()
    {
        auto stream = m_bridge->startGlobalEventStream(QStringLiteral("main"));
        QStringList items;
        auto sub = stream.listen([&](QString s) { items << s; });
        const int64_t port = m_core->last().port;
        QVERIFY(m_core->post(port, m_core->build.ok(m_core->build.str("one"))));
        QVERIFY(m_core->post(port, m_core->build.ok(m_core->build.str("two"))));
        // Both posts were accepted, but cancelling closes the port, and the queued messages must
        // be dropped when their events run instead of reaching the listener.
        sub.cancel(); // both still queued
        QVERIFY(lvtest::processPostedEvents());
        QVERIFY(items.isEmpty());
        QVERIFY(!m_core->post(port, m_core->build.ok(m_core->build.str("three"))));
    }

    // A core thread keeps posting while windows come and go: nothing is ever queued to a window
    // being destroyed (the sanitizer would see the freed window), a window's messages reach only
    // it, and the window's thread never waits for the core's queueing to open its ports.
    void postsRacingWindowsGoing()
    {
        PostedObject *reply = m_core->build.ok(m_core->build.str("racing"));
        // Written by the test's thread each round and read by the core thread before each post.
        // The core thread may thus still post to a port whose window is just going, which is the
        // race this test wants.
        std::atomic<int64_t> port{0};
        std::atomic<bool> stop{false};
        std::atomic<int> accepted{0};
        std::thread core([&] {
            // Posts without a pause, so that some fall into every stage of a window's life. Only
            // posts that the registry took are counted.
            while (!stop.load()) {
                if (m_core->post(port.load(), reply))
                    accepted.fetch_add(1);
            }
        });
        int delivered = 0;
        for (int round = 0; round < 200; ++round) {
            auto scope = std::make_unique<BridgeScope>();
            // The handler runs on the test's thread, which owns the scope, so delivered can be a
            // plain int while accepted has to be atomic.
            port = PortRegistry::instance().open(scope.get(), QStringLiteral("race"), false,
                                                 [&delivered](PostedMessage message) {
                                                     QVERIFY(message.readError.isEmpty());
                                                     ++delivered;
                                                 });
            // Some of its messages arrive; the rest are still queued when the window goes.
            const int before = delivered;
            // Each round must see at least one delivery, so that the window goes while posts are
            // really coming in; the deadline turns a stall into a failure instead of a hang.
            const QDeadlineTimer deadline(5000);
            while (delivered == before && !deadline.hasExpired())
                QCoreApplication::processEvents();
            QVERIFY(delivered > before);
            // The window is destroyed while the core thread keeps posting to its port. The events
            // that were still queued get their turn right after.
            scope.reset();
            QCoreApplication::processEvents();
        }
        stop = true;
        // The thread counts a post only after it has returned, so the numbers may be compared only
        // once it has ended. Messages dropped with their window were accepted but not delivered,
        // hence at most and not equal.
        core.join();
        QVERIFY(delivered <= accepted.load());
    }

    void syncCall()
    {
        auto &b = m_core->build;
        // The result of a synchronous call is a value with an ok flag; true means that the value
        // is the answer.
        m_core->syncReturn = b.syncResult(b.str("local value"), true);
        QCOMPARE(m_bridge->mainGetLocalOption(QStringLiteral("key")),
                 QStringLiteral("local value"));
        // The returned object is given back exactly once, and the QString compared above does not
        // depend on it.
        QCOMPARE(m_core->released[m_core->syncReturn], 1);
    }

    void syncFailures_data()
    {
        // The shape indexes the array in syncFailures, so the rows must keep its order.
        QTest::addColumn<int>("shape");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        // The code tells who failed: EXECUTE_SYNC when the core itself reported an error through
        // its flag, EXECUTE_SYNC_ABORT when the bridge could not make sense of the returned
        // object.
        QTest::newRow("core error") << 0 << "EXECUTE_SYNC"
                                    << "option store is locked";
        QTest::newRow("wrong kind") << 1 << "EXECUTE_SYNC_ABORT"
                                    << "Expected String from the core, got 42";
        // The second element is the integer 1, which is not accepted in place of true.
        QTest::newRow("ok not a bool") << 2 << "EXECUTE_SYNC_ABORT"
                                       << "Invalid synchronous result [x, 1]";
        QTest::newRow("invalid kind") << 3 << "EXECUTE_SYNC_ABORT"
                                      << "Can't read invalid data type 10";
    }

    void syncFailures()
    {
        QFETCH(int, shape);
        QFETCH(QString, code);
        QFETCH(QString, message);
        auto &b = m_core->build;
        PostedObject *returns[] = {
            b.syncResult(b.str("option store is locked"), false),
            b.syncResult(b.i32(42), true),
            b.list({b.str("x"), b.i32(1)}),
            b.syncResult(b.kind(10), true),
        };
        m_core->syncReturn = returns[shape];
        try {
            m_bridge->mainGetLocalOption(QStringLiteral("k"));
            QFAIL("no exception");
        } catch (const CoreCallException &e) {
            QCOMPARE(e.code(), code);
            QCOMPARE(e.message(), message);
        }
        // A failed call has to release the object as well. The size is checked first, because
        // indexing the map would add an entry for a missing object.
        QCOMPARE(m_core->released.size(), size_t(1));
        QCOMPARE(m_core->released[returns[shape]], 1);
    }

    void lookupFailureIsRetriedInEveryMode()
    {
        auto &b = m_core->build;
        // Each export fails its first lookup and is found on the second, so a bridge that
        // remembered the failure would never get past it.
        m_core->failLookups = {{"wire_main_get_option", 1},
                               {"wire_main_get_local_option", 1},
                               {"wire_start_global_event_stream", 1}};

        // Asynchronous: thrown at the call, before a future exists.
        QVERIFY(thrownText([&] {
                    m_bridge->mainGetOption(QStringLiteral("k"));
                }).contains(QLatin1String("wire_main_get_option")));
        // No port may stay open for a call that never reached the core.
        QCOMPARE(PortRegistry::instance().openCount(), size_t(0));
        // The same call again now succeeds, so the export was looked up anew.
        auto f = m_bridge->mainGetOption(QStringLiteral("k"));
        m_core->post(m_core->last().port, b.ok(b.str("later")));
        QTRY_VERIFY(f.isFinished());
        QCOMPARE(f.result(), QStringLiteral("later"));

        // Synchronous: EXECUTE_SYNC_ABORT, nothing released.
        try {
            m_bridge->mainGetLocalOption(QStringLiteral("k"));
            QFAIL("no exception");
        } catch (const CoreCallException &e) {
            QCOMPARE(e.code(), QStringLiteral("EXECUTE_SYNC_ABORT"));
            QVERIFY(e.message().contains(QLatin1String("wire_main_get_local_option")));
        }
        // The failure came before the core returned an object, so there was nothing to give back.
        QVERIFY(m_core->released.empty());
        m_core->syncReturn = b.syncResult(b.str("ok"), true);
        QCOMPARE(m_bridge->mainGetLocalOption(QStringLiteral("k")), QStringLiteral("ok"));

        // Streaming: the stream's error when listened to, then its end.
        QString error;
        bool done = false;
        auto sub =
            m_bridge->startGlobalEventStream(QStringLiteral("main"))
                .listen([](QString) {}, [&](std::exception_ptr e) { error = describeException(e); },
                        [&] { done = true; });
        // Listening itself neither throws nor reports: the error arrives later, from the event
        // loop, when the listener already holds its subscription.
        QVERIFY(error.isEmpty());
        QTRY_VERIFY(done);
        QVERIFY(error.contains(QLatin1String("wire_start_global_event_stream")));
        QVERIFY(!sub.isActive());
        QStringList items;
        auto retry =
            m_bridge->startGlobalEventStream(QStringLiteral("main")).listen([&](QString s) {
                items << s;
            });
        m_core->post(m_core->last().port, b.ok(b.str("{}")));
        QTRY_COMPARE(items, QStringList{"{}"});
        retry.cancel();
        // One failed lookup and one that succeeded.
        QCOMPARE(m_core->lookupCounts["wire_start_global_event_stream"], 2);
    }

    void streamStartsOnListenAndCountsPerWindow()
    {
        auto first = m_bridge->startGlobalEventStream(QStringLiteral("main"));
        auto second = m_bridge->startGlobalEventStream(QStringLiteral("main"));
        QVERIFY(m_core->calls.empty()); // nothing reaches the core before a listener
        auto s1 = first.listen([](QString) {});
        auto s2 = second.listen([](QString) {});
        QCOMPARE(m_core->calls.size(), size_t(2));
        QCOMPARE(*m_core->last().lists[0], QByteArray("main"));
        // The number at the end of a port name counts the streams started under this name in one
        // window: 0 and 1 here, and 0 again for the other window below.
        QVERIFY(s1.portName().endsWith(QLatin1String("start_global_event_stream_0")));
        QVERIFY(s2.portName().endsWith(QLatin1String("start_global_event_stream_1")));

        BridgeScope otherWindow;
        auto other = LumivaneImpl::create(m_core->lookup(), otherWindow);
        auto s3 = other->startGlobalEventStream(QStringLiteral("remote,3")).listen([](QString) {});
        QVERIFY(s3.portName().endsWith(QLatin1String("start_global_event_stream_0")));
        // A stream can be listened to only once; the second attempt throws instead of opening
        // another port.
        QVERIFY(
            thrownText([&] { first.listen([](QString) {}); }).contains(QLatin1String("already")));
        s1.cancel();
        s2.cancel();
        s3.cancel();
    }

    void sessionStreamItems()
    {
        auto &b = m_core->build;
        // The id is compared below with its RFC 4122 bytes, the form in which the stream's start
        // passes it.
        const QUuid id = QUuid::createUuid();
        QList<EventToUI> items;
        QString error;
        int done = 0;
        auto sub = m_bridge->sessionStart(id, QStringLiteral("123456789"))
                       .listen([&](EventToUI e) { items << e; },
                               [&](std::exception_ptr e) { error = describeException(e); },
                               [&] { ++done; });
        const int64_t port = m_core->last().port;
        QCOMPARE(*m_core->last().lists[0], id.toRfc4122());
        // Each item is a list whose first number picks the kind of event: [0, text] becomes
        // event(text), [1, 2] becomes rgba(2) and [2, 0, true] becomes texture(0, true). The
        // number 3 is no known kind, so reading that item fails.
        m_core->post(port, b.ok(b.list({b.i32(0), b.str("{\"name\":\"peer_info\"}")})));
        m_core->post(port, b.ok(b.list({b.i32(1), b.i32(2)})));
        m_core->post(port, b.ok(b.list({b.i32(2), b.i32(0), b.boolean(true)})));
        m_core->post(port, b.ok(b.list({b.i32(3), b.i32(0)})));
        m_core->post(port, b.ok(b.list({b.i32(1), b.i32(5)}))); // after the failure: dropped
        // An item that cannot be read ends the stream: the error is reported, done follows once,
        // and the port closes. The three items before it have been delivered in order by then.
        QTRY_COMPARE(done, 1);
        QCOMPARE(items, (QList<EventToUI>{EventToUI::event("{\"name\":\"peer_info\"}"),
                                          EventToUI::rgba(2), EventToUI::texture(0, true)}));
        QCOMPARE(error, QStringLiteral("unreachable"));
        QVERIFY(!sub.isActive());
        QVERIFY(!PortRegistry::instance().isOpen(port));
    }

    void streamEndsOnClose()
    {
        auto &b = m_core->build;
        QStringList items;
        bool done = false;
        // The empty second argument leaves out the error handler, so this stream has only items
        // and an end.
        auto sub = m_bridge->startGlobalEventStream(QStringLiteral("cm"))
                       .listen([&](QString s) { items << s; }, {}, [&] { done = true; });
        const int64_t port = m_core->last().port;
        m_core->post(port, b.ok(b.str("a")));
        // A close message is the normal end of a stream, whereas for a single call it is an error,
        // as the replyProtocol rows show.
        m_core->post(port, b.closeMessage());
        QTRY_VERIFY(done);
        QCOMPARE(items, QStringList{"a"});
        // The end closed the port, so the core learns from the false that nobody listens any more.
        QVERIFY(!m_core->post(port, b.ok(b.str("late"))));
    }

    void externalTypedListIsReleasedOnce()
    {
        // The release function is a plain function pointer and cannot capture, so it reports
        // through statics. They are set to 0 below because statics keep their values between runs.
        static int releases = 0;
        static intptr_t releasedLength = 0;
        releases = 0;
        // The message points at this array instead of copying it, so the array must live until the
        // release has been seen below.
        int32_t data[3] = {4, 5, 6};
        auto f = m_bridge->mainGetOption(QStringLiteral("k"));
        auto &b = m_core->build;
        m_core->post(
            m_core->last().port,
            b.ok(b.external(LV_TYPED_INT32, reinterpret_cast<uint8_t *>(data), 3, data,
                            [](intptr_t len, void *) { ++releases, releasedLength = len; })));
        QTRY_VERIFY(f.isFinished());
        // The wrong kind of value is used on purpose: the error text lists 4, 5 and 6, which shows
        // that the elements were read while the memory was still valid.
        QCOMPARE(failureText(f), QStringLiteral("Expected String from the core, got [4, 5, 6]"));
        // The release may come after the future has finished, so it is waited for. It gets the
        // length as 3 elements, not as 12 bytes.
        QTRY_COMPARE(releases, 1);
        QCOMPARE(releasedLength, intptr_t(3));
    }

    void pendingCallFailsOnceWhenItsPortCloses_data()
    {
        QTest::addColumn<int>("closedBy");
        QTest::addColumn<bool>("awaited");
        QTest::newRow("window goes, awaited") << int(WindowGoes) << true;
        QTest::newRow("window goes, nobody awaits") << int(WindowGoes) << false;
        QTest::newRow("window goes with the reply queued")
            << int(WindowGoesWithTheReplyQueued) << true;
        QTest::newRow("port closed, awaited") << int(PortClosed) << true;
        QTest::newRow("port closed, nobody awaits") << int(PortClosed) << false;
    }

    void pendingCallFailsOnceWhenItsPortCloses()
    {
        QFETCH(int, closedBy);
        QFETCH(bool, awaited);
        auto outcome = std::make_shared<Outcome>();
        // These weak pointers watch what must disappear: the shared state of the future and,
        // through a counted int, the coroutine's frame. They do not keep either alive themselves.
        std::weak_ptr<void> state;
        std::weak_ptr<int> frame;
        {
            // The block ends the test's own hold on the future. From then on only the open port,
            // and the coroutine if there is one, can keep the state.
            auto f = m_bridge->mainGetOption(QStringLiteral("k"));
            state = f.state();
            if (awaited) {
                auto alive = std::make_shared<int>();
                frame = alive;
                // The last strong reference moves into the coroutine, so frame expires exactly
                // when the coroutine's frame is destroyed.
                awaitAndNote(f, outcome, std::move(alive));
            }
        }
        const int64_t port = m_core->last().port;
        // This reply is accepted but must not win: the call is expected to fail like the others,
        // with value left empty.
        if (closedBy == WindowGoesWithTheReplyQueued)
            QVERIFY(m_core->post(port, m_core->build.ok(m_core->build.str("too late"))));
        if (closedBy == PortClosed) {
            PortRegistry::instance().close(port);
        } else {
            m_bridge.reset();
            m_scope.reset();
        }
        QCOMPARE(outcome->resumed, 0); // never from inside the close
        QVERIFY(!m_core->post(port, kPoison));

        // With nobody awaiting, this is the only sign that the closed call was finished and its
        // state freed.
        QTRY_VERIFY(state.expired());
        if (awaited) {
            // Exactly one resumption, with an error that names the port by class and call. The
            // frame is gone as well, so neither a second resumption nor a leak can follow.
            QCOMPARE(outcome->resumed, 1);
            QVERIFY(frame.expired());
            QCOMPARE(outcome->error,
                     QStringLiteral("The reply port LumivaneImpl/main_get_option was closed "
                                    "before the core answered"));
            QVERIFY(outcome->value.isEmpty());
        }
    }

    void abandonedCallFailsOnALivingThread_data()
    {
        QTest::addColumn<bool>("windowThreadRuns");
        QTest::newRow("the window's thread while it runs") << true;
        QTest::newRow("the application's thread once the window's has ended") << false;
    }

    void abandonedCallFailsOnALivingThread()
    {
        QFETCH(bool, windowThreadRuns);
        // Shared with the callback, which may run on the other thread, and atomic because this
        // thread polls it meanwhile.
        auto failedOn = std::make_shared<std::atomic<QThread *>>(nullptr);
        std::unique_ptr<BridgeScope> scope; // deleted once its thread has ended
        // Starts its event loop on construction and stops it on destruction. Since it is declared
        // after scope, it ends first on every way out of the test.
        struct RunningThread : QThread
        {
            RunningThread()
            {
                start();
                QTRY_VERIFY(eventDispatcher()); // its event loop is ready
            }
            ~RunningThread() override
            {
                quit();
                wait();
            }
        } windowThread;
        scope = std::make_unique<BridgeScope>();
        // Moving the scope makes the new thread the window's thread, though the calls below are
        // still made from the test's thread.
        scope->moveToThread(&windowThread);
        auto bridge = LumivaneImpl::create(m_core->lookup(), *scope);
        auto f = bridge->mainGetOption(QStringLiteral("k"));
        f.onFinished([failedOn](const auto &) { *failedOn = QThread::currentThread(); });
        if (!windowThreadRuns) {
            // Once the thread has ended, no event loop is left there to deliver the failure, so it
            // has to come on another thread.
            windowThread.quit();
            windowThread.wait();
        }
        // Closed from the test's thread, which is not the window's in this test, so the failure
        // has to find its thread by itself.
        PortRegistry::instance().close(m_core->last().port);
        QTRY_VERIFY(failedOn->load() != nullptr);
        // While the window's thread runs, the callback belongs there; otherwise it falls to the
        // current thread, which is the application's.
        QCOMPARE(failedOn->load(), windowThreadRuns ? &windowThread : QThread::currentThread());
        QVERIFY(f.hasError());
    }
};

LV_TEST_GUILESS_MAIN(TestCallMachinery)
#include "tst_call_machinery.moc"
