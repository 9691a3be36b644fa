// The account server's records and the decoding of its replies: defaults and strict kinds, the
// written forms and their key order, and the error texts a failed reply turns into.

#include "models/accounts/account_http.h"
#include "models/accounts/kavs.h"
#include "models/peers/peer_model.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace lv;

namespace {

// Feeds small JSON records to the account types and compares what they hold, what they write and
// when they throw. Most tests are tables: a data function lists inputs with expected results, and
// the test function decodes one row at a time. No server, window or core takes part and the tests
// share no state, so they can run in any order. Two kinds of failure are kept apart: a record with
// a value of the wrong kind throws AccountTypeError, while a reply that cannot be decoded as a
// whole throws AccountRequestError.
QJsonObject kavsObject(const char *json)
{
    // Single quotes keep the rows readable: {'name': 'ann'} becomes {"name": "ann"}, so no value
    // may hold an apostrophe. Text that does not parse gives an empty object and no error, so a
    // typing mistake in a row looks like a record without fields.
    return QJsonDocument::fromJson(QByteArray(json).replace('\'', '"')).object();
}

} // namespace

class TestKavs : public QObject
{
    Q_OBJECT

private slots:
    void userStatus_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("written");
        // The written form always has the same four keys in this order, with empty texts for the
        // fields the record left out.
        QTest::newRow("0 is disabled")
            << "{'name': 'ann', 'status': 0}" << int(UserStatus::kDisabled)
            << R"({"name":"ann","display_name":"","avatar":"","status":0})";
        QTest::newRow("-1 is unverified")
            << "{'name': 'ann', 'status': -1, 'display_name': 'Ann'}"
            << int(UserStatus::kUnverified)
            << R"({"name":"ann","display_name":"Ann","avatar":"","status":-1})";
        // The default is written out: a record without a status comes back with "status":1.
        QTest::newRow("absent is normal")
            << "{'name': 'ann'}" << int(UserStatus::kNormal)
            << R"({"name":"ann","display_name":"","avatar":"","status":1})";
        // An unknown number does not survive: 7 is read as normal and written as 1. The e-mail
        // address is not part of the written form.
        QTest::newRow("any other number is normal")
            << "{'name': 'ann', 'status': 7, 'avatar': 'a.png', 'email': 'a@b'}"
            << int(UserStatus::kNormal)
            << R"({"name":"ann","display_name":"","avatar":"a.png","status":1})";
    }
    void userStatus()
    {
        QFETCH(QString, record);
        QFETCH(int, status);
        QFETCH(QString, written);
        // The temporary UTF-8 bytes live until the end of this statement, long enough for
        // kavsObject() to read them.
        const UserPayload user = UserPayload::fromJson(kavsObject(record.toUtf8().constData()));
        QCOMPARE(int(user.status), status);
        // Compared as text, because QJsonObject sorts its keys and would hide a changed key order.
        QCOMPARE(user.toJsonText(), written);
    }

    void userKinds_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("admin");
        // The admin flag is lenient where the texts are strict: any value but true means no admin,
        // and none of them throws.
        QTest::newRow("admin only when true") << "{'is_admin': true}" << false << true;
        QTest::newRow("admin as text is not admin") << "{'is_admin': 'true'}" << false << false;
        // Null counts as absent for a name, while a value of another kind is an error.
        QTest::newRow("null name takes the default") << "{'name': null}" << false << false;
        QTest::newRow("number as name fails") << "{'name': 5}" << true << false;
        QTest::newRow("status as text fails") << "{'status': '1'}" << true << false;
        // A wrong kind in a secondary field is enough to refuse the whole record.
        QTest::newRow("note is checked") << "{'note': []}" << true << false;
        QTest::newRow("verifier may be null") << "{'verifier': null}" << false << false;
        QTest::newRow("verifier of another kind fails") << "{'verifier': 1}" << true << false;
    }
    void userKinds()
    {
        QFETCH(QString, record);
        QFETCH(bool, fails);
        QFETCH(bool, admin);
        const QJsonObject json = kavsObject(record.toUtf8().constData());
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(AccountTypeError, UserPayload::fromJson(json));
            // A record that throws has no admin flag to compare, so the row ends here.
            return;
        }
        QCOMPARE(UserPayload::fromJson(json).isAdmin, admin);
    }

    void peerPlatform_data()
    {
        QTest::addColumn<QJsonValue>("os");
        QTest::addColumn<QString>("platform");
        // The part before " / " names the system; what follows it is dropped.
        QTest::newRow("Linux before the separator")
            << QJsonValue("Linux / Ubuntu 22.04") << "Linux";
        QTest::newRow("windows in any case") << QJsonValue("windows / 10") << "Windows";
        // The result is the spelling "Mac OS" with a space, not the text that was sent.
        QTest::newRow("macos") << QJsonValue("MacOS / 14.1") << "Mac OS";
        QTest::newRow("android") << QJsonValue("Android / 13") << "Android";
        // Without the separator the whole text "Windows 10" is looked at, and it is not the bare
        // word, so the platform stays empty.
        QTest::newRow("more than a bare word") << QJsonValue("Windows 10") << "";
        // Linux is recognised inside a longer text, which does not hold for Windows in the row
        // above.
        QTest::newRow("contains linux") << QJsonValue("Debian GNU/Linux") << "Linux";
        // A default QJsonValue is null, which makes peerPlatform() leave the key out.
        QTest::newRow("no os") << QJsonValue() << "";
        // A number here gives an empty platform and no exception, unlike the strict fields of the
        // record itself.
        QTest::newRow("a number") << QJsonValue(3) << "";
    }
    void peerPlatform()
    {
        QFETCH(QJsonValue, os);
        QFETCH(QString, platform);
        QJsonObject info{{"device_name", "box"}, {"username", "joe"}};
        // Inserting the null would test a null value; leaving it out tests a missing key.
        if (!os.isNull())
            info.insert("os", os);
        const PeerPayload payload = PeerPayload::fromJson(
            QJsonObject{{"id", "123"}, {"info", info}, {"user_name", "ann"}, {"note", "n"}});
        // toPeer() draws on two levels: the host and user names come from "info", the login name
        // and the note from the record around it.
        const Peer peer = payload.toPeer();
        QCOMPARE(peer.platform, platform);
        QCOMPARE(peer.id, QStringLiteral("123"));
        QCOMPARE(peer.hostname, QStringLiteral("box"));
        QCOMPARE(peer.username, QStringLiteral("joe"));
        QCOMPARE(peer.loginName, QStringLiteral("ann"));
        QCOMPARE(peer.note, QStringLiteral("n"));
    }

    void peerPayloadDefaults()
    {
        // An "info" of the wrong kind is taken as an empty map and does not throw.
        const PeerPayload bare = PeerPayload::fromJson(kavsObject("{'info': 'not a map'}"));
        QVERIFY(bare.info.isEmpty());
        // An absent group name gives an empty text, an explicit null gives no value at all. The
        // two stay distinct, so both are checked.
        QCOMPARE(bare.deviceGroupName, std::optional<QString>(QString()));
        QCOMPARE(bare.toPeer().hostname, QString());
        QCOMPARE(PeerPayload::fromJson(kavsObject("{'device_group_name': null}")).deviceGroupName,
                 std::nullopt);
        // Outside "info" the kinds are strict again: a status must not be text and a user must not
        // be a number.
        QVERIFY_THROWS_EXCEPTION(AccountTypeError,
                                 PeerPayload::fromJson(kavsObject("{'status': 'online'}")));
        QVERIFY_THROWS_EXCEPTION(AccountTypeError,
                                 PeerPayload::fromJson(kavsObject("{'user': 3}")));
    }

    void profilesAndTags()
    {
        const AbProfile profile = AbProfile::fromJson(
            kavsObject("{'guid': 'g', 'name': 'Team', 'rule': 3, 'info': [1]}"));
        QCOMPARE(profile.rule, 3);
        // The "info" of a profile is kept as the raw JSON value, so even a list comes through
        // unchanged.
        QCOMPARE(profile.info, QJsonValue(QJsonArray{1}));
        // An absent "info" reads as null and not as undefined; QJsonValue treats the two as
        // different.
        QCOMPARE(AbProfile::fromJson(QJsonObject()).info, QJsonValue(QJsonValue::Null));
        // A fraction is refused and not rounded to a rule.
        QVERIFY_THROWS_EXCEPTION(AccountTypeError,
                                 AbProfile::fromJson(kavsObject("{'rule': 1.5}")));
        // 4278190335 is 0xFF0000FF, above the largest signed 32-bit number, so the colour has to
        // be read as unsigned.
        QCOMPARE(AbTag::fromJson(kavsObject("{'name': 'x', 'color': 4278190335}")).color,
                 0xFF0000FFu);
        // A colour has no default: a tag without one is refused just as one with a text colour is.
        QVERIFY_THROWS_EXCEPTION(AccountTypeError, AbTag::fromJson(kavsObject("{'name': 'x'}")));
        QVERIFY_THROWS_EXCEPTION(AccountTypeError,
                                 AbTag::fromJson(kavsObject("{'name': 'x', 'color': '#fff'}")));
    }

    void loginRequestKeys_data()
    {
        QTest::addColumn<int>("step"); // 0 password, 1 e-mailed code, 2 authenticator code
        QTest::addColumn<QString>("expected");
        // The expected texts fix the key order. Fields without a value, such as the codes in this
        // step, leave no key behind.
        QTest::newRow("password step")
            << 0
            << R"({"username":"ann","password":"pw","id":"1","uuid":"u","autoLogin":true,"type":"account","deviceInfo":{"os":"linux"}})";
        // From here on the password is gone, and the code and the secret take part.
        QTest::newRow("e-mailed code")
            << 1
            << R"({"username":"ann","id":"1","uuid":"u","autoLogin":true,"type":"email_code","verificationCode":"ab12cd","secret":"s","deviceInfo":{"os":"linux"}})";
        // The authenticator code is sent twice, as "verificationCode" and as "tfaCode", and the
        // type stays "email_code".
        QTest::newRow("authenticator code")
            << 2
            << R"({"username":"ann","id":"1","uuid":"u","autoLogin":true,"type":"email_code","verificationCode":"123456","tfaCode":"123456","secret":"s","deviceInfo":{"os":"linux"}})";
    }
    void loginRequestKeys()
    {
        QFETCH(int, step);
        QFETCH(QString, expected);
        // autoLogin is not set below, yet each expected text has it as true, so true is its
        // default.
        LoginRequest request;
        request.username = QStringLiteral("ann");
        request.id = QStringLiteral("1");
        request.uuid = QStringLiteral("u");
        if (step == 0) {
            request.password = QStringLiteral("pw");
            request.type = QStringLiteral("account");
        } else {
            request.type = QStringLiteral("email_code");
            request.verificationCode =
                step == 1 ? QStringLiteral("ab12cd") : QStringLiteral("123456");
            if (step == 2)
                request.tfaCode = request.verificationCode;
            request.secret = QStringLiteral("s");
        }
        // The device info is handed over as JSON text and has to appear as a nested object, not as
        // a quoted string.
        QCOMPARE(QString::fromUtf8(request.toJson(QStringLiteral(R"({"os":"linux"})"))), expected);
    }

    void loginRequestWithoutDeviceInfo()
    {
        LoginRequest request;
        request.type = QStringLiteral("account");
        // Device info that does not parse becomes an empty object, so the key is there in any
        // case.
        const QJsonObject body = QJsonDocument::fromJson(request.toJson("not json")).object();
        QCOMPARE(body.value("deviceInfo"), QJsonValue(QJsonObject()));
        // A field that was not set is left out of the body and not written as null.
        QVERIFY(!body.contains("username"));
    }

    void loginResponse()
    {
        const LoginResponse reply = LoginResponse::fromJson(
            kavsObject("{'type': 'email_check', 'secret': 's', 'user': {'name': 'ann'}}"));
        QCOMPARE(reply.type, std::optional<QString>("email_check"));
        // An absent key gives no value, which differs from an empty text.
        QCOMPARE(reply.tfaType, std::nullopt);
        QVERIFY(reply.user);
        QCOMPARE(reply.user->name, QStringLiteral("ann"));
        // A null user is accepted and means that the reply carries none.
        QVERIFY(!LoginResponse::fromJson(kavsObject("{'user': null}")).user);
        QVERIFY_THROWS_EXCEPTION(AccountTypeError,
                                 LoginResponse::fromJson(kavsObject("{'access_token': 1}")));
        // Fixes the whole text of what(), including the status code.
        QCOMPARE(QString::fromUtf8(RequestException(401, QStringLiteral("Denied")).what()),
                 QStringLiteral("RequestException, statusCode: 401, error: Denied"));
    }

    void decodeMap_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error"); // empty: decodes
        // 6 characters of markup and 194 times x make 200, enough to count as a long page whose
        // text must not be quoted.
        const QString html = QStringLiteral("<html>") + QString(194, QLatin1Char('x'));
        QTest::newRow("object") << "{\"a\": 1}" << 200 << "";
        // Short text is quoted in the error, and a status other than 200 is put before it.
        QTest::newRow("short text with 502") << "Bad gateway" << 502 << "HTTP 502, Bad gateway";
        QTest::newRow("short text with 200") << "Bad gateway" << 200 << "Bad gateway";
        // Valid JSON of the wrong shape is treated like undecodable text and quoted.
        QTest::newRow("a list is no object") << "[1]" << 200 << "[1]";
        // With nothing to quote, the error names a FormatException instead.
        QTest::newRow("empty body with 500") << "" << 500 << "HTTP 500, FormatException";
        QTest::newRow("long page with 502") << html << 502 << "HTTP 502, FormatException";
    }
    void decodeMap()
    {
        QFETCH(QString, text);
        QFETCH(int, status);
        QFETCH(QString, error);
        try {
            jsonDecodeRespMap(text, status);
            // Reached only when nothing was thrown, which is right just for rows with an empty
            // error.
            QVERIFY2(error.isEmpty(), "decoded");
        } catch (const AccountRequestError &e) {
            QVERIFY2(!error.isEmpty(), e.what());
            // Only the start is compared, so text after a FormatException may vary.
            QVERIFY2(e.text().startsWith(error), e.what());
            QVERIFY2(!e.text().contains(QLatin1String("<html>")), e.what());
        }
        // The list decoder is checked with fixed texts, the same in every row: a list of two
        // decodes, an object is refused.
        QCOMPARE(jsonDecodeRespList(QStringLiteral("[1, 2]"), 200).size(), 2);
        QVERIFY_THROWS_EXCEPTION(AccountRequestError, jsonDecodeRespList("{}", 200));
    }

    void actionReply_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        // An empty result means success, so only 200 with an empty body passes here.
        QTest::newRow("200 and empty succeeds") << 200 << QByteArray() << "";
        // Any body without an error text counts as a failure, and the body itself becomes the
        // message.
        QTest::newRow("200 with {} fails with it") << 200 << QByteArray("{}") << "{}";
        // The server's own error text is shown alone, without the status before it.
        QTest::newRow("403 with an error text")
            << 403 << QByteArray("{\"error\": \"No right\"}") << "No right";
        QTest::newRow("500 and empty") << 500 << QByteArray() << "HTTP 500";
        QTest::newRow("500 with text") << 500 << QByteArray("oops") << "HTTP 500, oops";
        // A null under "error" is no message, so the whole body is shown.
        QTest::newRow("null error falls back to the body")
            << 200 << QByteArray("{\"error\": null}") << "{\"error\": null}";
    }
    void actionReply()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        HttpResponse response;
        response.statusCode = status;
        response.body = body;
        // Failures come back as the returned text, not as exceptions, so one comparison covers all
        // rows.
        QCOMPARE(jsonDecodeActionResp(response), error);
    }

    // Two records with one key leave one, where the first stood, with the content of the last.
    void merge()
    {
        QList<AbProfile> books;
        // The name is the key here, not the guid, so g1 and g3 are the same record.
        const auto key = [](const AbProfile &p) {
            return p.name;
        };
        mergeRecord(books, AbProfile{"g1", "Team", "", QJsonValue(), 0}, key);
        mergeRecord(books, AbProfile{"g2", "Other", "", QJsonValue(), 0}, key);
        // "Team" is already at index 0, so g3 takes the place of g1 there, with its guid and its
        // rule 2, and "Other" stays second.
        mergeRecord(books, AbProfile{"g3", "Team", "", QJsonValue(), 2}, key);
        QCOMPARE(books.size(), 2);
        QCOMPARE(books.first().guid, QStringLiteral("g3"));
        QCOMPARE(books.first().rule, 2);
        QCOMPARE(books.last().guid, QStringLiteral("g2"));
    }
};

// The records need no window, so the variant without a GUI is enough.
LV_TEST_GUILESS_MAIN(TestKavs)
#include "tst_kavs.moc"
