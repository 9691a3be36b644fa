/*
 * Checks how a registry keeps shared objects under a type and a tag, and when it lets go of them.
 * Values go in through put or putPermanent and come back as the same shared pointer, so an entry's
 * removal ends only the registry's share of the object. Permanent entries survive the ordinary
 * ways of clearing. The hardest case is a value whose destructor calls back into the registry that
 * is just dropping it.
 */
#include "reactive/registry.h"
#include "reactive/rx.h"
#include "support/test_registry.h"

#include <QTest>

#include <functional>
#include <memory>

using lv::reactive::Registry;
using lv::reactive::RegistryLookupError;
using lv::reactive::Rx;

namespace {

// Runs a function when destroyed, to check what a dying value may do with the registry.
struct OnDestroy
{
    std::function<void()> fn;
    ~OnDestroy()
    {
        // Calling an empty std::function throws, and an exception leaving a destructor ends the
        // program. The replacement object in the test below has no function, so it relies on this
        // check.
        if (fn)
            fn();
    }
};

} // namespace

class TstRegistry : public QObject
{
    Q_OBJECT

private slots:
    // The type and the tag together are the key: neither alone finds an entry.
    void keyIsTypeAndTag()
    {
        Registry registry;
        auto flag = registry.put("block_input_1", std::make_shared<Rx<bool>>(true));
        // Same tag, different type: this adds a second entry and leaves the bool one in place, as
        // the lookups below confirm.
        auto count = registry.put("block_input_1", std::make_shared<Rx<int>>(7));
        auto untagged = registry.put({}, std::make_shared<Rx<bool>>(false));

        QCOMPARE(registry.find<Rx<bool>>("block_input_1"), flag);
        QCOMPARE(registry.find<Rx<int>>("block_input_1"), count);
        QCOMPARE(registry.find<Rx<bool>>(), untagged);
        QVERIFY(!registry.isRegistered<Rx<bool>>("block_input_2"));
        QVERIFY(!registry.isRegistered<Rx<QString>>("block_input_1"));
        // For a missing entry tryFind gives null, whereas find throws.
        QCOMPARE(registry.tryFind<Rx<int>>("block_input_2"), nullptr);
    }

    void findMissingThrowsNamingTypeAndTag_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("tagged") << "fingerprint_42"
                                << "under the tag \"fingerprint_42\"";
        QTest::newRow("untagged") << ""
                                  << "without a tag";
    }
    void findMissingThrowsNamingTypeAndTag()
    {
        QFETCH(QString, tag);
        QFETCH(QString, mentions);

        Registry registry;
        // An entry of the wanted type under another tag: the lookup must still fail, and not
        // settle for the only Rx<int> there is.
        registry.put("other", std::make_shared<Rx<int>>());
        try {
            registry.find<Rx<int>>(tag);
            QFAIL("find of a missing entry must throw");
        } catch (const RegistryLookupError &e) {
            const QString message = QString::fromUtf8(e.what());
            QVERIFY2(message.contains("lv::reactive::Rx<int>"), qPrintable(message));
            QVERIFY2(message.contains(mentions), qPrintable(message));
            QCOMPARE(e.tag(), tag);
        }
    }

    void putReplacesAndReleasesTheOldValue()
    {
        Registry registry;
        auto first = registry.put("t", std::make_shared<Rx<int>>(1));
        std::weak_ptr<Rx<int>> weakFirst = first;
        // The local pointer has to go before the second put. While it held the object, the weak
        // pointer could not expire, whatever the registry released.
        first.reset();
        registry.put("t", std::make_shared<Rx<int>>(2));
        QVERIFY(weakFirst.expired());
        QCOMPARE(registry.find<Rx<int>>("t")->value(), 2);
        // The second put took over the entry and did not add one beside it.
        QCOMPARE(registry.size(), 1);
    }

    void removeAndReset_data()
    {
        QTest::addColumn<bool>("permanent");
        QTest::addColumn<bool>("byReset");
        QTest::newRow("plain entry, remove") << false << false;
        QTest::newRow("plain entry, reset") << false << true;
        QTest::newRow("permanent entry, remove") << true << false;
        QTest::newRow("permanent entry, reset") << true << true;
    }
    void removeAndReset()
    {
        QFETCH(bool, permanent);
        QFETCH(bool, byReset);

        Registry registry;
        // The test keeps its own share, so the object outlives its entry in each row.
        auto value = std::make_shared<Rx<int>>(5);
        if (permanent)
            registry.putPermanent({}, value);
        else
            registry.put({}, value);
        registry.put("bystander", std::make_shared<Rx<int>>());

        // An ordinary remove refuses a permanent entry and says so by returning false. With
        // permanent true and byReset false it returns false, and both entries are still there
        // afterwards.
        if (byReset)
            registry.resetNonPermanent();
        else
            QCOMPARE(registry.remove<Rx<int>>(), !permanent);

        QCOMPARE(registry.isRegistered<Rx<int>>(), permanent);
        // The bystander is plain in every row, so a reset drops it, while remove without a tag
        // leaves tagged entries of the same type alone.
        QCOMPARE(registry.isRegistered<Rx<int>>("bystander"), !byReset);
        // Whoever found the value before keeps a live object.
        QCOMPARE(value->value(), 5);
    }

    void removeOfMissingOrTwiceIsHarmless()
    {
        Registry registry;
        QVERIFY(!registry.remove<Rx<int>>("x"));
        registry.put("x", std::make_shared<Rx<int>>());
        QVERIFY(registry.remove<Rx<int>>("x"));
        QVERIFY(!registry.remove<Rx<int>>("x"));
    }

    void removePermanentRemovesIt()
    {
        Registry registry;
        registry.putPermanent({}, std::make_shared<Rx<int>>());
        // A permanent entry needs this separate call, since the ordinary remove leaves it in
        // place.
        QVERIFY(registry.removePermanent<Rx<int>>());
        QVERIFY(!registry.isRegistered<Rx<int>>());
    }

    // A value's destructor may use the registry (a session object removing its shared states).
    void dyingValueMayUseTheRegistry_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("remove") << 0;
        QTest::newRow("replace") << 1;
        QTest::newRow("reset") << 2;
        QTest::newRow("registry destroyed") << 3;
    }
    void dyingValueMayUseTheRegistry()
    {
        QFETCH(int, how);

        auto registry = std::make_unique<Registry>();
        // The function needs a raw pointer: unique_ptr::reset clears itself before it deletes the
        // registry, so going through the unique_ptr would meet null while the registry is being
        // destroyed.
        Registry *r = registry.get();
        bool sawSibling = false;
        registry->put("sibling", std::make_shared<Rx<int>>(1));
        // Built in place: a copied OnDestroy would run the function when the copy dies.
        auto owner = std::make_shared<OnDestroy>();
        // Looks up, removes and adds entries in the middle of the registry's own operation, so
        // that operation must not hold on to a position in its storage while a value dies.
        owner->fn = [r, &sawSibling] {
            sawSibling = r->tryFind<Rx<int>>("sibling") != nullptr;
            r->remove<Rx<int>>("sibling");
            r->put("late", std::make_shared<Rx<int>>());
        };
        // Moving hands over the last strong reference, so the destructor runs inside the
        // registry's operation. A copy left here would delay it to the end of the test.
        registry->put("owner", std::move(owner));
        switch (how) {
        case 0:
            registry->remove<OnDestroy>("owner");
            break;
        case 1:
            registry->put("owner", std::make_shared<OnDestroy>());
            break;
        case 2:
            registry->resetNonPermanent();
            break;
        case 3:
            registry.reset();
            // The registry pointer is null from here on, so the checks below must not be reached.
            return; // no crash and no leak is the check (sanitisers)
        }
        QVERIFY(!registry->isRegistered<Rx<int>>("sibling"));
        // Holds for a reset too: an entry added while the reset is dropping values is still there
        // when it returns.
        QVERIFY(registry->isRegistered<Rx<int>>("late"));
        if (how != 2) // a reset may release the sibling first
            QVERIFY(sawSibling);
    }

    void windowsHaveSeparateRegistries()
    {
        Registry mainWindow, sessionWindow;
        mainWindow.put("stop-service", std::make_shared<Rx<bool>>(true));
        QVERIFY(!sessionWindow.isRegistered<Rx<bool>>("stop-service"));
    }
};

LV_TEST_GUILESS_MAIN(TstRegistry)
#include "tst_registry.moc"
