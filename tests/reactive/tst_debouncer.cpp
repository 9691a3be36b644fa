#include "reactive/debouncer.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using lv::reactive::Debouncer;
using lv::reactive::ValueDebouncer;

class TstDebouncer : public QObject
{
    Q_OBJECT

private slots:
    void onlyTheLastCallRuns()
    {
        Debouncer debouncer(30ms);
        QList<int> ran;
        for (int i = 1; i <= 5; ++i)
            debouncer.call([&ran, i] { ran << i; });
        QVERIFY(debouncer.isPending());
        QTRY_COMPARE(ran, QList<int>({5}));
        QVERIFY(!debouncer.isPending());
        // Nothing else is queued behind it: running what is pending runs nothing, and a timer of
        // the debouncer's delay, had one been left running, has fired by now.
        debouncer.flush();
        QVERIFY(lvtest::runTimersDueWithin(2 * debouncer.delay()));
        QCOMPARE(ran, QList<int>({5}));
    }

    // A call keeps postponing while calls keep coming: nothing runs during a busy burst.
    void callsRestartTheDelay()
    {
        // Each call comes three quarters of a delay after the one before, marked by a precise
        // timer that is due (and so fires) before the debouncer's: four calls span three delays.
        Debouncer debouncer(200ms);
        int ran = 0;
        for (int i = 0; i < 4; ++i) {
            debouncer.call([&ran] { ++ran; });
            QVERIFY(lvtest::runTimersDueWithin(150ms));
            QCOMPARE(ran, 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(ran, 1, 10000);
    }

    void flushCancelAndDestruction_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("runsAtOnce");
        QTest::addColumn<int>("runsInTheEnd");
        QTest::newRow("flush runs it now, once") << "flush" << 1 << 1;
        QTest::newRow("cancel drops it") << "cancel" << 0 << 0;
        QTest::newRow("destruction drops it") << "destroy" << 0 << 0;
    }
    void flushCancelAndDestruction()
    {
        QFETCH(QString, action);
        QFETCH(int, runsAtOnce);
        QFETCH(int, runsInTheEnd);

        const auto delay = 30ms;
        auto debouncer = std::make_unique<Debouncer>(delay);
        int ran = 0;
        debouncer->call([&ran] { ++ran; });
        if (action == "flush")
            debouncer->flush();
        else if (action == "cancel")
            debouncer->cancel();
        else
            debouncer.reset();
        QCOMPARE(ran, runsAtOnce);
        // Past the delay the call would have run after.
        QVERIFY(lvtest::runTimersDueWithin(5 * delay));
        QCOMPARE(ran, runsInTheEnd);
        if (debouncer) {
            QVERIFY(!debouncer->isPending());
            debouncer->flush(); // nothing pending: nothing runs
            QCOMPARE(ran, runsInTheEnd);
        }
    }

    // The function may schedule the next call, or destroy its own debouncer.
    void functionMayReenter()
    {
        auto debouncer = std::make_unique<Debouncer>(20ms);
        int ran = 0;
        debouncer->call([&] {
            ++ran;
            debouncer->call([&] {
                ++ran;
                debouncer.reset();
            });
        });
        QTRY_COMPARE(ran, 2);
        QVERIFY(!debouncer);
    }

    void lastValueWins()
    {
        QStringList seen;
        ValueDebouncer<QString> search(30ms, [&seen](const QString &text) { seen << text; });
        search.setValue("a");
        search.setValue("ab");
        search.setValue("abc");
        QTRY_COMPARE(seen, QStringList({"abc"}));
        search.setValue("x");
        search.flush();
        QCOMPARE(seen, QStringList({"abc", "x"}));
    }
};

LV_TEST_GUILESS_MAIN(TstDebouncer)
#include "tst_debouncer.moc"
