/*
 * Checks an observable value: when it announces a change, what its listeners read, and how a
 * subscription ends. Setting compares with the present value and stays silent if they are equal,
 * while refresh and modify announce regardless. Listeners run inside the call that changes the
 * value, so the tests compare results straight afterwards without running an event loop.
 */
#include "reactive/rx.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using lv::reactive::Rx;
using lv::reactive::RxBase;

class TstRx : public QObject
{
    Q_OBJECT

private slots:
    void setNotifiesOnChangeOnly_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("notifies");

        QTest::newRow("equal value is silent") << "a"
                                               << "a" << false;
        QTest::newRow("different value notifies") << "a"
                                                  << "b" << true;
        QTest::newRow("empty to text notifies") << ""
                                                << "x" << true;
        QTest::newRow("empty stays empty") << ""
                                           << "" << false;
    }
    void setNotifiesOnChangeOnly()
    {
        QFETCH(QString, initial);
        QFETCH(QString, next);
        QFETCH(bool, notifies);

        Rx<QString> rx(initial);
        QSignalSpy spy(&rx, &RxBase::changed);
        // The return value and the signal must agree: set returns true exactly when it notifies.
        QCOMPARE(rx.set(next), notifies);
        QCOMPARE(spy.count(), notifies ? 1 : 0);
        QCOMPARE(rx.value(), next);
    }

    void refreshAndModifyNotifyUnconditionally()
    {
        Rx<QList<int>> rx({1});
        QSignalSpy spy(&rx, &RxBase::changed);
        rx.refresh();
        QCOMPARE(spy.count(), 1);
        // The list is edited in place, with no old value to compare against. The spy's count runs
        // on, so 2 means one notification from refresh and one from modify.
        rx.modify([](QList<int> &list) { list.append(2); });
        QCOMPARE(spy.count(), 2);
        QCOMPARE(rx.value(), QList<int>({1, 2}));
    }

    // Listeners read the new value, whether they take it as an argument or read it back.
    void listenersSeeTheNewValue()
    {
        Rx<int> rx(1);
        QList<int> passed, readBack;
        rx.subscribe(this, [&](const int &v) { passed << v; });
        rx.subscribe(this, [&] { readBack << rx.value(); });
        rx.set(2);
        // Repeats the present value, so neither listener runs and the lists hold 2, 3 and not 2,
        // 2, 3.
        rx.set(2);
        rx.set(3);
        QCOMPARE(passed, QList<int>({2, 3}));
        QCOMPARE(readBack, QList<int>({2, 3}));
    }

    void subscriptionEnds_data()
    {
        QTest::addColumn<bool>("byUnsubscribe");
        QTest::newRow("unsubscribed") << true;
        QTest::newRow("context destroyed") << false;
    }
    void subscriptionEnds()
    {
        QFETCH(bool, byUnsubscribe);

        Rx<bool> rx(false);
        auto context = std::make_unique<QObject>();
        int calls = 0;
        const auto connection = rx.subscribe(context.get(), [&calls] { ++calls; });
        rx.set(true);
        QCOMPARE(calls, 1);

        if (byUnsubscribe)
            QVERIFY(RxBase::unsubscribe(connection));
        else
            context.reset();
        // A real change from true to false, so a listener still connected would raise calls to 2.
        rx.set(false);
        QCOMPARE(calls, 1);
        // The connection is already gone in both rows, and ending it again merely returns false.
        QVERIFY(!RxBase::unsubscribe(connection));
    }

    // A listener that sets the value again is notified once more with the final value and the
    // chain stops when nothing changes.
    void listenerMaySetAgain()
    {
        Rx<int> rx(0);
        QList<int> seen;
        rx.subscribe([&](int v) {
            // Recorded before the nested set, because that call notifies this listener again
            // before it returns; recording afterwards would give 3, 2, 1.
            seen << v;
            if (v < 3)
                rx.set(v + 1);
        });
        // Setting 1 leads to set(2) and then set(3) from within the listener. At 3 the condition
        // fails, the nested calls return, and the value stays 3.
        rx.set(1);
        QCOMPARE(seen, QList<int>({1, 2, 3}));
        QCOMPARE(rx.value(), 3);
    }
};

LV_TEST_GUILESS_MAIN(TstRx)
#include "tst_rx.moc"
