#include "models/common/log_redaction.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTest>

using namespace lv;

class TestLogRedaction : public QObject
{
    Q_OBJECT

private slots:
    void secretKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("secret");
        for (const char *key :
             {"password", "Password", "connToken", "token", "access_token", "refresh-token",
              "switch_uuid", "code", "verification code", "verificationCode", "tfaCode", "tfa-code",
              "secret", "client_secret", "os-password", "Authorization"})
            QTest::newRow(key) << QString::fromLatin1(key) << true;
        for (const char *key : {"id", "uuid", "key", "type", "tfa_type", "status_code", "name",
                                "email", "password_hint", "keycode", ""})
            QTest::newRow(*key ? key : "(empty)") << QString::fromLatin1(key) << false;
    }

    void secretKeys()
    {
        QFETCH(QString, key);
        QFETCH(bool, secret);
        QCOMPARE(isSecretKey(key), secret);
    }

    void arguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("logged");
        QTest::newRow("--password value")
            << QStringList{"--connect", "555666777", "--password", "s3cr3tPW"}
            << "--connect 555666777 --password ***";
        QTest::newRow("--password=value")
            << QStringList{"--connect", "1", "--password=s3cr3tPW"} << "--connect 1 --password=***";
        QTest::newRow("--switch_uuid value")
            << QStringList{"--connect", "1", "--switch_uuid", "sw-42", "--relay"}
            << "--connect 1 --switch_uuid *** --relay";
        QTest::newRow("--password last, without its value")
            << QStringList{"--connect", "1", "--password"} << "--connect 1 --password";
        QTest::newRow("session window JSON")
            << QStringList{"multi_window", "1",
                           R"({"type":1,"id":"555666777","password":"s3cr3tPW","forceRelay":null,)"
                           R"("isSharedPassword":false,"switch_uuid":"sw-42","connToken":"ct-9"})"}
            << R"(multi_window 1 {"type":1,"id":"555666777","password":"***","forceRelay":null,)"
               R"("isSharedPassword":false,"switch_uuid":"***","connToken":"***"})";
        QTest::newRow("link with a password")
            << QStringList{"lumivane://connect/123?password=s3cr3tPW&relay"}
            << "lumivane://connect/123?password=***&relay";
        QTest::newRow("link in a flag's value")
            << QStringList{"--url=lumivane://connect/1?password=s3cr3tPW"}
            << "--url=lumivane://connect/1?password=***";
        QTest::newRow("nothing secret: unchanged")
            << QStringList{"--connect", "123", "--relay", "--port-forward=80", "--cm"}
            << "--connect 123 --relay --port-forward=80 --cm";
        QTest::newRow("none") << QStringList{} << "";
    }

    void arguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, logged);
        QCOMPARE(redactedArguments(args), logged);
    }

    void texts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        QTest::newRow("nested JSON")
            << R"({"peers":[{"id":"1","token":"t-1"}],"login":{"username":"rita",)"
               R"("password":"pw","verificationCode":"123456","tfaCode":"654321","secret":"s"}})"
            << R"({"peers":[{"id":"1","token":"***"}],"login":{"username":"rita",)"
               R"("password":"***","verificationCode":"***","tfaCode":"***","secret":"***"}})";
        QTest::newRow("a secret's whole value, a list or an object")
            << R"({"password":["a","b"],"access_token":{"v":"x"},"n":[1,2]})"
            << R"({"password":"***","access_token":"***","n":[1,2]})";
        QTest::newRow("JSON carried as a text within JSON")
            << "{\"method\":\"connect\",\"args\":\"{\\\"id\\\":\\\"1\\\",\\\"password\\\":"
               "\\\"pw\\\"}\"}"
            << "{\"method\":\"connect\",\"args\":\"{\\\"id\\\":\\\"1\\\",\\\"password\\\":\\\"***"
               "\\\"}\"}";
        QTest::newRow("a link as a JSON value") << R"(["lumivane://connect/1?password=pw"])"
                                                << R"(["lumivane://connect/1?password=***"])";
        QTest::newRow("secrets that tell nothing: none, a flag, empty")
            << R"({"id":"1","password":null,"isSharedPassword":true,"connToken":""})"
            << R"({"id":"1","password":null,"isSharedPassword":true,"connToken":""})";
        QTest::newRow("malformed JSON: the text stays, the pair does not")
            << R"({"id":"1","password":"pw","x":)"
            << R"({"id":"1","password":"***","x":)";
        QTest::newRow("malformed JSON: a secret text without its end")
            << "{\"id\":\"1\",\"password\":\"pw"
            << R"({"id":"1","password":"***")";
        QTest::newRow("malformed JSON: a number") << R"({"code":123456,)"
                                                  << R"({"code":***,)";
        QTest::newRow("malformed JSON: escaped quotes in the secret")
            << "{\"password\":\"p\\\"w\", "
            << R"({"password":"***", )";
        QTest::newRow("plain text") << "602100300"
                                    << "602100300";
        QTest::newRow("plain words") << "session closed by peer"
                                     << "session closed by peer";
        QTest::newRow("a link within a text")
            << "A uri was received: lumivane://connect/1?password=pw handleByVellum true"
            << "A uri was received: lumivane://connect/1?password=*** handleByVellum true";
        QTest::newRow("a form body") << "username=rita&password=pw&autoLogin=true"
                                     << "username=rita&password=***&autoLogin=true";
        QTest::newRow("product link: every query value, scheme, host and path kept")
            << "lumivane://connection/new/123?password=pw&switch_uuid=sw&key=K&relay"
            << "lumivane://connection/new/123?password=***&switch_uuid=***&key=***&relay";
        QTest::newRow("product link: its password link") << "lumivane://password/pw123"
                                                         << "lumivane://password/***";
        QTest::newRow("product link without a query") << "lumivane://connect/123"
                                                      << "lumivane://connect/123";
        QTest::newRow("web link: only secret keys, in the query and the fragment")
            << "https://host/cb?code=abc&state=xyz#access_token=tok&token_type=bearer"
            << "https://host/cb?code=***&state=xyz#access_token=***&token_type=bearer";
        QTest::newRow("web link: a password in the user part") << "https://rita:pw@host/x?a=1"
                                                               << "https://rita:***@host/x?a=1";
        QTest::newRow("web link: a key that does not decode hides its value")
            << "https://h/?pass%zzword=pw&a=1"
            << "https://h/?pass%zzword=***&a=1";
        QTest::newRow("web link: an encoded secret key") << "https://h/?pass%77ord=pw"
                                                         << "https://h/?pass%77ord=***";
        QTest::newRow("empty") << ""
                               << "";
    }

    void texts()
    {
        QFETCH(QString, text);
        QFETCH(QString, logged);
        QCOMPARE(redactedText(text), logged);
    }

    // A peer's text stays on one line and reads as it was sent; nothing else changes.
    void peerTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        QTest::newRow("plain") << "notes.txt"
                               << "notes.txt";
        QTest::newRow("not ASCII") << "отчёт 2024.txt"
                                   << "отчёт 2024.txt";
        QTest::newRow("line break") << "a\nFORGED"
                                    << "a\\nFORGED";
        QTest::newRow("carriage return") << "a\rFORGED"
                                         << "a\\rFORGED";
        QTest::newRow("tab") << "a\tb"
                             << "a\\tb";
        QTest::newRow("escape sequence") << "a\x1b[2Jb"
                                         << "a\\u001b[2Jb";
        QTest::newRow("NUL") << QString("a") + QChar(0) + "b"
                             << "a\\u0000b";
        QTest::newRow("DEL and C1") << QString("a\x7f") + QChar(0x85) << "a\\u007f\\u0085";
        QTest::newRow("line separator") << QString("a") + QChar(0x2028) + "b"
                                        << "a\\u2028b";
        QTest::newRow("direction override") << QString("a") + QChar(0x202E) + "txt.exe"
                                            << "a\\u202etxt.exe";
        // A backslash is doubled: an escape in the log is never a name's own characters.
        QTest::newRow("backslash n as text") << "a\\nb"
                                             << "a\\\\nb";
        QTest::newRow("empty") << ""
                               << "";
    }
    void peerTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, logged);
        QCOMPARE(peerTextForLog(text), logged);
    }

    void jsonValues_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("logged");
        QTest::newRow("object")
            << QJsonValue(QJsonObject{
                   {"id", "1"}, {"password", "pw"}, {"connToken", "t"}, {"switch_uuid", "u"}})
            << R"({"connToken":"***","id":"1","password":"***","switch_uuid":"***"})";
        QTest::newRow("session JSON as a text: its order kept")
            << QJsonValue(QStringLiteral(
                   R"({"id":"1","password":"pw","connToken":"t","switch_uuid":"u"})"))
            << R"({"id":"1","password":"***","connToken":"***","switch_uuid":"***"})";
        QTest::newRow("no password: unchanged")
            << QJsonValue(QStringLiteral(R"({"id":"1","password":null})"))
            << R"({"id":"1","password":null})";
        QTest::newRow("list") << QJsonValue(QJsonArray{QJsonObject{{"token", "t"}}, 2})
                              << R"([{"token":"***"},2])";
        QTest::newRow("plain text") << QJsonValue(QStringLiteral("602100300")) << "602100300";
        QTest::newRow("number") << QJsonValue(5) << "5";
        QTest::newRow("flag") << QJsonValue(true) << "true";
        QTest::newRow("null") << QJsonValue() << "null";
    }

    void jsonValues()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, logged);
        QCOMPARE(redactedJson(value), logged);
    }

    // Nesting of any depth is walked within bounds, and what lies too deep is hidden, not shown.
    void deepNesting()
    {
        QString text = QStringLiteral(R"({"password":"pw-deep"})");
        for (int i = 0; i < 5000; ++i)
            text = QLatin1Char('[') + text + QLatin1Char(']');
        QVERIFY(!redactedText(text).contains(QLatin1String("pw-deep")));
        QString nestedText = QStringLiteral(R"({"password":"pw-deep"})");
        for (int i = 0; i < 18; ++i)
            nestedText = QString::fromUtf8(
                QJsonDocument(QJsonArray{nestedText}).toJson(QJsonDocument::Compact));
        QVERIFY(!redactedText(nestedText).contains(QLatin1String("pw-deep")));
    }
};

LV_TEST_GUILESS_MAIN(TestLogRedaction)
#include "tst_log_redaction.moc"
