// The address book as a signed-in user meets it, with the real program on a virtual X server and
// real X events: the program starts with the token of an earlier sign-in, refreshes the user
// against the loopback account server, pulls the books and the groups, and the home page shows
// the address book tab with the server's peers (scrolled to with the wheel). Captured as
// real_address_book.png. The cache the program leaves holds a digest of the token, never the
// token.

#include "support/account_test_server.h"
#include "support/real_program.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace lvtest;

namespace {

constexpr int kBooksStartWait = 90000;
constexpr int kBooksWait = 30000;
constexpr int kBooksWheelToward = 5;
const QString kBooksToken = QStringLiteral("tok-real-books-5521");
// The dot before an offline peer's row, and an online one's.
const QColor kOfflineDot(0xa0, 0xa6, 0xad);
const QColor kOnlineDot(0x3c, 0xb3, 0x71);
constexpr int kBookPeers = 4;

// The rows of the list: small round blobs of a dot colour in one column, one a row.
int dotRows(const QImage &shot, const QRect &within)
{
    QList<int> rows;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int x = within.left(); x <= within.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            const auto near = [&c](const QColor &dot) {
                return qAbs(c.red() - dot.red()) <= 3 && qAbs(c.green() - dot.green()) <= 3 &&
                       qAbs(c.blue() - dot.blue()) <= 3;
            };
            if (!near(kOfflineDot) && !near(kOnlineDot))
                continue;
            // A dot is about 9 pixels across: its area of that colour stays that small.
            const QRect dot = areaOfColour(shot, QRect(x - 6, y - 1, 13, 13), c, 3);
            if (dot.width() >= 5 && dot.width() <= 11 && dot.height() >= 5 && dot.height() <= 11 &&
                (rows.isEmpty() || y - rows.last() > 20))
                rows << y;
            break;
        }
    }
    return int(rows.size());
}

} // namespace

class TestRealAddressBook : public QObject
{
    Q_OBJECT

    VirtualX m_x;
    ProgramHome m_home;
    std::unique_ptr<AccountTestServer> m_server;

private slots:
    void initTestCase()
    {
        const QString error = m_x.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(m_home.isValid());
        m_server = std::make_unique<AccountTestServer>();
        m_server->addAccount(QStringLiteral("ann"), {QStringLiteral("pw-ann"),
                                                     QJsonObject{{"name", "ann"}},
                                                     AccountTestServer::SecondStep::none,
                                                     {}});
        m_server->acceptToken(kBooksToken, QStringLiteral("ann"));
        QJsonArray peers;
        const QStringList aliases{"Office", "Lab", "Home", "Studio"};
        for (int i = 0; i < kBookPeers; ++i)
            peers.append(QJsonObject{{"id", QString::number(700200100 + i)},
                                     {"alias", aliases.at(i)},
                                     {"hostname", QStringLiteral("host-%1").arg(i)},
                                     {"username", "ann"},
                                     {"hash", QStringLiteral("hash-%1").arg(i)}});
        m_server->setPersonalBook(QStringLiteral("g-ann"), {{}, peers, {}});
        m_server->addSharedBook({QJsonObject{{"guid", "g-team"}, {"name", "Team"}, {"rule", 2}},
                                 QJsonArray{QJsonObject{{"id", "700200900"}}},
                                 {}});
        m_server->setList("/api/users", QJsonArray{QJsonObject{{"name", "ann"}, {"status", 1}}});
        m_server->setList("/api/peers",
                          QJsonArray{QJsonObject{{"id", "700200300"}, {"user_name", "ann"}}});
        m_server->setList("/api/device-group/accessible", QJsonArray{});
        QVERIFY(m_home.setScenario("{\"api_server\": \"" + m_server->baseUrl().toUtf8() + "\"}"));
        // Signed in at an earlier start: the core keeps the token and the user.
        QVERIFY(m_home.setLocalOptions(
            {{"access_token", kBooksToken}, {"user_info", "{\"name\":\"ann\",\"status\":1}"}}));
    }

    void signedInHomeShowsTheAddressBook()
    {
        ProgramRun program(m_home, m_x.display(), QStringLiteral("program"));
        const QString error = program.start({});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const VirtualX::Window window = waitForFirstWindow(m_x, program, kBooksStartWait);
        QVERIFY2(window.id != 0, qPrintable(program.outputTail(60)));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return !m_server->requestsTo("/api/ab/tags/g-ann").isEmpty() &&
                                !m_server->requestsTo("/api/peers").isEmpty();
                     },
                     kBooksWait),
                 qPrintable(program.outputTail(60)));
        QCOMPARE(m_server->requestsTo("/api/ab/peers").first().headers.value("authorization"),
                 "Bearer " + kBooksToken.toUtf8());

        // The books are below the connection card: the wheel over the page brings them up.
        const QRect frame = window.geometry;
        const QPoint margin(frame.left() + 24, frame.center().y());
        m_x.movePointer(margin);
        int rows = 0;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         rows = dotRows(m_x.capture(), frame);
                         if (rows < kBookPeers)
                             m_x.click(margin, kBooksWheelToward);
                         return rows >= kBookPeers;
                     },
                     kBooksWait),
                 qPrintable(QStringLiteral("rows shown: %1").arg(rows)));
        QCOMPARE(rows, kBookPeers);
        m_x.saveShot(QStringLiteral("real_address_book.png"));

        // The cache the program keeps for the next start: a digest of the token only.
        QFile stored(m_home.path(QStringLiteral("data/options.json")));
        QVERIFY(QTest::qWaitFor(
            [&] {
                stored.close();
                return stored.open(QIODevice::ReadOnly) && stored.readAll().contains("g-ann");
            },
            kBooksWait));
        stored.close();
        QVERIFY(stored.open(QIODevice::ReadOnly));
        const QJsonObject document = QJsonDocument::fromJson(stored.readAll()).object();
        const QString cache = document.value("ab").toString() +
                              QJsonDocument(document.value("ab").toObject()).toJson();
        QVERIFY2(!cache.contains(kBooksToken), qPrintable(cache.left(200)));
        const QByteArray digest =
            QCryptographicHash::hash(kBooksToken.toUtf8(), QCryptographicHash::Sha256).toHex();
        QVERIFY2(cache.contains(QString::fromLatin1(digest)), qPrintable(cache.left(200)));

        const QString ending = closeWindowsUntilExit(m_x, program, kBooksWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending + '\n' + program.outputTail(60)));
    }
};

LV_TEST_MAIN(TestRealAddressBook)
#include "tst_real_address_book.moc"
