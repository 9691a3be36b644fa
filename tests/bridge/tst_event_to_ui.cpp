// Session stream items: decoding, value equality, hashing and text forms.

#include "bridge/core_call_exception.h"
#include "bridge/event_to_ui.h"
#include "bridge/wire_value.h"
#include "support/test_registry.h"

#include <QSet>
#include <QTest>

using namespace lv::bridge;

// Checks how EventToUI values are built from wire lists, printed, compared and hashed. Qt Test
// runs decoding() and malformedItems() once for each row of the matching _data() slot, and QFETCH
// reads the columns by name. The slots share no state, so their order does not matter.
class TestEventToUi : public QObject
{
    Q_OBJECT

private slots:
    void decoding_data()
    {
        QTest::addColumn<WireValue>("item");
        QTest::addColumn<QString>("text");
        QTest::newRow("event") << WireValue(WireValue::List{0, "{\"name\":\"x\"}"})
                               << "EventToUI.event(field0: {\"name\":\"x\"})";
        // The text payload need not be JSON: "close" must come through as unchanged as the object
        // in the row above.
        QTest::newRow("close event")
            << WireValue(WireValue::List{0, "close"}) << "EventToUI.event(field0: close)";
        QTest::newRow("rgba") << WireValue(WireValue::List{1, 3}) << "EventToUI.rgba(field0: 3)";
        // The first element picks the variant and the rest fill its fields in order, so {2, 1,
        // true} gives a texture with field0 1 and field1 true.
        QTest::newRow("gpu texture") << WireValue(WireValue::List{2, 1, true})
                                     << "EventToUI.texture(field0: 1, field1: true)";
        QTest::newRow("pixel-buffer texture") << WireValue(WireValue::List{2, 0, false})
                                              << "EventToUI.texture(field0: 0, field1: false)";
    }

    void decoding()
    {
        QFETCH(WireValue, item);
        QFETCH(QString, text);
        QCOMPARE(EventToUI::fromWire(item).toString(), text);
    }

    void malformedItems_data()
    {
        QTest::addColumn<WireValue>("item");
        QTest::addColumn<QString>("error");
        QTest::newRow("tag 3") << WireValue(WireValue::List{3, 0}) << "unreachable";
        // This list has no payload either, yet expects "unreachable", so an unknown tag must be
        // reported ahead of missing fields.
        QTest::newRow("negative tag") << WireValue(WireValue::List{-1}) << "unreachable";
        QTest::newRow("not a list") << WireValue("x") << "Invalid stream item";
        QTest::newRow("empty") << WireValue(WireValue::List{}) << "Invalid stream item";
        QTest::newRow("event without text")
            << WireValue(WireValue::List{0, 1}) << "Invalid stream item";
        QTest::newRow("texture without flag")
            << WireValue(WireValue::List{2, 1}) << "Invalid stream item";
    }

    void malformedItems()
    {
        QFETCH(WireValue, item);
        QFETCH(QString, error);
        try {
            EventToUI::fromWire(item);
            // Without this, a malformed item that decodes quietly would pass.
            QFAIL("no exception");
        } catch (const BridgeException &e) {
            QCOMPARE(e.text(), error);
        }
    }

    void valueEquality()
    {
        QCOMPARE(EventToUI::rgba(1), EventToUI::rgba(1));
        QVERIFY(EventToUI::rgba(1) != EventToUI::rgba(2));
        QVERIFY(EventToUI::rgba(1) != EventToUI::texture(1, false));
        QVERIFY(EventToUI::texture(1, false) != EventToUI::texture(1, true));
        QCOMPARE(EventToUI::event("a"), EventToUI::event("a"));
        // Payloads that look alike must still differ when the variants do.
        QVERIFY(EventToUI::event("1") != EventToUI::rgba(1));

        QSet<EventToUI> set{EventToUI::event("a"), EventToUI::event("a"), EventToUI::rgba(0),
                            EventToUI::texture(0, false), EventToUI::texture(0, true)};
        // Five values go in and the repeated event("a") collapses, leaving four; both texture
        // flags must count as distinct.
        QCOMPARE(set.size(), 4);
        // Only equal values are checked, since unequal ones may legally collide.
        QCOMPARE(qHash(EventToUI::texture(2, true)), qHash(EventToUI::texture(2, true)));
    }
};

LV_TEST_GUILESS_MAIN(TestEventToUi)
#include "tst_event_to_ui.moc"
