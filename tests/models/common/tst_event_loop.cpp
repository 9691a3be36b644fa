#include "models/common/event_loop.h"
#include "reactive/completer.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <stdexcept>

using lv::reactive::Completer;

namespace {

enum class Kind { plain, unhandled, failing, waiting };

struct Recorder
{
    QStringList log;
    Completer<void> gate;
};

// Callbacks are free coroutines taking their arguments by value.
QCoro::Task<> consumePlain(Recorder *rec, QString data)
{
    rec->log << "consume " + data;
    co_return;
}

QCoro::Task<> consumeFailing(Recorder *rec, QString data)
{
    rec->log << "fail " + data;
    throw std::runtime_error("bad " + data.toStdString());
    co_return;
}

QCoro::Task<> consumeWaiting(Recorder *rec, QString data, lv::reactive::Future<void> gate)
{
    rec->log << "start " + data;
    co_await gate;
    rec->log << "end " + data;
}

class TestEvent : public lv::BaseEvent<Kind, QString>
{
public:
    TestEvent(Kind kind, QString data, Recorder *rec)
        : BaseEvent(kind, std::move(data))
        , m_rec(rec)
    {}

    Callback findCallback(const Kind &kind) override
    {
        Recorder *rec = m_rec;
        switch (kind) {
        case Kind::plain:
            return [rec](QString data) {
                return consumePlain(rec, std::move(data));
            };
        case Kind::failing:
            return [rec](QString data) {
                return consumeFailing(rec, std::move(data));
            };
        case Kind::waiting:
            return [rec](QString data) {
                return consumeWaiting(rec, std::move(data), rec->gate.future());
            };
        case Kind::unhandled:
            break;
        }
        return {};
    }

private:
    Recorder *m_rec;
};

class RecordingLoop : public lv::BaseEventLoop<TestEvent>
{
public:
    explicit RecordingLoop(Recorder *rec)
        : m_rec(rec)
    {}

    // Pushes events written as "a" (plain), "?a" (no callback), "!a" (callback fails),
    // "^a" (the pre-consume hook fails), "~a" (waits for the recorder's gate).
    void push(const QString &events)
    {
        for (QString token : events.split(' ', Qt::SkipEmptyParts)) {
            Kind kind = Kind::plain;
            if (token.startsWith('?'))
                kind = Kind::unhandled;
            else if (token.startsWith('!'))
                kind = Kind::failing;
            else if (token.startsWith('~'))
                kind = Kind::waiting;
            else if (token.startsWith('^'))
                m_failPreConsume << token.mid(1);
            if (!token.front().isLetter())
                token.remove(0, 1);
            pushEvent(TestEvent(kind, token, m_rec));
        }
    }

    QString pushOnClear;

protected:
    QCoro::Task<> onPreConsume(TestEvent &event) override
    {
        m_rec->log << "pre " + event.data();
        if (m_failPreConsume.contains(event.data()))
            throw std::runtime_error("bad " + event.data().toStdString());
        co_return;
    }

    QCoro::Task<> onEventsClear() override
    {
        m_rec->log << "clear";
        if (!pushOnClear.isEmpty())
            push(std::exchange(pushOnClear, QString()));
        co_return;
    }

private:
    Recorder *m_rec;
    QStringList m_failPreConsume;
};

QStringList steps(const QString &text)
{
    return text.split('|', Qt::SkipEmptyParts);
}

// Turns the event loop past two of the loop's periods, for checks that something does not happen:
// a tick due meanwhile has come first, and the drain it started ran as far as it could without
// waiting.
bool passTwoPeriods()
{
    return lvtest::runTimersDueWithin(2 * lv::detail::EventLoopDriver::kPeriod +
                                      std::chrono::milliseconds(10));
}

} // namespace

class TstEventLoop : public QObject
{
    Q_OBJECT

private slots:
    void drainsInPushOrder_data()
    {
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("expected");

        QTest::newRow("three events, hooks around each, one clear")
            << "a b c"
            << "pre a|consume a|pre b|consume b|pre c|consume c|clear";
        QTest::newRow("kind without callback is skipped")
            << "a ?x c"
            << "pre a|consume a|pre x|pre c|consume c|clear";
        QTest::newRow("only an unhandled event") << "?x"
                                                 << "pre x|clear";
    }
    void drainsInPushOrder()
    {
        QFETCH(QString, events);
        QFETCH(QString, expected);

        Recorder rec;
        RecordingLoop loop(&rec);
        loop.push(events);
        // Nothing happens before the owner is ready.
        QVERIFY(passTwoPeriods());
        QVERIFY(rec.log.isEmpty());

        loop.onReady();
        QTRY_COMPARE(rec.log, steps(expected));
        QVERIFY(passTwoPeriods());
        QCOMPARE(rec.log, steps(expected));
        QCOMPARE(loop.pendingCount(), 0);
    }

    void idleTicksCallNoHook()
    {
        Recorder rec;
        RecordingLoop loop(&rec);
        loop.onReady();
        QVERIFY(passTwoPeriods());
        QVERIFY(rec.log.isEmpty());

        loop.push("a");
        QTRY_COMPARE(rec.log, steps("pre a|consume a|clear"));
    }

    // While a callback awaits for several periods no second drain starts; an event pushed
    // meanwhile joins the running drain, before its one clear.
    void slowEventNeverOverlaps()
    {
        Recorder rec;
        RecordingLoop loop(&rec);
        loop.push("~w");
        loop.onReady();
        QTRY_COMPARE(rec.log, steps("pre w|start w"));
        QVERIFY(loop.isDraining());

        loop.push("b");
        QVERIFY(passTwoPeriods());
        QCOMPARE(rec.log, steps("pre w|start w"));

        rec.gate.complete();
        QTRY_COMPARE(rec.log, steps("pre w|start w|end w|pre b|consume b|clear"));
        QVERIFY(passTwoPeriods());
        QCOMPARE(rec.log.count("clear"), 1);
    }

    // An event pushed by the clear hook is not part of the finished drain: it gets its own.
    void pushFromClearHookStartsTheNextDrain()
    {
        Recorder rec;
        RecordingLoop loop(&rec);
        loop.pushOnClear = "late";
        loop.push("a");
        loop.onReady();
        QTRY_COMPARE(rec.log, steps("pre a|consume a|clear|pre late|consume late|clear"));
    }

    // A failure stops the drain at that event and is logged; what follows is not lost.
    void failureStopsTheDrainOnly_data()
    {
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("expected");

        QTest::newRow("callback fails midway")
            << "a !b c"
            << "pre a|consume a|pre b|fail b|pre c|consume c|clear";
        QTest::newRow("callback of the last event fails") << "a !b"
                                                          << "pre a|consume a|pre b|fail b|clear";
        QTest::newRow("pre-consume hook fails") << "^b c"
                                                << "pre b|pre c|consume c|clear";
    }
    void failureStopsTheDrainOnly()
    {
        QFETCH(QString, events);
        QFETCH(QString, expected);

        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(R"(^Detached task "\[BaseEventLoop\] drain" )"
                                                R"(failed: bad b$)"));
        Recorder rec;
        RecordingLoop loop(&rec);
        loop.push(events);
        loop.onReady();
        QTRY_COMPARE(rec.log, steps(expected));

        // The loop keeps working afterwards.
        loop.push("d");
        QTRY_COMPARE(rec.log, steps(expected + "|pre d|consume d|clear"));
    }

    void close_data()
    {
        QTest::addColumn<bool>("duringDrain");
        QTest::newRow("close while idle") << false;
        QTest::newRow("close during a drain") << true;
    }
    void close()
    {
        QFETCH(bool, duringDrain);

        Recorder rec;
        RecordingLoop loop(&rec);
        loop.onReady();
        if (duringDrain) {
            loop.push("~w c");
            QTRY_COMPARE(rec.log, steps("pre w|start w"));
            loop.close();
            rec.gate.complete();
            // The running drain finishes its list, then the loop stays stopped.
            QTRY_COMPARE(rec.log, steps("pre w|start w|end w|pre c|consume c|clear"));
            QVERIFY(!loop.isDraining());
        } else {
            loop.close();
        }
        loop.push("late");
        QVERIFY(passTwoPeriods());
        QVERIFY(!rec.log.contains("pre late"));
        QCOMPARE(loop.pendingCount(), 1);
    }

    // The owner may go away while a callback awaits a dialog; the drain then just ends.
    void destroyedWhileDraining()
    {
        Recorder rec;
        auto loop = std::make_unique<RecordingLoop>(&rec);
        loop->push("~w b");
        loop->onReady();
        QTRY_COMPARE(rec.log, steps("pre w|start w"));
        loop.reset();
        rec.gate.complete();
        QTRY_COMPARE(rec.log, steps("pre w|start w|end w"));
        QVERIFY(passTwoPeriods());
        QCOMPARE(rec.log, steps("pre w|start w|end w"));
    }
};

LV_TEST_GUILESS_MAIN(TstEventLoop)
#include "tst_event_loop.moc"
