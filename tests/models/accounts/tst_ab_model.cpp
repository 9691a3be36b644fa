// The address books against a loopback account server: the list and current book of a
// profile-based and of a legacy server, the cache kept through the core (stamped with a digest
// of the token, never the token), failures and 401, the sync of recent sessions and password
// hashes into the books, and the core's hash report reaching the model.

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/accounts/ab_model.h"
#include "models/accounts/kavs.h"
#include "models/accounts/user_model.h"
#include "models/session/ffi.h"
#include "platform/multi_window.h"
#include "support/account_test_server.h"
#include "support/coro_test.h"
#include "support/log_capture.h"
#include "support/recording_prompts.h"
#include "support/sim_fixture.h"
#include "support/sim_test_support.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <algorithm>

using namespace lv;
using AbServerBook = lvtest::AccountTestServer::Book;

namespace {

// Runs the address book model against a loopback HTTP server and a simulated core. Each case gets
// a fresh data directory, window and server, and is signed in as "ann" with this token. A case
// describes the server's books, lets the model pull them, and then compares up to three places:
// the books in the model, the requests the server recorded and the cache text held by the core.
// Coroutines are run to their end with lvtest::run, while work they leave going is waited for with
// the QTRY macros. Cleanup lets the core settle and drops the window before the server it talks
// to.
const QString kBooksToken = QStringLiteral("tok-books");

// The hash is always "h-" and the ID, so a check can tell a hash that came from the server, such
// as "h-p0", from one that a test reported.
QJsonObject bookPeer(const QString &id, const QString &alias = QString())
{
    return QJsonObject{{"id", id}, {"alias", alias}, {"hash", "h-" + id}, {"username", "u"}};
}

// The IDs are the prefix and a running number from 0: bookPeers(3, "p") gives p0, p1 and p2. A
// count of 0 gives an empty array.
QJsonArray bookPeers(int count, const QString &prefix)
{
    QJsonArray out;
    for (int i = 0; i < count; ++i)
        out.append(bookPeer(QStringLiteral("%1%2").arg(prefix).arg(i)));
    return out;
}

// The profile of a shared book. The rule decides whether the model writes to it: syncFromRecent
// sees a book with rule 2 updated and one with rule 1 left alone.
QJsonObject profileOf(const QString &guid, const QString &name, int rule)
{
    return QJsonObject{{"guid", guid}, {"name", name}, {"owner", "bob"}, {"rule", rule}};
}

// Keeps the order of the model's list, so comparing the result checks the places of the books as
// well as their names.
QStringList bookNames(const AbModel &model)
{
    QStringList out;
    for (const auto &book : model.addressBooks.value())
        out.append(book->name());
    return out;
}

QStringList peerIds(const QList<Peer> &peers)
{
    QStringList out;
    for (const Peer &peer : peers)
        out.append(peer.id);
    return out;
}

} // namespace

// Holds the core for the whole run and the window and server for one case. The accessors look the
// objects up through m_window at each call, because init() makes a new window every time and a
// reference kept from an earlier case would dangle.
class TestAbModel : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<lvtest::SimBridge> m_core;
    // Built on the library that m_core has loaded, so it is declared after it and destroyed before
    // it.
    std::unique_ptr<lvtest::SimExtras> m_extras;
    // Each case starts with an empty store: no recent peers, options or caches of another.
    std::unique_ptr<lvtest::FreshDataDir> m_data;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_window;
    std::unique_ptr<lvtest::AccountTestServer> m_server;
    // One recorder serves all cases; init() hands it to each new window and clears the calls of
    // the case before.
    std::shared_ptr<lvtest::RecordingPrompts> m_prompts;

    bridge::LumivaneImpl &core() { return m_window->platformFFI().ffiBind(); }
    UserModel &user() { return *m_window->globalFFI().userModel; }
    AbModel &model() { return *m_window->globalFFI().abModel(); }
    // A refused script fails the case here, but QCOMPARE returns from this helper only, so the
    // caller still runs on.
    void script(const char *op, const QJsonValue &value)
    {
        QCOMPARE(m_core->sim.scriptValue(op, value), 0);
    }
    // Waits until the core has stored the option, so the next line of a case can rely on it.
    void setLocal(const QString &key, const QString &value)
    {
        lvtest::await(core().mainSetLocalOption(key, value));
    }
    QString local(const QString &key) { return core().mainGetLocalOption(key); }
    // The model's pull ends while the current book's own pull (started with the choice of the
    // current book) may still run: waits for every book's pull as well.
    void pullAll(std::optional<ForcePullAb> force = ForcePullAb::listAndCurrent)
    {
        lvtest::run(model().pullAb(force));
        // With no books at all this holds at once, which the cases that expect nothing to be
        // pulled depend on.
        QTRY_VERIFY(std::none_of(model().addressBooks.value().cbegin(),
                                 model().addressBooks.value().cend(),
                                 [](const auto &book) { return book->pulling; }));
    }
    // Text that is missing or is not a JSON object gives an empty object, so isEmpty() on the
    // result means that no usable cache is stored.
    QJsonObject storedCache()
    {
        return QJsonDocument::fromJson(lvtest::await(core().mainLoadAb()).toUtf8()).object();
    }
    // A new model of a new window over the same core, as after a restart.
    std::unique_ptr<WindowContext> restarted()
    {
        // The window has a number of its own, 5, beside the case's window 0. The core and its
        // stored options and cache are shared, so only the state held in the model starts empty.
        auto window = std::make_unique<WindowContext>(m_facility, 5, QStringList());
        lvtest::run(window->platformFFI().init(QStringLiteral("main")));
        return window;
    }
    // The standard set of books: a personal one with three peers and a coloured tag, shared book A
    // with rule 2 and two peers, and shared book B with rule 1 and one peer.
    void profileServer()
    {
        // The colour 4278190335 is 0xFF0000FF, above the largest signed 32-bit integer
        // (2147483647). It is written as a double, which holds it exactly.
        m_server->setPersonalBook(
            QStringLiteral("g-me"),
            AbServerBook{{},
                         bookPeers(3, "p"),
                         QJsonArray{QJsonObject{{"name", "work"}, {"color", 4278190335.0}}}});
        m_server->addSharedBook(AbServerBook{profileOf("g-a", "A", 2), bookPeers(2, "a"), {}});
        m_server->addSharedBook(AbServerBook{profileOf("g-b", "B", 1), bookPeers(1, "b"), {}});
    }

private slots:
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_extras = std::make_unique<lvtest::SimExtras>(m_core->lib);
        m_prompts = std::make_shared<lvtest::RecordingPrompts>();
    }

    // Runs before each case and each data row. The order matters: the window must exist before
    // core(), user() and setLocal() can be used, and the server before its address can be
    // scripted.
    void init()
    {
        m_data = std::make_unique<lvtest::FreshDataDir>(*m_extras);
        m_core->sim.reset();
        m_window = std::make_unique<WindowContext>(m_facility, 0, QStringList());
        lvtest::run(m_window->platformFFI().init(QStringLiteral("main")));
        m_window->globalFFI().setPrompts(m_prompts);
        m_prompts->calls.clear();
        m_server = std::make_unique<lvtest::AccountTestServer>();
        m_server->acceptToken(kBooksToken, QStringLiteral("ann"));
        // The core answers with the loopback server's address, which sends the model's requests
        // there.
        script("main_get_api_server", m_server->baseUrl());
        script("is_disable_ab", false);
        // The token and the account name set at the end together make the signed-in state. The
        // cache digest is computed from this same token.
        setLocal(kAccessTokenOption, kBooksToken);
        setLocal(QStringLiteral("sync-ab-with-recent-sessions"), QString());
        lvtest::await(core().mainClearAb());
        user().accountName.set(QStringLiteral("ann"));
    }

    void cleanup()
    {
        // Lets the core finish its outstanding work while the window that receives the results
        // still exists.
        QVERIFY(m_core->sim.settle());
        // The window goes before the server, so no model is left running against a server that has
        // been destroyed.
        m_window.reset();
        m_server.reset();
    }

    // Does nothing when cleanup() went through. If settle() failed there, QVERIFY returned before
    // the window was released, and it is released here.
    void cleanupTestCase() { m_window.reset(); }

    void profileServerListAndCache_data()
    {
        QTest::addColumn<bool>("viaCore");
        QTest::newRow("direct") << false;
        QTest::newRow("through the core") << true;
    }
    void profileServerListAndCache()
    {
        QFETCH(bool, viaCore);
        setLocal(QStringLiteral("enable-vellum-http-on-core"),
                 viaCore ? QStringLiteral("Y") : QString());
        profileServer();
        pullAll();

        // The personal book comes first and the shared ones follow in the server's order.
        QCOMPARE(bookNames(model()), (QStringList{kPersonalAddressBookName, "A", "B"}));
        QVERIFY(!model().legacyMode.value());
        QCOMPARE(model().currentName.value(), kPersonalAddressBookName);
        QCOMPARE(peerIds(model().currentAbPeers().value()), (QStringList{"p0", "p1", "p2"}));
        QCOMPARE(model().current()->tagColors.value().value("work"), 4278190335u);
        QVERIFY(model().current()->initialized);
        // A profile-based server is asked for its settings once in a pull; the legacy case expects
        // no such request.
        QCOMPARE(int(m_server->requestsTo("/api/ab/settings").size()), 1);
        // The list model behind the view follows the current book with a delay, so it is waited
        // for.
        QTRY_COMPARE(peerIds(model().peersModel->peers()), (QStringList{"p0", "p1", "p2"}));

        // The cache holds the personal book with its hashes, stamped with the token's digest.
        QTRY_VERIFY(!storedCache().isEmpty());
        const QJsonObject cache = storedCache();
        QCOMPARE(cache.value("access_token_sha256").toString(), tokenDigest(kBooksToken));
        // Searches the whole text rather than one field, so the token would be found wherever it
        // had been written.
        QVERIFY(!QJsonDocument(cache).toJson().contains(kBooksToken.toUtf8()));
        const QJsonArray entries = cache.value("ab_entries").toArray();
        // Only the personal book has been pulled, so there is one entry.
        // listPullMergesWithCachedBooks gets two by making a shared book current.
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.at(0)["guid"].toString(), QStringLiteral("g-me"));
        QCOMPARE(entries.at(0)["peers"][0]["hash"].toString(), QStringLiteral("h-p0"));

        // A restart shows the cached books before the network answers.
        const auto later = restarted();
        AbModel &again = *later->globalFFI().abModel();
        lvtest::run(again.loadCache());
        QCOMPARE(bookNames(again), QStringList{kPersonalAddressBookName});
        QCOMPARE(again.book(kPersonalAddressBookName)->peers.value().at(2).hash,
                 QStringLiteral("h-p2"));
        // A book read from the cache does not count as pulled, so a later pull still fetches it.
        QVERIFY(!again.book(kPersonalAddressBookName)->initialized);
    }

    // Books of the cache that the server no longer offers go; the others keep their place.
    void listPullMergesWithCachedBooks()
    {
        profileServer();
        // Three cached books meet the server's list: the personal one matches, "A" has an outdated
        // ID, and "C" is no longer offered.
        model().deserializeCache(QJsonObject{
            {"ab_entries",
             QJsonArray{QJsonObject{{"guid", "g-me"}, {"name", kPersonalAddressBookName}},
                        QJsonObject{{"guid", "old-a"}, {"name", "A"}},
                        QJsonObject{{"guid", "g-c"}, {"name", "C"}}}}});
        // Makes the shared book current before the pull, so that the pull has to fetch it as well
        // as the personal one.
        lvtest::run(model().setCurrentName(QStringLiteral("A")));
        m_server->addSharedBook(AbServerBook{profileOf("g-c2", "D", 3), {}, {}});
        pullAll();
        // "C" is gone, "A" keeps its second place, and "B" and "D", which the cache did not have,
        // are added behind in the server's order.
        QCOMPARE(bookNames(model()), (QStringList{kPersonalAddressBookName, "A", "B", "D"}));
        // A shared pointer to the base class does not show the profile. The cast gives null for a
        // book of another kind, which the next check catches before it is used.
        const auto *a = dynamic_cast<const Ab *>(model().book("A").get());
        QVERIFY(a);
        // The name matched but the ID did not: the old entry "old-a" has given way to the server's
        // "g-a".
        QCOMPARE(a->profile().guid, QStringLiteral("g-a"));
        // With a shared book current, the personal one is pulled too and both are cached.
        QCOMPARE(model().currentName.value(), QStringLiteral("A"));
        QVERIFY(model().book(kPersonalAddressBookName)->initialized);
        QTRY_COMPARE(storedCache().value("ab_entries").toArray().size(), 2);
    }

    // The legacy book comes whole in one reply, which a server may compress when asked: the
    // transport asks and decompresses, on either route.
    void legacyServer_data()
    {
        QTest::addColumn<bool>("viaCore");
        QTest::newRow("direct") << false;
        QTest::newRow("through the core") << true;
    }
    void legacyServer()
    {
        QFETCH(bool, viaCore);
        // Unset, the option means through the core.
        setLocal(QStringLiteral("enable-vellum-http-on-core"),
                 viaCore ? QStringLiteral("Y") : QStringLiteral("N"));
        // The document names two tags and gives no colours, so the model has to choose them
        // itself.
        m_server->setLegacyDocument(QJsonDocument(QJsonObject{
                                                      {"tags", QJsonArray{"x", "y"}},
                                                      {"peers", QJsonArray{bookPeer("L1")}},
                                                  })
                                        .toJson(QJsonDocument::Compact));
        pullAll();
        // The legacy server has one unnamed book, which the model shows under the fixed legacy
        // name and makes current.
        QCOMPARE(bookNames(model()), QStringList{kLegacyAddressBookName});
        QVERIFY(model().legacyMode.value());
        QCOMPARE(model().currentName.value(), kLegacyAddressBookName);
        QVERIFY(model().current()->initialized);
        QVERIFY(model().current()->pullError.value().isEmpty());
        QCOMPARE(peerIds(model().currentAbPeers().value()), QStringList{"L1"});
        // Tags without colours get distinct ones.
        const QMap<QString, quint32> colors = model().current()->tagColors.value();
        QCOMPARE(colors.size(), 2);
        QVERIFY(colors.value("x") != colors.value("y"));
        QCOMPARE(int(m_server->requestsTo("/api/ab/settings").size()), 0);
        // Only on the direct route is the header checked. Its name is looked up in lower case, as
        // the test server keeps it.
        if (!viaCore) {
            // The reply did come compressed.
            const QByteArray asked =
                m_server->requestsTo("/api/ab").at(0).headers.value("accept-encoding");
            QVERIFY2(asked.contains("gzip"), asked.constData());
        }
    }

    // A server without a stored document means an empty book and not an error: the old peer and
    // tag go, no error is recorded, yet the book does not count as pulled.
    void legacyNullDocumentEmptiesTheBook()
    {
        m_server->setLegacyDocument(std::nullopt);
        // Made directly and not put into the model's list, so this one pull is the only thing that
        // can change it.
        auto legacy = std::make_shared<LegacyAb>(model());
        legacy->peers.set({Peer::fromJson(bookPeer("stale"))});
        legacy->tags.set({"t"});
        lvtest::run(legacy->pullAb(false));
        QVERIFY(legacy->peers.value().isEmpty());
        QVERIFY(legacy->tags.value().isEmpty());
        QVERIFY(legacy->pullError.value().isEmpty());
        QVERIFY(!legacy->initialized);
    }

    // A document of the wrong form is refused whole: the book keeps what it showed, online
    // flags included, and the pull says why.
    void legacyBadDocumentKeepsTheBook_data()
    {
        // The raw body that the server sends, valid or not.
        QTest::addColumn<QByteArray>("document");
        // The first peer is good and the second is the number 7. The good one must not get in
        // either, since the document is taken whole or not at all.
        QTest::newRow("a peer that is no object")
            << QByteArray("{\"tags\": [\"x\"], \"peers\": [{\"id\": \"L1\"}, 7]}");
        QTest::newRow("a peer value of the wrong kind") << QByteArray(
            "{\"peers\": [{\"id\": \"L1\"}, {\"id\": \"L2\", \"same_server\": \"yes\"}]}");
        // The colours travel as JSON text inside a JSON string, so they are parsed a second time.
        // Here the inner text is an array where a map is needed.
        QTest::newRow("colours that are no map")
            << QByteArray("{\"tags\": [\"x\"], \"peers\": [], \"tag_colors\": \"[1]\"}");
        QTest::newRow("a colour beyond any integer")
            << QByteArray("{\"tags\": [\"x\"], \"tag_colors\": \"{\\\"x\\\": 1e300}\"}");
        // Colours are held as quint32, which has no negative values, so -1 is refused rather than
        // wrapped round to 4294967295.
        QTest::newRow("a negative colour")
            << QByteArray("{\"tags\": [\"x\"], \"tag_colors\": \"{\\\"x\\\": -1}\"}");
        QTest::newRow("not JSON") << QByteArray("{\"peers\": [");
    }
    void legacyBadDocumentKeepsTheBook()
    {
        QFETCH(QByteArray, document);
        auto legacy = std::make_shared<LegacyAb>(model());
        // Gives the book a known state by the ordinary route: one tag, which gets a colour, and
        // two peers.
        legacy->deserialize(QJsonObject{{"tags", QJsonArray{"kept"}},
                                        {"peers", QJsonArray{bookPeer("on"), bookPeer("off")}}});
        // The document carries no online flag, so if the list were read again the flag would be
        // lost and the comparison below would fail.
        legacy->peers.modify([](QList<Peer> &peers) { peers[0].online = true; });
        // Copies taken before the pull; the book must equal them afterwards in peers, tags and
        // colours.
        const QList<Peer> peers = legacy->peers.value();
        const QMap<QString, quint32> colors = legacy->tagColors.value();
        m_server->setLegacyDocument(document);
        lvtest::run(legacy->pullAb(false));
        QVERIFY(!legacy->initialized);
        QVERIFY(!legacy->pullError.value().isEmpty());
        QCOMPARE(legacy->tags.value(), QStringList{"kept"});
        QCOMPARE(legacy->peers.value(), peers);
        QCOMPARE(legacy->tagColors.value(), colors);
    }

    // The numbers are totals for the whole case. The first pull makes one request of each kind, so
    // 1 means that the second pull added none. "current" adds a request for peers only; "list and
    // current" adds one of each.
    void pullCalls_data()
    {
        QTest::addColumn<int>("force"); // -1 none, else a ForcePullAb
        QTest::addColumn<int>("personalRequests");
        QTest::addColumn<int>("peerRequests");
        QTest::newRow("no force after a complete pull") << -1 << 1 << 1;
        QTest::newRow("current") << int(ForcePullAb::current) << 1 << 2;
        QTest::newRow("list and current") << int(ForcePullAb::listAndCurrent) << 2 << 2;
    }
    void pullCalls()
    {
        QFETCH(int, force);
        QFETCH(int, personalRequests);
        QFETCH(int, peerRequests);
        profileServer();
        // Two pulls at once send one set of requests.
        auto first = model().pullAb(ForcePullAb::listAndCurrent);
        // Created before the first has been run to its end, so the two overlap and must share the
        // same requests.
        auto second = model().pullAb(ForcePullAb::listAndCurrent);
        lvtest::run(std::move(first));
        lvtest::run(std::move(second));
        // The current book's own pull may outlast the model's, so it has to be complete before the
        // requests are counted.
        QTRY_VERIFY(model().current()->initialized);
        QCOMPARE(int(m_server->requestsTo("/api/ab/personal").size()), 1);
        // -1 stands for no force at all, as an int column cannot hold an empty optional; other
        // values are the enum's own.
        pullAll(force < 0 ? std::nullopt : std::optional<ForcePullAb>(ForcePullAb(force)));
        QCOMPARE(int(m_server->requestsTo("/api/ab/personal").size()), personalRequests);
        // The personal book's three peers fit on one page, so each pull of the book is one
        // request.
        QCOMPARE(int(m_server->requestsTo("/api/ab/peers").size()), peerRequests);
    }

    void notSignedInOrDisabledPullsNothing_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("disabled");
        QTest::newRow("signed out") << false << false;
        QTest::newRow("disabled") << true << true;
    }
    // Both rows use the strongest force, which still must not get past the check for being signed
    // in and enabled.
    void notSignedInOrDisabledPullsNothing()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, disabled);
        profileServer();
        // The token stays stored. The empty account name alone is enough to hold the pull back.
        if (!signedIn)
            user().accountName.set(QString());
        script("is_disable_ab", disabled);
        pullAll();
        // Nothing at all may be asked, not even the list of books.
        QVERIFY(m_server->requests().isEmpty());
        QVERIFY(model().addressBooks.value().isEmpty());
    }

    // The brand's switch for address books cannot be read, in each way a synchronous call fails:
    // it counts as off, as the home page takes it, and the books are pulled.
    void refusedBrandReadPulls_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("error") << "error";
        QTest::newRow("closed") << "closed";
        QTest::newRow("answer of the wrong kind") << "wrong_kind";
    }
    void refusedBrandReadPulls()
    {
        QFETCH(QString, form);
        profileServer();
        QCOMPARE(m_core->sim.script("is_disable_ab", ""), 0);
        // Names the operation that is to fail and the form of the failure. The form comes from the
        // data row and is pasted into the JSON text.
        m_extras->configureOrFail("{\"fail_operations\": {\"is_disable_ab\": \"" + form.toUtf8() +
                                  "\"}}");
        pullAll();
        QCOMPARE(int(m_server->requestsTo("/api/ab/personal").size()), 1);
        // All three personal peers are there, so the pull went beyond the list of books.
        QCOMPARE(model().current()->peers.value().size(), 3);
    }

    // The second page of peers fails: the first page shows, with the error; tags still come.
    void peerPageFailureKeepsWhatCame()
    {
        m_server->setPersonalBook(
            QStringLiteral("g-me"),
            AbServerBook{
                {}, bookPeers(150, "p"), QJsonArray{QJsonObject{{"name", "t"}, {"color", 5}}}});
        // From the second request for peers on, the server answers 500. The 150 peers need two
        // pages, so the first page arrives and the second does not.
        m_server->failPathFrom("/api/ab/peers", 2, 500, "{\"error\": \"overloaded\"}");
        pullAll();
        const std::shared_ptr<BaseAb> book = model().current();
        // The first page holds 100 peers, and they stay visible although the rest is missing.
        QCOMPARE(book->peers.value().size(), 100);
        // The server's own error text ends the message; what stands before it is not compared.
        QVERIFY(book->pullError.value().endsWith(QStringLiteral(": overloaded")));
        // A book that came only in part does not count as pulled.
        QVERIFY(!book->initialized);
        QCOMPARE(book->tags.value(), QStringList{"t"});
        // A quiet pull records nothing.
        book->pullError.set(QString());
        // The failure is still in force, so this pull fails as well. Because it is quiet the error
        // text stays empty, and the loading flag must be down again at its end.
        lvtest::run(book->pullAb(true));
        QVERIFY(book->pullError.value().isEmpty());
        QVERIFY(!book->abLoading.value());
    }

    // Texts the account server chose reach the log escaped: a line break in a book's name or in
    // a refusal would start a line the server wrote itself.
    void serverTextsStayOnOneLogLine_data()
    {
        QTest::addColumn<QByteArray>("failedPath");
        QTest::addColumn<QString>("logged");
        // In this source "\\n" is a backslash and an n, the escaped form expected in the log. The
        // empty path means that no request fails in this row.
        QTest::newRow("shared book's name") << QByteArray() << "pull ab \"A\\nroot: ok\"";
        QTest::newRow("refused book list")
            << QByteArray("/api/ab/shared/profiles") << "over\\nroot: ok";
    }
    void serverTextsStayOnOneLogLine()
    {
        QFETCH(QByteArray, failedPath);
        QFETCH(QString, logged);
        const QString shared = QStringLiteral("A\nroot: ok");
        m_server->setPersonalBook(QStringLiteral("g-me"), AbServerBook{{}, bookPeers(1, "p"), {}});
        m_server->addSharedBook(AbServerBook{profileOf("g-a", shared, 2), bookPeers(1, "a"), {}});
        // The body's "\\n" is a JSON escape, so after parsing, the error text holds a real line
        // break, just as the book's name does.
        if (!failedPath.isEmpty())
            m_server->failPath(failedPath, 500, "{\"error\": \"over\\nroot: ok\"}");
        // Has to exist before the pull to catch its lines.
        lvtest::LogCapture log("lumivane.ab");
        pullAll();
        // A shared book is pulled when it becomes current, and only then is its name logged. The
        // other row needs no such step, as its list request already fails.
        if (failedPath.isEmpty())
            lvtest::run(model().setCurrentName(shared));
        QTRY_VERIFY2(log.lines().join('|').contains(logged), qPrintable(log.lines().join('|')));
        // Each entry is also checked by itself: finding the escaped text once does not rule out a
        // raw line break in another line.
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains('\n'), qPrintable(line));
    }

    // A first pull succeeds, so the sign-in is known to be good before the server begins to answer
    // 401.
    void expiredTokenSignsOut()
    {
        profileServer();
        pullAll();
        m_server->failPath("/api/ab/peers", 401, "{\"error\": \"Unauthorized\"}");
        pullAll(ForcePullAb::current);
        // Signing out goes on after the pull has ended, so the stored token and the account name
        // are both waited for.
        QTRY_COMPARE(local(kAccessTokenOption), QString());
        QTRY_COMPARE(user().accountName.value(), QString());
    }

    void cacheLoading_data()
    {
        QTest::addColumn<QByteArray>("cache");
        QTest::addColumn<QStringList>("books");
        // The digest of the token that init() stored. A row needs it for its entries to be read at
        // all.
        const QByteArray digest = tokenDigest(kBooksToken).toUtf8();
        // The entry itself is sound, but the digest belongs to another token, so nothing is read.
        QTest::newRow("another sign-in's cache")
            << QByteArray("{\"access_token_sha256\": \"other\", \"ab_entries\": [{\"guid\": \"g\", "
                          "\"name\": \"My address book\"}]}")
            << QStringList();
        QTest::newRow("not JSON") << QByteArray("{broken") << QStringList();
        // "A" has no guid and is passed over without ending the reading, so the legacy entry after
        // it still gets in.
        QTest::newRow("an entry without guid is skipped, the legacy book needs none")
            << QByteArray("{\"access_token_sha256\": \"" + digest +
                          "\", \"ab_entries\": [{\"name\": \"A\"}, {\"name\": \"Legacy address "
                          "book\"}]}")
            << QStringList{kLegacyAddressBookName};
        // The number 7 among the peers ends the reading. The first book stays with peer "1", read
        // before it, and "Z" is never reached.
        QTest::newRow("a bad peer stops the reading, the books before stay")
            << QByteArray("{\"access_token_sha256\": \"" + digest +
                          "\", \"ab_entries\": [{\"guid\": \"g\", \"name\": \"My address book\", "
                          "\"peers\": [{\"id\": \"1\"}, 7]}, {\"guid\": \"h\", \"name\": \"Z\"}]}")
            << QStringList{kPersonalAddressBookName};
        // The value does not fit a colour, so reading ends there. The peers were read before the
        // colours, which is why the book still has peer "1".
        QTest::newRow("a colour beyond any integer stops the reading")
            << QByteArray("{\"access_token_sha256\": \"" + digest +
                          "\", \"ab_entries\": [{\"guid\": \"g\", \"name\": \"My address book\", "
                          "\"peers\": [{\"id\": \"1\"}], \"tag_colors\": \"{\\\"t\\\": 1e300}\"}, "
                          "{\"guid\": \"h\", \"name\": \"Z\"}]}")
            << QStringList{kPersonalAddressBookName};
        // Here the first book is complete and the second has a number for its name. The second is
        // dropped, and "Z" behind it is not read.
        QTest::newRow("a name that is no text stops the reading")
            << QByteArray("{\"access_token_sha256\": \"" + digest +
                          "\", \"ab_entries\": [{\"guid\": \"g\", \"name\": \"My address book\", "
                          "\"peers\": [{\"id\": \"1\"}]}, {\"guid\": \"h\", \"name\": 5}, "
                          "{\"guid\": \"i\", \"name\": \"Z\"}]}")
            << QStringList{kPersonalAddressBookName};
    }
    void cacheLoading()
    {
        QFETCH(QByteArray, cache);
        QFETCH(QStringList, books);
        // Stored as raw text, so broken JSON reaches the model exactly as it is given.
        lvtest::await(core().mainSaveAb(QString::fromUtf8(cache)));
        lvtest::run(model().loadCache());
        QCOMPARE(bookNames(model()), books);
        // Loading leaves the core's copy as it was.
        QCOMPARE(lvtest::await(core().mainLoadAb()), QString::fromUtf8(cache));
        // Holds for the rows whose reading stops part way: what was read before the bad value must
        // be intact.
        if (books == QStringList{kPersonalAddressBookName})
            QCOMPARE(peerIds(model().book(kPersonalAddressBookName)->peers.value()),
                     QStringList{"1"});
        // Once per process.
        lvtest::await(core().mainClearAb());
        lvtest::run(model().loadCache());
        QCOMPARE(bookNames(model()), books);
    }

    // After a reset nothing of the account may be left, either in the model or in the core's
    // stored cache.
    void resetEmptiesModelAndCache()
    {
        profileServer();
        pullAll();
        // The cache is written some time after the pull. Waiting for it first makes sure that
        // there is something to clear.
        QTRY_VERIFY(!storedCache().isEmpty());
        lvtest::run(model().reset());
        QVERIFY(model().addressBooks.value().isEmpty());
        // With no books, current() gives the placeholder book instead of null, so callers can use
        // the result without a check.
        QVERIFY(model().current() == model().dummyBook);
        QVERIFY(!model().listInitialized);
        QCOMPARE(lvtest::await(core().mainLoadAb()), QString());
    }

    void setCurrentNameFallsBack()
    {
        profileServer();
        pullAll();
        // Choosing a book also pulls it: the peer b0 is there as soon as the call has run.
        lvtest::run(model().setCurrentName(QStringLiteral("B")));
        QCOMPARE(model().currentName.value(), QStringLiteral("B"));
        QCOMPARE(peerIds(model().currentAbPeers().value()), QStringList{"b0"});
        // No book has this name, so the choice falls back to the personal one instead of keeping
        // "B".
        lvtest::run(model().setCurrentName(QStringLiteral("nobody's")));
        QCOMPARE(model().currentName.value(), kPersonalAddressBookName);
    }

    // Recent sessions flow into the current book by its kind and rule.
    void syncFromRecent_data()
    {
        QTest::addColumn<QString>("current");
        // Whether the sync may write to the book. If not, the core is not even asked for its
        // recent peers.
        QTest::addColumn<bool>("updated");
        QTest::newRow("personal book") << kPersonalAddressBookName << true;
        QTest::newRow("shared book, rule 2") << "A" << true;
        QTest::newRow("shared book, rule 1") << "B" << false;
    }
    void syncFromRecent()
    {
        QFETCH(QString, current);
        QFETCH(bool, updated);
        // All three books hold the same peer 500, so the choice of the current book alone decides
        // which one is written.
        m_server->setPersonalBook(QStringLiteral("g-me"),
                                  AbServerBook{{}, QJsonArray{bookPeer("500")}, {}});
        m_server->addSharedBook(
            AbServerBook{profileOf("g-a", "A", 2), QJsonArray{bookPeer("500")}, {}});
        m_server->addSharedBook(
            AbServerBook{profileOf("g-b", "B", 1), QJsonArray{bookPeer("500")}, {}});
        pullAll();
        lvtest::run(model().setCurrentName(current));
        // Makes the core store a recent session with peer 500, whose details the server's copy
        // does not have yet.
        m_extras->peerConnected("500",
                                R"({"username": "zoe", "hostname": "box", "platform": "Linux"})");
        // Off: no core call, no request.
        lvtest::run(model().syncFromRecent());
        QVERIFY(m_core->sim.allCalls("main_load_recent_peers_for_ab").isEmpty());
        setLocal(QStringLiteral("sync-ab-with-recent-sessions"), QStringLiteral("Y"));
        // Starts the sync as the timer would and returns without waiting, so the end is seen by
        // the busy flag going down.
        model().onSyncTick();
        QTRY_VERIFY(!model().syncBusy);
        const QJsonArray asked = m_core->sim.allCalls("main_load_recent_peers_for_ab");
        QCOMPARE(asked.size(), updated ? 1 : 0);
        // The guid of the current book, needed because the update address is built from it and not
        // from the name.
        const QString guid = current == "A" ? "g-a" : current == "B" ? "g-b" : "g-me";
        const auto puts = m_server->requestsTo("/api/ab/peer/update/" + guid.toUtf8());
        QCOMPARE(int(puts.size()), updated ? 1 : 0);
        if (updated) {
            // The first pass hands the core an empty list of IDs; the second pass below names the
            // one peer that is new.
            QCOMPARE(asked.at(0).toArray().at(0).toString(), QStringLiteral("[]"));
            QCOMPARE(
                puts.at(0).body,
                QByteArray(R"({"username":"zoe","hostname":"box","platform":"Linux","id":"500"})"));
            // The test server applies the update to its own copy, so this shows the result and not
            // just the request.
            QCOMPARE(m_server->book(guid).peers.at(0)["hostname"].toString(),
                     QStringLiteral("box"));
            // The next pass asks the core what it stored since; the book has it already.
            lvtest::run(model().syncFromRecent());
            QCOMPARE(m_core->sim.allCalls("main_get_new_stored_peers").size(), 1);
            const QJsonArray again = m_core->sim.allCalls("main_load_recent_peers_for_ab");
            QCOMPARE(again.size(), 2);
            QCOMPARE(again.at(1).toArray().at(0).toString(), QStringLiteral("[\"500\"]"));
            // Still one update: the second pass found the same details in the book already and had
            // nothing to send.
            QCOMPARE(int(m_server->requestsTo("/api/ab/peer/update/" + guid.toUtf8()).size()), 1);
        }
    }

    // A book's ID goes into the addresses of its tags and of its peer updates as one segment,
    // whatever characters it holds.
    void bookIdsAreOneSegmentOfThePath_data()
    {
        QTest::addColumn<QString>("guid");
        QTest::addColumn<QByteArray>("segment");
        // A raw slash would split the ID into two segments. In the same way "?" would begin a
        // query and "#" a fragment, cutting off the rest of the address.
        QTest::newRow("slash") << "g/1" << QByteArray("g%2F1");
        QTest::newRow("question mark") << "g?x=1" << QByteArray("g%3Fx%3D1");
        QTest::newRow("hash") << "g#x" << QByteArray("g%23x");
        // The slash is escaped, so the dots are only part of a longer segment and no step up the
        // path.
        QTest::newRow("step up") << "../settings" << QByteArray("..%2Fsettings");
        // A space in a path is written %20; a plus sign means a space only in form-encoded
        // queries.
        QTest::newRow("spaces") << "my book" << QByteArray("my%20book");
        // The percent sign must itself become %25, or it would be read as the start of an escape.
        QTest::newRow("percent") << "100%" << QByteArray("100%25");
        // The letter is escaped by its UTF-8 bytes, and U+00FC has two of them, C3 and BC.
        QTest::newRow("not ASCII") << QString::fromUtf8("b\u00fc") << QByteArray("b%C3%BC");
    }
    void bookIdsAreOneSegmentOfThePath()
    {
        QFETCH(QString, guid);
        QFETCH(QByteArray, segment);
        m_server->setPersonalBook(
            guid, AbServerBook{{},
                               QJsonArray{bookPeer("500")},
                               QJsonArray{QJsonObject{{"name", "work"}, {"color", 4278190335.0}}}});
        pullAll();
        // The recorded path is compared in its escaped form, so an address that merely decodes to
        // the same ID would not count.
        QCOMPARE(int(m_server->requestsTo("/api/ab/tags/" + segment).size()), 1);
        // The colour can only come with the tags, so the server did find the book behind the
        // escaped address.
        QCOMPARE(model().current()->tagColors.value().value("work"), 4278190335u);

        setLocal(QStringLiteral("sync-ab-with-recent-sessions"), QStringLiteral("Y"));
        m_extras->peerConnected("500",
                                R"({"username": "zoe", "hostname": "box", "platform": "Linux"})");
        model().onSyncTick();
        QTRY_VERIFY(!model().syncBusy);
        // The same check for the second address that holds the ID, the one for peer updates.
        QCOMPARE(int(m_server->requestsTo("/api/ab/peer/update/" + segment).size()), 1);
        QCOMPARE(m_server->book(guid).peers.at(0)["hostname"].toString(), QStringLiteral("box"));
    }

    // "." and ".." cannot be kept from reading as steps of the path: such a book asks nothing
    // by them, and its peers (asked by a query value) still come.
    void dotIdsAreNotPutIntoPaths_data()
    {
        // Dots are unreserved in URLs, and "%2E" is read as a dot too, so escaping cannot protect
        // them as it does a slash.
        QTest::addColumn<QString>("guid");
        QTest::newRow("dot") << ".";
        QTest::newRow("two dots") << "..";
    }
    void dotIdsAreNotPutIntoPaths()
    {
        QFETCH(QString, guid);
        m_server->setPersonalBook(guid, AbServerBook{{}, QJsonArray{bookPeer("500")}, {}});
        pullAll();
        QCOMPARE(peerIds(model().currentAbPeers().value()), QStringList{"500"});
        // Only the book list and the peers' pages are asked: nothing by the ID, nothing that
        // the dots turned into another address.
        const QList<QByteArray> asked{"/api/ab/personal", "/api/ab/settings",
                                      "/api/ab/shared/profiles", "/api/ab/peers"};
        for (const auto &request : m_server->requests()) {
            // The peers' request carries its parameters behind a "?". They are cut off before the
            // comparison, and a path without a query is taken whole.
            const qsizetype query = request.path.indexOf('?');
            const QByteArray path = query < 0 ? request.path : request.path.left(query);
            QVERIFY2(asked.contains(path), request.path.constData());
        }
    }

    void legacySyncAppendsAndPushesOnce()
    {
        // The server's copy knows peer 1 by its alias only, with no host name, so the sync has
        // something to fill in.
        m_server->setLegacyDocument(
            QJsonDocument(
                QJsonObject{{"peers", QJsonArray{QJsonObject{{"id", "1"}, {"alias", "mine"}}}}})
                .toJson(QJsonDocument::Compact));
        pullAll();
        // Three recent sessions: peer 1 is in the book already, 2 and 3 are new to it.
        m_extras->peerConnected("1", R"({"username": "a", "hostname": "h1", "platform": "Linux"})");
        m_extras->peerConnected("2",
                                R"({"username": "b", "hostname": "h2", "platform": "Mac OS"})");
        m_extras->peerConnected("3",
                                R"({"username": "c", "hostname": "h3", "platform": "Windows"})");
        setLocal(QStringLiteral("sync-ab-with-recent-sessions"), QStringLiteral("Y"));
        lvtest::run(model().syncFromRecent());
        const auto pushes = m_server->requestsTo("/api/ab");
        // The legacy book is read and written at the same address, so pushes are told from pulls
        // by their method.
        int posts = 0;
        for (const auto &request : pushes)
            posts += request.method == "POST";
        // One push for all three changes, as each push sends the whole document.
        QCOMPARE(posts, 1);
        const QJsonObject document =
            QJsonDocument::fromJson(m_server->legacyDocument().value_or(QByteArray())).object();
        const QJsonArray peers = document.value("peers").toArray();
        QCOMPARE(peers.size(), 3);
        // The sync adds the host name to the known peer and leaves the alias that the user gave
        // it.
        QCOMPARE(peers.at(0)["alias"].toString(), QStringLiteral("mine"));
        QCOMPARE(peers.at(0)["hostname"].toString(), QStringLiteral("h1"));
    }

    void hashReports_data()
    {
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("result");
        // How often the book is written on the server. For a legacy book that is a push of the
        // document, otherwise an update of one peer.
        QTest::addColumn<int>("writes");
        QTest::newRow("personal book, known peer") << false << "p1" << true << 1;
        // The report still counts as handled, as there is a personal book to take it, but no write
        // is sent for a peer that the book does not hold.
        QTest::newRow("personal book, unknown peer") << false << "zz" << true << 0;
        QTest::newRow("legacy book, known peer") << true << "p1" << true << 1;
    }
    void hashReports()
    {
        QFETCH(bool, legacy);
        QFETCH(QString, peer);
        QFETCH(bool, result);
        QFETCH(int, writes);
        if (legacy)
            m_server->setLegacyDocument(QJsonDocument(QJsonObject{{"peers", bookPeers(2, "p")}})
                                            .toJson(QJsonDocument::Compact));
        else
            profileServer();
        pullAll();
        // Taken after the first pull, so that the pull which follows the report can be counted by
        // itself.
        const int pullsBefore = int(m_server->requestsTo("/api/ab/peers").size());
        // The core's report arrives through the session events' target.
        QVERIFY(m_window->globalFFI().eventTargets.ab);
        QCOMPARE(lvtest::run(model().changePersonalHashPassword(peer, "new-hash")), result);
        if (legacy) {
            int posts = 0;
            for (const auto &request : m_server->requestsTo("/api/ab"))
                posts += request.method == "POST";
            QCOMPARE(posts, writes);
            QVERIFY(m_server->legacyDocument()->contains("new-hash"));
        } else {
            const auto puts = m_server->requestsTo("/api/ab/peer/update/g-me");
            QCOMPARE(int(puts.size()), writes);
            if (writes)
                QCOMPARE(puts.at(0).body, QByteArray(R"({"id":"p1","hash":"new-hash"})"));
            // The personal book is pulled again, quietly, either way.
            QCOMPARE(int(m_server->requestsTo("/api/ab/peers").size()), pullsBefore + 1);
        }
    }

    // A shared book may bear the personal or the legacy book's name: it shows under that name
    // and is cached under it, but it never receives the user's password hashes, neither when
    // pulled nor when read back from the cache, nor when it takes the place of a personal book
    // pulled before.
    void sharedBooksNamedLikeOwnOnesGetNoHashes_data()
    {
        QTest::addColumn<QString>("sharedName");
        QTest::addColumn<bool>("pulledBefore");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<int>("personalWrites");
        // With the name taken by the shared book, the model has no book left that may take the
        // report, so no write goes out at all.
        QTest::newRow("named like the personal book")
            << kPersonalAddressBookName << false << false << 0;
        QTest::newRow("named like the personal book, which was pulled before")
            << kPersonalAddressBookName << true << false << 0;
        QTest::newRow("named like the personal book, read from the cache")
            << kPersonalAddressBookName << false << true << 0;
        // The real personal book keeps its own name here and receives the hash: one write, and it
        // goes to g-me.
        QTest::newRow("named like the legacy book")
            << kLegacyAddressBookName << false << false << 1;
        QTest::newRow("named like the legacy book, read from the cache")
            << kLegacyAddressBookName << false << true << 1;
    }
    void sharedBooksNamedLikeOwnOnesGetNoHashes()
    {
        QFETCH(QString, sharedName);
        QFETCH(bool, pulledBefore);
        QFETCH(bool, restart);
        QFETCH(int, personalWrites);
        // Both books hold peer p1 with the same hash, so a report sent to the wrong book would
        // find a peer there and show up as a change.
        m_server->setPersonalBook(QStringLiteral("g-me"),
                                  AbServerBook{{}, QJsonArray{bookPeer("p1")}, {}});
        if (pulledBefore)
            pullAll();
        // Rule 2 is one that the model writes to in syncFromRecent, so the rule is not what keeps
        // the hash out here.
        m_server->addSharedBook(
            AbServerBook{profileOf("g-s", sharedName, 2), QJsonArray{bookPeer("p1")}, {}});
        pullAll();
        // Makes the shared book current, which gets it pulled and written into the cache.
        lvtest::run(model().setCurrentName(sharedName));
        const auto shared = dynamic_cast<const Ab *>(model().book(sharedName).get());
        QVERIFY(shared);
        QCOMPARE(shared->profile().guid, QStringLiteral("g-s"));

        // Cached under its name, without hashes and not as a personal book.
        const auto cachedShared = [this]() -> QJsonObject {
            // Searched by guid, since the name is just what is ambiguous here. The store is read
            // anew at each call, so QTRY can repeat it until the entry appears.
            for (const QJsonValue &entry : storedCache().value("ab_entries").toArray())
                if (entry["guid"] == "g-s")
                    return entry.toObject();
            return {};
        };
        QTRY_VERIFY(!cachedShared().isEmpty());
        QCOMPARE(cachedShared().value("name").toString(), sharedName);
        QVERIFY(!cachedShared().value("personal").toBool());
        // The server did send a hash for this peer; it must be dropped before the cache is
        // written.
        QVERIFY(!cachedShared().value("peers")[0].toObject().contains("hash"));

        std::unique_ptr<WindowContext> later;
        // Points to the model under test, the running one or that of the restarted window, so the
        // checks below serve both.
        AbModel *books = &model();
        if (restart) {
            later = restarted();
            books = later->globalFFI().abModel();
            lvtest::run(books->loadCache());
            QVERIFY(dynamic_cast<const Ab *>(books->book(sharedName).get()));
            // The legacy name in the cache must not switch the model into legacy mode, as the
            // entry is a shared book.
            QVERIFY(!books->legacyMode.value());
        }
        QVERIFY(!books->book(sharedName)->isPersonal());
        // The core's report, and the shared book asked directly.
        lvtest::run(books->changePersonalHashPassword("p1", "new-hash"));
        // Asked directly, the book refuses and answers false, so the protection does not depend on
        // the model choosing the right book.
        QVERIFY(!lvtest::run(books->book(sharedName)->changePersonalHashPassword("p1", "h2")));
        // The report may have started another pull, which has to end before the requests are
        // counted.
        QTRY_VERIFY(std::none_of(books->addressBooks.value().cbegin(),
                                 books->addressBooks.value().cend(),
                                 [](const auto &book) { return book->pulling; }));
        QCOMPARE(int(m_server->requestsTo("/api/ab/peer/update/g-s").size()), 0);
        // The server still has the hash it began with, neither "new-hash" nor "h2".
        QCOMPARE(m_server->book("g-s").peers.at(0)["hash"].toString(), QStringLiteral("h-p1"));
        int legacyPushes = 0;
        for (const auto &request : m_server->requestsTo("/api/ab"))
            legacyPushes += request.method == "POST";
        QCOMPARE(legacyPushes, 0);
        QCOMPARE(int(m_server->requestsTo("/api/ab/peer/update/g-me").size()), personalWrites);
        // cleanup() handles only m_window, so the second window is let go here, again after the
        // core has settled.
        if (later) {
            QVERIFY(m_core->sim.settle());
            later.reset();
        }
    }

    // No pull has been made, so there is no book to take the report. The answer is false and
    // nothing is sent.
    void noPersonalBookReportsFalse()
    {
        QVERIFY(!lvtest::run(model().changePersonalHashPassword("1", "h")));
        QVERIFY(m_server->requests().isEmpty());
    }

    // A legacy book read from the cache is not pushed before its first pull: that would
    // overwrite the server's book with an old copy.
    void legacyBookNotPushedBeforeFirstPull()
    {
        model().deserializeCache(QJsonObject{
            {"ab_entries", QJsonArray{QJsonObject{{"guid", ""},
                                                  {"name", kLegacyAddressBookName},
                                                  {"peers", QJsonArray{bookPeer("1")}}}}}});
        // The answer is true although nothing is sent: the hash has been taken into the cached
        // copy, as the last check shows.
        QVERIFY(lvtest::run(model().changePersonalHashPassword("1", "fresh")));
        QVERIFY(m_server->requestsTo("/api/ab").isEmpty());
        QCOMPARE(model().book(kLegacyAddressBookName)->peers.value().at(0).hash,
                 QStringLiteral("fresh"));
    }

    // Hashes reported before the first pull outlive it: the pull replaces the cached peers with
    // the server's, and the reported hashes are written into those and pushed, also for a peer
    // the cached copy did not have.
    void legacyHashBeforeFirstPullSurvivesIt()
    {
        // The cached copy holds p0 alone, while the server's document below has p0, p1 and p2.
        model().deserializeCache(QJsonObject{
            {"ab_entries", QJsonArray{QJsonObject{{"guid", ""},
                                                  {"name", kLegacyAddressBookName},
                                                  {"peers", QJsonArray{bookPeer("p0")}}}}}});
        QVERIFY(lvtest::run(model().changePersonalHashPassword("p0", "fresh-0")));
        // The cached book has no p1, yet the report is accepted and kept until the pull brings
        // that peer.
        QVERIFY(lvtest::run(model().changePersonalHashPassword("p1", "fresh-1")));
        QVERIFY(m_server->requestsTo("/api/ab").isEmpty());
        m_server->setLegacyDocument(QJsonDocument(QJsonObject{{"peers", bookPeers(3, "p")}})
                                        .toJson(QJsonDocument::Compact));
        pullAll();
        const QList<Peer> peers = model().book(kLegacyAddressBookName)->peers.value();
        QCOMPARE(peerIds(peers), (QStringList{"p0", "p1", "p2"}));
        // p0 and p1 carry the reported hashes in place of the server's h-p0 and h-p1, while p2,
        // for which nothing was reported, keeps h-p2.
        QCOMPARE(peers.at(0).hash, QStringLiteral("fresh-0"));
        QCOMPARE(peers.at(1).hash, QStringLiteral("fresh-1"));
        QCOMPARE(peers.at(2).hash, QStringLiteral("h-p2"));
        // Read back from the server, to show that the merged hashes were pushed and not only kept
        // in the model.
        const QJsonArray pushed =
            QJsonDocument::fromJson(m_server->legacyDocument().value_or(QByteArray()))
                .object()
                .value("peers")
                .toArray();
        QCOMPARE(pushed.size(), 3);
        QCOMPARE(pushed.at(0)["hash"].toString(), QStringLiteral("fresh-0"));
        QCOMPARE(pushed.at(1)["hash"].toString(), QStringLiteral("fresh-1"));
        // Once applied they are gone: the next pull takes the server's book as it is.
        m_server->setLegacyDocument(QJsonDocument(QJsonObject{{"peers", bookPeers(2, "p")}})
                                        .toJson(QJsonDocument::Compact));
        // The server's document has its first hashes again. If the reported ones were still
        // remembered, p0 would turn back to "fresh-0" here.
        pullAll(ForcePullAb::current);
        QCOMPARE(model().book(kLegacyAddressBookName)->peers.value().at(0).hash,
                 QStringLiteral("h-p0"));
    }

    void sessionEventReachesTheModel()
    {
        profileServer();
        pullAll();
        // Calls the target as an incoming session event does. Nothing is handed back to wait on
        // here, so the effects are waited for one by one.
        m_window->globalFFI().eventTargets.ab->changePersonalHashPassword("p2", "from-core");
        QTRY_COMPARE(int(m_server->requestsTo("/api/ab/peer/update/g-me").size()), 1);
        // Index 2 is p2, the last of the three personal peers.
        QTRY_COMPARE(m_server->book("g-me").peers.at(2)["hash"].toString(),
                     QStringLiteral("from-core"));
        // Then the book is pulled again, quietly, and the cache written with the new hash.
        QTRY_VERIFY(storedCache()["ab_entries"][0]["peers"][2]["hash"] == "from-core");
        // Waits for the quiet pull to end, so that cleanup() does not drop the window in the
        // middle of it.
        QTRY_VERIFY(!model().current()->pulling);
    }
};

// As Q_OBJECT is used in this .cpp file, the moc code must be included below the class definition.
LV_TEST_MAIN(TestAbModel)
#include "tst_ab_model.moc"
