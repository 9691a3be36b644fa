/*
 * Checks the helpers that read JSON strictly: whole numbers, documents given as text, fields of a
 * record, JSON embedded in a text field, and the text form of a value. Each test function takes
 * its rows from the function of the same name ending in _data. The common rule is that a value of
 * the wrong kind is refused and never converted, so most rows are near misses. Readers of text
 * also give a reason, and the tests tell a parser's message from a complaint about the kind.
 * Accepted values are compared with the original, so a reader that takes the right kind but alters
 * it fails too.
 */
#include "context/json_fields.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QTest>

#include <cstdint>
#include <limits>

using namespace lv;

class TestJsonFields : public QObject
{
    Q_OBJECT

private slots:
    // Each row states separately for int, byte and 64-bit integer whether the value fits, with
    // neighbours on both sides of a limit: 255 fits a byte, 256 does not.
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
        // The nearest double to int64's highest value is 2^63 itself, one too many. A check that
        // compares with the limit as a double has to refuse equality here.
        QTest::newRow("2^63 is past int64")
            << QJsonValue(9223372036854775808.0) << false << false << false;
        // Unlike the upper limit, this power of two is exact as a double and must be accepted.
        QTest::newRow("-2^63 is int64's lowest")
            << QJsonValue(-9223372036854775808.0) << false << false << true;
        QTest::newRow("far out of range") << QJsonValue(1e300) << false << false << false;
        // Refused, not rounded: a fraction is no integer for any of the three types.
        QTest::newRow("fraction") << QJsonValue(1.5) << false << false << false;
        QTest::newRow("not a number") << QJsonValue(nan) << false << false << false;
        QTest::newRow("infinity") << QJsonValue(inf) << false << false << false;
        // Looks like a number but is a JSON text, so it is not parsed.
        QTest::newRow("text of a number") << QJsonValue("5") << false << false << false;
        QTest::newRow("true") << QJsonValue(true) << false << false << false;
        QTest::newRow("null") << QJsonValue() << false << false << false;
    }
    // Whether a value comes back is checked for all three types; the value itself is compared only
    // where int or qint64 should hold it, since an empty optional must not be dereferenced.
    void exactInteger()
    {
        QFETCH(QJsonValue, value);
        QFETCH(bool, asInt);
        QFETCH(bool, asByte);
        QFETCH(bool, asInt64);
        QCOMPARE(lv::exactInteger<int>(value).has_value(), asInt);
        QCOMPARE(lv::exactInteger<quint8>(value).has_value(), asByte);
        QCOMPARE(lv::exactInteger<qint64>(value).has_value(), asInt64);
        if (asInt)
            QCOMPARE(double(*lv::exactInteger<int>(value)), value.toDouble());
        if (asInt64)
            QCOMPARE(double(*lv::exactInteger<qint64>(value)), value.toDouble());
    }

    // Each text is read by both text readers: the kind it holds is taken by its reader and
    // refused by the other; a text that is not JSON is refused by both with the parser's reason.
    void textReaders_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QJsonValue>("held"); // undefined: not JSON at all
        // Marks the rows that neither reader takes; a JSON null would not do, as it is a value in
        // its own right.
        const QJsonValue notJson(QJsonValue::Undefined);
        QTest::newRow("object") << R"({"a": 1, "b": {"c": "d"}})"
                                << QJsonValue(
                                       QJsonObject{{"a", 1}, {"b", QJsonObject{{"c", "d"}}}});
        QTest::newRow("empty object") << "{}" << QJsonValue(QJsonObject());
        QTest::newRow("list") << R"([1, "two", {}])"
                              << QJsonValue(QJsonArray{1, "two", QJsonObject()});
        // Blanks around a document are allowed, whereas anything else after it, as in "{} x",
        // makes the whole text invalid.
        QTest::newRow("blanks around") << " \n\t[] \n" << QJsonValue(QJsonArray());
        QTest::newRow("not ASCII")
            << QString::fromUtf8(R"({"name": "Zoë 名"})")
            << QJsonValue(QJsonObject{{"name", QString::fromUtf8("Zoë 名")}});
        QTest::newRow("empty text") << "" << notJson;
        QTest::newRow("only blanks") << "  " << notJson;
        QTest::newRow("unterminated") << R"({"a": 1)" << notJson;
        QTest::newRow("single quotes") << "{'a': 1}" << notJson;
        QTest::newRow("trailing garbage") << "{} x" << notJson;
        QTest::newRow("two documents") << "{}{}" << notJson;
        // A number, text or null standing alone counts as not JSON here, because the parser is
        // expected to accept only an object or a list at the top.
        QTest::newRow("bare number") << "5" << notJson;
        QTest::newRow("bare text") << R"("text")" << notJson;
        QTest::newRow("null") << "null" << notJson;
        QTest::newRow("a plain word") << "Office, Home" << notJson;
    }
    // The kind of the held value decides everything: for an object, the object reader must succeed
    // and the list reader must explain itself, and the other way round for a list.
    void textReaders()
    {
        QFETCH(QString, text);
        QFETCH(QJsonValue, held);
        QString objectWhy;
        QString listWhy;
        const std::optional<QJsonObject> object = objectFromText(text, &objectWhy);
        const std::optional<QJsonArray> list = arrayFromText(text, &listWhy);
        QCOMPARE(object.has_value(), held.isObject());
        QCOMPARE(list.has_value(), held.isArray());
        if (held.isObject()) {
            QCOMPARE(*object, held.toObject());
            // The text was valid JSON of the other kind, so the reason is a fixed sentence and not
            // a parser message.
            QCOMPARE(listWhy, QStringLiteral("not a JSON list"));
        } else if (held.isArray()) {
            QCOMPARE(*list, held.toArray());
            QCOMPARE(objectWhy, QStringLiteral("not a JSON object"));
        } else {
            // The parser's own message, the same from both.
            QVERIFY(!objectWhy.isEmpty());
            // Both readers fail at the same step, before the kind is looked at, so their reasons
            // are equal and do not mention a kind.
            QCOMPARE(listWhy, objectWhy);
            QVERIFY(!objectWhy.contains(QLatin1String("not a JSON")));
        }
        // The reason is optional.
        QCOMPARE(objectFromText(text).has_value(), held.isObject());
        QCOMPARE(arrayFromText(text).has_value(), held.isArray());
    }

    // Every key of one record, read by each field reader: only the reader of its kind takes it.
    void fieldReaders_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("kind"); // the reader that takes it; empty: none
        QTest::newRow("text") << "text"
                              << "text";
        QTest::newRow("empty text") << "empty"
                                    << "text";
        // The text "true" stays a text: the boolean reader must not interpret it. The next row
        // says the same of "{}" and the object reader.
        QTest::newRow("text of a boolean") << "textTrue"
                                           << "text";
        QTest::newRow("text of an object") << "textObject"
                                           << "text";
        QTest::newRow("false") << "false"
                               << "bool";
        QTest::newRow("true") << "true"
                              << "bool";
        QTest::newRow("object") << "object"
                                << "object";
        QTest::newRow("empty object") << "emptyObject"
                                      << "object";
        // From here on no reader takes the field. Numbers and lists have no reader among the
        // three, and 0 must not pass for false.
        QTest::newRow("number") << "number"
                                << "";
        QTest::newRow("zero") << "zero"
                              << "";
        QTest::newRow("list") << "list"
                              << "";
        QTest::newRow("null") << "null"
                              << "";
        // An absent key gives the same answer as a null: no value from any reader.
        QTest::newRow("missing") << "missing"
                                 << "";
        // The record has "text" but not "Text", so the lookup has to respect case.
        QTest::newRow("key differs in case") << "Text"
                                             << "";
    }
    // Runs all three readers on one key and expects at most one of them to return a value, the one
    // named by the kind.
    void fieldReaders()
    {
        QFETCH(QString, key);
        QFETCH(QString, kind);
        const QJsonObject record{{"text", "x"},
                                 {"empty", ""},
                                 {"textTrue", "true"},
                                 {"textObject", "{}"},
                                 {"false", false},
                                 {"true", true},
                                 {"object", QJsonObject{{"a", 1}}},
                                 {"emptyObject", QJsonObject()},
                                 {"number", 5},
                                 {"zero", 0},
                                 {"list", QJsonArray{"x"}},
                                 {"null", QJsonValue()}};
        // The readers take a C string, so the converted key is kept in a variable that lives
        // through all three calls.
        const QByteArray name = key.toLatin1();
        const std::optional<QString> text = textField(record, name.constData());
        const std::optional<bool> flag = boolField(record, name.constData());
        const std::optional<QJsonObject> object = objectField(record, name.constData());
        QCOMPARE(text.has_value(), kind == QLatin1String("text"));
        QCOMPARE(flag.has_value(), kind == QLatin1String("bool"));
        QCOMPARE(object.has_value(), kind == QLatin1String("object"));
        // An empty text or false is a real value, so presence is tested first and the content
        // compared separately.
        if (text)
            QCOMPARE(*text, record.value(key).toString());
        if (flag)
            QCOMPARE(*flag, record.value(key).toBool());
        if (object)
            QCOMPARE(*object, record.value(key).toObject());
    }

    // JSON sent as the text of a field: the field must be a text, and its text JSON of the kind
    // asked for; the reason names the key and what was wrong.
    void embeddedReaders_data()
    {
        QTest::addColumn<QJsonValue>("field"); // undefined: no such key
        QTest::addColumn<QJsonValue>("held");  // what the readers take; undefined: neither
        QTest::addColumn<QString>("objectWhy");
        QTest::addColumn<QString>("listWhy");
        // Serves in two columns: as the field it means that the key is left out of the event, as
        // the held value that both readers refuse.
        const QJsonValue none(QJsonValue::Undefined);
        // One reason for two situations: the key is absent, or its value is something other than a
        // text.
        const QString missing = QStringLiteral(R"("features" is missing or not a text)");
        const QString notObject = QStringLiteral(R"("features" is not a JSON object)");
        const QString notList = QStringLiteral(R"("features" is not a JSON list)");
        QTest::newRow("object in a text")
            << QJsonValue(R"({"privacy_mode": true})")
            << QJsonValue(QJsonObject{{"privacy_mode", true}}) << "" << notList;
        QTest::newRow("list in a text")
            << QJsonValue(R"([{"x": 0}])") << QJsonValue(QJsonArray{QJsonObject{{"x", 0}}})
            << notObject << "";
        // The field's text is itself a quoted JSON text. Only one layer is unwrapped, so the inner
        // {} is not reached and both readers refuse.
        QTest::newRow("text of a text")
            << QJsonValue(R"("{}")") << none << notObject + " (" << notList + " (";
        QTest::newRow("malformed text")
            << QJsonValue(R"({"privacy_mode": tru})") << none << notObject + " (" << notList + " (";
        // An empty text is still a text, so the complaint is about its content and not about a
        // missing field.
        QTest::newRow("empty text") << QJsonValue("") << none << notObject + " (" << notList + " (";
        // An object placed directly in the field is refused even by the object reader: these
        // readers want JSON that was sent as text.
        QTest::newRow("an object, not a text")
            << QJsonValue(QJsonObject{{"privacy_mode", true}}) << none << missing << missing;
        QTest::newRow("a list, not a text")
            << QJsonValue(QJsonArray()) << none << missing << missing;
        QTest::newRow("a number") << QJsonValue(1) << none << missing << missing;
        QTest::newRow("null") << QJsonValue() << none << missing << missing;
        QTest::newRow("missing") << none << none << missing << missing;
    }
    // Builds an event around the field, reads it as an object and as a list, and compares both the
    // results and the two reasons.
    void embeddedReaders()
    {
        QFETCH(QJsonValue, field);
        QFETCH(QJsonValue, held);
        QFETCH(QString, objectWhy);
        QFETCH(QString, listWhy);
        QJsonObject event{{"name", "peer_info"}};
        // An undefined value means no such key, so the event is left with its name only.
        if (!field.isUndefined())
            event.insert(QStringLiteral("features"), field);
        QString gotObjectWhy;
        QString gotListWhy;
        const std::optional<QJsonObject> object =
            objectFromTextField(event, "features", &gotObjectWhy);
        const std::optional<QJsonArray> list = arrayFromTextField(event, "features", &gotListWhy);
        QCOMPARE(object.has_value(), held.isObject());
        QCOMPARE(list.has_value(), held.isArray());
        if (object)
            QCOMPARE(*object, held.toObject());
        if (list)
            QCOMPARE(*list, held.toArray());
        // A reason ending in " (" is followed by the parser's message and a closing bracket.
        const auto matches = [](const QString &got, const QString &expected) {
            // A reason without the open bracket is fixed and must match exactly; a successful read
            // expects an empty one.
            if (!expected.endsWith(QLatin1String(" (")))
                return got == expected;
            // Requires at least one character between the brackets. The expected list prefix is 31
            // characters long; with only the closing bracket it would be 32 and fail, so a real
            // message needs 33 or more.
            return got.startsWith(expected) && got.endsWith(QLatin1Char(')')) &&
                   got.size() > expected.size() + 1;
        };
        QVERIFY2(matches(gotObjectWhy, objectWhy), qPrintable(gotObjectWhy));
        QVERIFY2(matches(gotListWhy, listWhy), qPrintable(gotListWhy));
    }

    void valueText_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("text") << QJsonValue("a b") << "a b";
        QTest::newRow("true") << QJsonValue(true) << "true";
        QTest::newRow("false") << QJsonValue(false) << "false";
        // Whole numbers are written without a decimal point, although JSON numbers are held as
        // doubles.
        QTest::newRow("small whole number") << QJsonValue(-3) << "-3";
        QTest::newRow("fraction") << QJsonValue(1.5) << "1.5";
        // Numeric IDs are whole numbers of nine and more digits: written in full.
        QTest::newRow("ID-sized number") << QJsonValue(123456789) << "123456789";
        // Above int's highest value, 2147483647, and too long for six significant digits, which
        // would give 4.27819e+09.
        QTest::newRow("colour-sized number") << QJsonValue(4278190335.0) << "4278190335";
        // The keys come out sorted, not in the order they were written, and without blanks.
        QTest::newRow("object") << QJsonValue(QJsonObject{{"b", 1}, {"a", "x"}})
                                << R"({"a":"x","b":1})";
        // Inside a list a null keeps its place as null; standing alone, as in the next row, it
        // gives an empty text.
        QTest::newRow("list") << QJsonValue(QJsonArray{1, "x", QJsonValue()}) << R"([1,"x",null])";
        QTest::newRow("null") << QJsonValue() << "";
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "";
    }
    // A text is returned as it is, without quotes, while objects and lists become compact JSON; a
    // value that is null or undefined cannot be told from an empty text afterwards.
    void valueText()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, text);
        QCOMPARE(jsonValueText(value), text);
    }
};

LV_TEST_GUILESS_MAIN(TestJsonFields)
#include "tst_json_fields.moc"
