// The text of a mouse message as the core and the peers read it: keys in the order they were
// added, every value a JSON string, written compactly.
#include "models/input/mouse_message.h"
#include "support/test_registry.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using lv::MouseMessage;

// Checks the exact text MouseMessage::toJson() writes. The text_data() rows feed text(), which
// builds a one-pair message, compares its JSON and parses that back; the last slot covers key
// order, replacement and the empty message.
class TestMouseMessage : public QObject
{
    Q_OBJECT

private slots:
    void text_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << "x"
                               << "120"
                               << "{\"x\":\"120\"}";
        QTest::newRow("empty") << ""
                               << ""
                               << "{\"\":\"\"}";
        // The value c\d holds one backslash and is written with two; the quote in the key is
        // escaped the same way.
        QTest::newRow("quote and backslash") << "a\"b"
                                             << "c\\d"
                                             << "{\"a\\\"b\":\"c\\\\d\"}";
        QTest::newRow("short escapes")
            << "k" << QStringLiteral("\b\f\n\r\t") << "{\"k\":\"\\b\\f\\n\\r\\t\"}";
        QTest::newRow("other control characters")
            << "k" << QString(QChar(0x01)) + QChar(0x1f) << "{\"k\":\"\\u0001\\u001f\"}";
        // JSON requires escapes only below 0x20, so 0x7f goes out raw.
        QTest::newRow("delete and slash stay") << "k"
                                               << "\x7f/"
                                               << "{\"k\":\"\x7f/\"}";
        QTest::newRow("beyond ASCII stays") << QStringLiteral("ключ") << QStringLiteral("日本")
                                            << QStringLiteral("{\"ключ\":\"日本\"}");
    }
    void text()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, written);
        const MouseMessage message{{key, value}};
        QCOMPARE(message.toJson(), written);
        // And it reads back as what was put in.
        const QJsonObject read = QJsonDocument::fromJson(written.toUtf8()).object();
        // QCOMPARE leaves the slot on a mismatch, so here the parsed text equals what toJson()
        // gave.
        QCOMPARE(read.value(key).toString(), value);
    }

    void keysKeepTheirOrderAndAReplacedValueItsPlace()
    {
        MouseMessage message{{"type", "down"}, {"buttons", "left"}, {"x", "1"}};
        message.insert("y", "2");
        // buttons stays second, ahead of x, though its new value comes after y was added.
        message.insert("buttons", "right");
        // Compared as text because a QJsonObject sorts its keys and would hide a wrong order.
        QCOMPARE(message.toJson(),
                 QString("{\"type\":\"down\",\"buttons\":\"right\",\"x\":\"1\",\"y\":\"2\"}"));
        QCOMPARE(MouseMessage().toJson(), QString("{}"));
    }
};

LV_TEST_MAIN(TestMouseMessage)
#include "tst_mouse_message.moc"
