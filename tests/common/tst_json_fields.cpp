/*
 * Checks the conversion of a JSON value to an exact integer for three target types: int, quint8
 * and qint64. A table of values states for each type whether a number must come back, and one test
 * function runs every row through all three. The rows sit on both sides of the type limits and add
 * values that are no whole number at all. Where a number is accepted, it is also compared with the
 * original.
 */
#include "common/json_fields.h"
#include "support/test_registry.h"

#include <QJsonValue>
#include <QTest>

#include <cstdint>
#include <limits>

using namespace lv;

class TestJsonFields : public QObject
{
    Q_OBJECT

private slots:
    // The three flags are independent: 256 fits int and qint64 but not a byte, and -1 fails only
    // for the unsigned type.
    void exactInteger_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("asInt");
        QTest::addColumn<bool>("asByte");
        QTest::addColumn<bool>("asInt64");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("zero") << QJsonValue(0) << true << true << true;
        QTest::newRow("negative") << QJsonValue(-1) << true << false << true;
        QTest::newRow("byte's highest") << QJsonValue(255) << true << true << true;
        QTest::newRow("one past a byte") << QJsonValue(256) << true << false << true;
        QTest::newRow("int's highest") << QJsonValue(2147483647.0) << true << false << true;
        QTest::newRow("one past int") << QJsonValue(2147483648.0) << false << false << true;
        QTest::newRow("int's lowest") << QJsonValue(-2147483648.0) << true << false << true;
        QTest::newRow("one below int") << QJsonValue(-2147483649.0) << false << false << true;
        // A double cannot hold 2^63 - 1 and rounds it to 2^63, so the upper limit has to be
        // refused on equality, while -2^63 is exact and belongs to the range.
        QTest::newRow("2^63 is past int64")
            << QJsonValue(9223372036854775808.0) << false << false << false;
        QTest::newRow("-2^63 is int64's lowest")
            << QJsonValue(-9223372036854775808.0) << false << false << true;
        QTest::newRow("far out of range") << QJsonValue(1e300) << false << false << false;
        QTest::newRow("fraction") << QJsonValue(1.5) << false << false << false;
        QTest::newRow("not a number") << QJsonValue(nan) << false << false << false;
        QTest::newRow("infinity") << QJsonValue(inf) << false << false << false;
        // Only JSON numbers count: a text or a boolean is not converted.
        QTest::newRow("text of a number") << QJsonValue("5") << false << false << false;
        QTest::newRow("true") << QJsonValue(true) << false << false << false;
        QTest::newRow("null") << QJsonValue() << false << false << false;
    }
    void exactInteger()
    {
        QFETCH(QJsonValue, value);
        QFETCH(bool, asInt);
        QFETCH(bool, asByte);
        QFETCH(bool, asInt64);
        QCOMPARE(lv::exactInteger<int>(value).has_value(), asInt);
        QCOMPARE(lv::exactInteger<quint8>(value).has_value(), asByte);
        QCOMPARE(lv::exactInteger<qint64>(value).has_value(), asInt64);
        // Dereferenced only where a value is expected, as reading an empty optional is undefined.
        if (asInt)
            QCOMPARE(double(*lv::exactInteger<int>(value)), value.toDouble());
        if (asInt64)
            QCOMPARE(double(*lv::exactInteger<qint64>(value)), value.toDouble());
    }
};

LV_TEST_GUILESS_MAIN(TestJsonFields)
#include "tst_json_fields.moc"
