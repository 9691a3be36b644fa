// The update feed, the version rule and the installer download, against an https server on the
// loopback interface whose certificate comes from a certificate authority made for this test
// alone and trusted only through the brand settings the test installs.

#include "context/native_model.h"
#include "context/window_context.h"
#include "models/brand/brand_settings.h"
#include "models/brand/quill_mark_update.h"
#include "platform/multi_window.h"
#include "platform/process_launcher.h"
#include "platform/url_launcher.h"
#include "support/coro_test.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"
#include "support/sim_fixture.h"
#include "support/test_pki.h"
#include "support/test_registry.h"
#include "support/update_publisher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sodium.h>

using namespace lv;
using lvtest::run;

namespace {

// Runs the update client against prepared https answers and checks what it offers, downloads,
// starts or hands to the browser. A case fills a route table with entries of this struct, and the
// server's handler looks a request up there when it arrives, so the routes must be in place before
// the code under test is called. The server and the signing keys are made once for the whole run,
// while routes, recorded launches and brand settings are set afresh before each case. Launches go
// into lists, which the cases then compare with what they expect.
struct UpdateRoute
{
    // The cases fill this struct by position, as in {302, {}, location, 0}, so a change in the
    // order of the fields changes the meaning of those lists.
    int status = 200;
    QByteArray body;
    // Sent as a Location header when it is not empty; an empty value leaves the header out.
    QByteArray location;
    int delayMs = 0;
};

} // namespace

// Qt Test calls the slot ending in _data first to get the rows, then runs init(), the slot of the
// same name and cleanup() for each row. initTestCase() must have started the server before any of
// them, because its port goes into the brand settings and into the addresses.
class TestQuillMarkUpdate : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in the reverse of this order, so the window goes before the facility
    // it was built with and before this bridge.
    std::unique_ptr<lvtest::SimBridge> m_core;
    lvtest::SimControl *m_sim = nullptr;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_window;
    std::unique_ptr<lvtest::HttpTestServer> m_server;
    QTemporaryDir m_pki;
    // The temporary folder of the code under test: what it leaves there is seen, and goes with
    // the test.
    QTemporaryDir m_temp;
    // The value of TMPDIR before the test changed it. A null array means that the variable was not
    // set, which is different from set but empty.
    QByteArray m_previousTemp;
    QList<QSslCertificate> m_testCa;
    // Keyed by the request path together with its query, as in
    // "/api/client/update?platform=windows". A path that is not in the table is answered with 404.
    QMap<QByteArray, UpdateRoute> m_routes;
    QByteArray m_publicKey;
    QByteArray m_secretKey;
    BrandSettings m_previous;
    // Programs the code asked to start, by full path. cleanup() also uses this list to find the
    // folders it has to delete, so a starter that replaces the recording one must add to it as
    // well.
    QStringList m_started;
    QList<QUrl> m_opened;

    QString brand(const QString &path) const { return m_server->baseUrl() + path; }

    // Makes a detached signature over the exact bytes given. The cases serve it at the installer's
    // address with ".sig" added.
    QByteArray sign(const QByteArray &data) const
    {
        return lvtest::signDetached(m_secretKey, data);
    }

    // A file that cannot be opened reads as empty, so a comparison with a non-empty installer
    // fails rather than passing by accident.
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Installs a whole new set of brand settings instead of changing the current ones, so nothing
    // set by an earlier case stays. It needs the running server for its port and the signing keys
    // made in initTestCase().
    void trustTestCa(bool trusted)
    {
        BrandSettings s;
        s.webHost = QStringLiteral("localhost");
        s.webPort = m_server->port();
        s.updatePublicKey = m_publicKey.toBase64();
        if (trusted)
            s.extraCaCertificates = m_testCa;
        // The limits are small so that the cases reach them quickly: an answer delayed by 3000 ms
        // exceeds the feed's 1000 ms, and an installer of 128 KiB exceeds the 64 KiB allowed.
        s.feedTimeoutMs = 1000;
        s.downloadTimeoutMs = 5000;
        s.maxFeedBytes = 4096;
        s.maxInstallerBytes = 64 * 1024;
        setBrandSettings(s);
    }

    std::optional<QuillMarkUpdateInfo> fetch() { return run(qmFetchUpdateInfo(*m_window)); }

    // The failure text of a download, "" when it started the installer.
    QString download(const QString &url)
    {
        // The download reports failure by throwing. The exception's text is returned so that a
        // case can check which step refused the file, not merely that one did.
        try {
            run(qmDownloadVerifyAndStart(*m_window, url));
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }

    // The download folders in the temporary folder.
    QStringList updateFolders() const
    {
        // Hidden entries are listed too, so a folder left behind is counted even if its name or
        // attributes hide it.
        return QDir(m_temp.path())
            .entryList({QStringLiteral("quillmark-update-*")}, QDir::Dirs | QDir::Hidden);
    }

    // Counts since the server started, not since the case began, because the server's request list
    // is not cleared between cases. Compare a count taken before the call with one taken after it.
    int requestsFor(const QByteArray &pathPrefix) const
    {
        int n = 0;
        for (const auto &r : m_server->requests())
            n += r.path.startsWith(pathPrefix) ? 1 : 0;
        return n;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sodium_init() >= 0);
        QVERIFY(m_pki.isValid());
        QVERIFY(m_temp.isValid());
        // Saved before the variable is overwritten, so that cleanupTestCase() can put it back.
        m_previousTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", m_temp.path().toUtf8());
        // Confirms that Qt really takes its temporary folder from the variable. Without this,
        // updateFolders() could look in one place while the code under test writes to another, and
        // a folder left behind would go unseen.
        QCOMPARE(QDir::tempPath(), QDir::cleanPath(m_temp.path()));
        lvtest::ThrowAwayPki pki;
        if (!lvtest::makeThrowAwayPki(m_pki.path(), &pki))
            QSKIP("openssl is needed to make the test certificate authority");
        m_testCa = pki.ca;
        QCOMPARE(m_testCa.size(), 1);
        const lvtest::HttpTestTls tls = pki.server;

        lvtest::makeSigningKeys(m_publicKey, m_secretKey);

        m_core = std::make_unique<lvtest::SimBridge>();
        m_sim = &m_core->sim;
        m_window = std::make_unique<WindowContext>(m_facility, 0, QStringList());
        m_window->currentDesktopType = DesktopType::main;
        // A coroutine lambda keeps its captures in the closure object and not in the coroutine's
        // own frame. The temporary closure lives until the end of this statement, and run() waits
        // for the result within it, so the captured pointer stays valid.
        run([this]() -> QCoro::Task<bool> {
            co_await m_window->platformFFI().init(QStringLiteral("main"));
            co_return true;
        }());
        // The handler reads m_routes at the time of the request, so one server serves all the
        // cases while init() empties the table between them.
        m_server = std::make_unique<lvtest::HttpTestServer>(
            [this](const lvtest::HttpTestRequest &r) {
                lvtest::HttpTestReply reply;
                const UpdateRoute route =
                    m_routes.value(r.path, UpdateRoute{404, QByteArray(), QByteArray(), 0});
                reply.status = route.status;
                reply.body = route.body;
                reply.delayMs = route.delayMs;
                if (!route.location.isEmpty())
                    reply.headers << qMakePair(QByteArray("Location"), route.location);
                return reply;
            },
            tls);
        // Must come before the first init(), which replaces the settings through trustTestCa().
        m_previous = brandSettings();
        // The two lists are handed over once and filled from then on; init() clears them in place
        // instead of registering them again.
        lvtest::recordLaunchers(m_opened, m_started);
    }

    void init()
    {
        m_routes.clear();
        m_started.clear();
        m_opened.clear();
        trustTestCa(true);
    }

    // A started installer's folder stays for the installer: the test takes it away.
    void cleanup()
    {
        // Deletes the whole parent folder of the recorded program, which is right only because a
        // download gets a folder of its own. A path recorded from a shared folder would take its
        // neighbours along.
        for (const QString &path : std::as_const(m_started))
            QDir(QFileInfo(path).absolutePath()).removeRecursively();
    }

    void cleanupTestCase()
    {
        lvtest::resetLaunchers();
        setBrandSettings(m_previous);
        // Setting an empty value would not restore a variable that was missing before, so that
        // case removes it.
        if (m_previousTemp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_previousTemp);
    }

    // The expected numbers follow major * 1000000 + minor * 1000 + patch * 10 + build, with a
    // missing part counting 0. An update is newer only when its number is strictly greater than
    // the local one.
    void versionRule_data()
    {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("local");
        QTest::addColumn<qint64>("remoteNumber");
        QTest::addColumn<bool>("newer");
        // 1.2.3-10 gives 1000000 + 2000 + 30 + 10 = 1002040, the same as 1.2.4, so a build number
        // of 10 reaches the next patch and the two count as equal.
        QTest::newRow("build number shares the last place") << "1.2.3-10"
                                                            << "1.2.4" << qint64(1002040) << false;
        // As text "1.2.10" sorts before "1.2.9"; as numbers 1002100 is greater than 1002090.
        QTest::newRow("numeric, not textual") << "1.2.10"
                                              << "1.2.9" << qint64(1002100) << true;
        QTest::newRow("missing part is 0") << "1.2"
                                           << "1.2.0" << qint64(1002000) << false;
        // 2.5.1-3 gives 2000000 + 5000 + 10 + 3 = 2005013, against 2005000 for 2.5.
        QTest::newRow("build on a short version") << "2.5.1-3"
                                                  << "2.5" << qint64(2005013) << true;
        QTest::newRow("older") << "1.0.9"
                               << "1.1.0" << qint64(1000090) << false;
        // The "x" counts 0 and "7rc2" counts 7, without the 2 after the letters: 3000 + 10 + 7 =
        // 3017, against 3010 for 0.3.1.
        QTest::newRow("letters count 0, build digits kept") << "x.3.1-7rc2"
                                                            << "0.3.1" << qint64(3017) << true;
    }
    void versionRule()
    {
        QFETCH(QString, remote);
        QFETCH(QString, local);
        QFETCH(qint64, remoteNumber);
        QFETCH(bool, newer);
        QCOMPARE(qmVersionNumber(remote), remoteNumber);
        QCOMPARE(qmIsNewerVersion(remote, local), newer);
    }

    // BRAND stands for the server's base address, which is known only at run time because it holds
    // the port. Rows without info give an empty url and false, which are not compared.
    void platformObject_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("hasInfo");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("hasDownload");
        QTest::newRow("allowed url")
            << QByteArray("{\"version\":\" 2.0 \",\"download_url\":\"BRAND/a.exe\"}") << true
            << "BRAND/a.exe" << true;
        // The host is the right one here, so it is the scheme alone that rules the address out.
        // The record itself is kept, only without a download.
        QTest::newRow("http on the brand host dropped")
            << QByteArray("{\"version\":\"2.0\",\"download_url\":\"http://localhost/a.exe\"}")
            << true << "" << false;
        QTest::newRow("https elsewhere dropped")
            << QByteArray("{\"version\":\"2.0\",\"download_url\":\"https://example.org/a.exe\"}")
            << true << "" << false;
        // An exe address made of spaces counts as missing, so the choice moves on to the zip.
        QTest::newRow("blank exe, zip taken")
            << QByteArray("{\"version\":\"2\",\"download_url\":\"\",\"download_urls\":{\"exe\":\"  "
                          "\",\"zip\":\"BRAND/a.zip\"}}")
            << true << "BRAND/a.zip" << true;
        // The address survives parsing, yet hasDownload() is false: an address alone does not make
        // a download available.
        QTest::newRow("not available")
            << QByteArray(
                   "{\"version\":\"9\",\"download_url\":\"BRAND/a.exe\",\"available\":false}")
            << true << "BRAND/a.exe" << false;
        QTest::newRow("numeric version")
            << QByteArray("{\"version\":3,\"download_url\":\"BRAND/a.exe\"}") << true
            << "BRAND/a.exe" << true;
        // A null or empty version drops the whole record, even with a good address, whereas the
        // number 3 in the row above is accepted.
        QTest::newRow("null version")
            << QByteArray("{\"version\":null,\"download_url\":\"BRAND/a.exe\"}") << false << ""
            << false;
        QTest::newRow("empty version")
            << QByteArray("{\"version\":\"\",\"download_url\":\"BRAND/a.exe\"}") << false << ""
            << false;
    }
    void platformObject()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, hasInfo);
        QFETCH(QString, url);
        QFETCH(bool, hasDownload);
        const QByteArray base = m_server->baseUrl().toUtf8();
        json.replace("BRAND", base);
        url.replace(QStringLiteral("BRAND"), m_server->baseUrl());
        const auto info = parseUpdatePlatform(QJsonDocument::fromJson(json).object());
        QCOMPARE(info.has_value(), hasInfo);
        if (!info)
            return;
        QCOMPARE(info->downloadUrl, url);
        QCOMPARE(info->hasDownload(), hasDownload);
    }

    // What the brand host answers decides whether an update is offered against the running
    // version: from the update service, or from the fall-back file when the service fails.
    void offered_data()
    {
        QTest::addColumn<int>("primaryStatus");
        QTest::addColumn<QByteArray>("primary");
        QTest::addColumn<int>("primaryDelayMs");
        QTest::addColumn<QByteArray>("fallback");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("fallbackRead");
        // The address has to be filled in later by offered(), once for the service's answer and
        // once for the fall-back's.
        const QByteArray v2 = "{\"version\":\"2.0.0\",\"download_url\":\"BRAND/setup.exe\"}";
        const QByteArray fb =
            "{\"platforms\":{\"windows\":{\"version\":\"3.1\",\"download_url\":\"BRAND/s.exe\"}}}";
        QTest::newRow("newer") << 200 << v2 << 0 << fb << "1.9.9"
                               << "2.0.0" << true << false;
        QTest::newRow("older") << 200 << v2 << 0 << fb << "2.0.1"
                               << "2.0.0" << false << false;
        QTest::newRow("equal") << 200 << v2 << 0 << fb << "2.0"
                               << "2.0.0" << false << false;
        // A well-formed answer without a version is final: it means no update, and the fall-back's
        // 3.1 must not be offered in its place.
        QTest::newRow("empty version: nothing, no fall-back")
            << 200 << QByteArray("{\"version\":\"\"}") << 0 << fb << "1.0"
            << "" << false << false;
        // The body is a valid record for 2.0.0, so the status alone must send the client to the
        // fall-back.
        QTest::newRow("service error: fall-back") << 500 << v2 << 0 << fb << "1.0"
                                                  << "3.1" << true << true;
        QTest::newRow("not JSON: fall-back") << 200 << QByteArray("<html>") << 0 << fb << "1.0"
                                             << "3.1" << true << true;
        QTest::newRow("array at the top: fall-back") << 200 << QByteArray("[1]") << 0 << fb << "1.0"
                                                     << "3.1" << true << true;
        // The answer would be good but comes after 3000 ms, past the feed's limit of 1000 ms.
        QTest::newRow("time-out: fall-back") << 200 << v2 << 3000 << fb << "1.0"
                                             << "3.1" << true << true;
        // The fall-back is read but lists another platform only, so one request is counted and
        // still nothing is offered.
        QTest::newRow("fall-back without windows")
            << 404 << v2 << 0 << QByteArray("{\"platforms\":{\"linux\":{\"version\":\"4\"}}}")
            << "1.0"
            << "" << false << true;
    }
    void offered()
    {
        QFETCH(int, primaryStatus);
        QFETCH(QByteArray, primary);
        QFETCH(int, primaryDelayMs);
        QFETCH(QByteArray, fallback);
        QFETCH(QString, local);
        QFETCH(QString, version);
        QFETCH(bool, offered);
        QFETCH(bool, fallbackRead);
        const QByteArray base = m_server->baseUrl().toUtf8();
        m_routes.insert("/api/client/update?platform=windows",
                        {primaryStatus, primary.replace("BRAND", base), {}, primaryDelayMs});
        m_routes.insert("/downloads/update.json", {200, fallback.replace("BRAND", base), {}, 0});
        const int before = requestsFor("/downloads/update.json");
        const auto info = fetch();
        // No info at all and info with an empty version look the same in this comparison; the rows
        // write both as "".
        QCOMPARE(info ? info->version : QString(), version);
        QCOMPARE(qmOffersUpdate(info, local), offered);
        QCOMPARE(requestsFor("/downloads/update.json") - before, fallbackRead ? 1 : 0);
    }

    // The test authority is trusted only through the brand settings: without them the feed
    // cannot be read at all.
    void untrustedCertificateGivesNothing()
    {
        trustTestCa(false);
        // The service has a version ready to give, so an empty result shows that its answer was
        // not accepted.
        m_routes.insert("/api/client/update?platform=windows",
                        {200, "{\"version\":\"9.9\"}", {}, 0});
        QVERIFY(!fetch().has_value());
        QCOMPARE(download(brand(QStringLiteral("/setup.exe"))).isEmpty(), false);
        QVERIFY(m_started.isEmpty());
    }

    void download_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<bool>("goodSignature");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("failure");
        QTest::newRow("good signature")
            << "/dl/setup.exe" << 200 << QByteArray() << true << 1000 << "";
        QTest::newRow("bad signature")
            << "/dl/setup.exe" << 200 << QByteArray() << false << 1000 << "signature";
        QTest::newRow("missing") << "/dl/setup.exe" << 404 << QByteArray() << true << 1000
                                 << "HTTP 404";
        // The server has no route for "/" and would answer 404, so the expected "no file" shows
        // that the missing name is reported instead of the status.
        QTest::newRow("no file name") << "/" << 200 << QByteArray() << true << 1000 << "no file";
        QTest::newRow("redirect on the brand host")
            << "/dl/latest.exe" << 302 << QByteArray("/dl/setup.exe") << true << 1000 << "";
        // The same server under another host name: the target is a real installer with a good
        // signature, so the change of host is what the download must refuse.
        QTest::newRow("redirect to another host")
            << "/dl/latest.exe" << 302 << QByteArray("https://127.0.0.1:PORT/dl/setup.exe") << true
            << 1000 << "redirect";
        // 128 * 1024 = 131072 bytes, twice the limit of 65536 that trustTestCa() sets. The
        // signature is good, so size alone is the reason for refusal.
        QTest::newRow("too large")
            << "/dl/setup.exe" << 200 << QByteArray() << true << 128 * 1024 << "larger";
    }
    void download()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, location);
        QFETCH(bool, goodSignature);
        QFETCH(int, size);
        QFETCH(QString, failure);
        QByteArray installer(size, 'i');
        installer.prepend("MZ fake installer ");
        QByteArray signature = sign(installer);
        // Flips a single bit and keeps the length, so the signature fails in its check and not
        // because it is malformed in size.
        if (!goodSignature)
            signature[5] = char(signature[5] ^ 0x40);
        location.replace("PORT", QByteArray::number(m_server->port()));
        // In the redirect rows the status belongs to latest.exe, and the installer behind it is
        // served with 200. In the other rows the status is the installer's own, as with the 404.
        m_routes.insert("/dl/setup.exe", {status == 302 ? 200 : status, installer, {}, 0});
        m_routes.insert("/dl/setup.exe.sig", {200, signature, {}, 0});
        m_routes.insert("/dl/latest.exe", {302, {}, location, 0});
        m_routes.insert("/dl/latest.exe.sig", {200, signature, {}, 0});
        const QString error = download(brand(path));
        if (failure.isEmpty()) {
            QCOMPARE(error, QString());
            QCOMPARE(m_started.size(), 1);
            const QFileInfo started(m_started.first());
            // The file is stored under a fixed name and not under the one in the address, which
            // matters for the row that asks for latest.exe.
            QCOMPARE(started.fileName(), installerFileName());
            QCOMPARE(readFile(started.filePath()), installer);
            // The folder is new and only its owner may enter it.
            QCOMPARE(QFileInfo(started.absolutePath()).permissions() &
                         (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
                     QFileDevice::Permissions());
        } else {
            // Checks for a fragment of the message, so the wording may change around it, but the
            // reason for the failure must still be named.
            QVERIFY2(error.contains(failure), qPrintable(error));
            QVERIFY(m_started.isEmpty());
        }
    }

    // The installer starts only with a valid signature; otherwise its address goes to the
    // browser, and the failure to the debug log.
    void fallsBackToTheBrowser_data()
    {
        QTest::addColumn<bool>("goodSignature");
        QTest::newRow("good signature: installer started") << true;
        QTest::newRow("bad signature: browser") << false;
    }
    void fallsBackToTheBrowser()
    {
        QFETCH(bool, goodSignature);
        const QByteArray installer = "MZ installer for the browser case";
        QByteArray signature = sign(installer);
        // This signature is genuine and made with the right key, but over other bytes. It must be
        // refused just as a damaged one is.
        if (!goodSignature)
            signature = sign("MZ some other file");
        m_routes.insert("/dl/setup.exe", {200, installer, {}, 0});
        m_routes.insert("/dl/setup.exe.sig", {200, signature, {}, 0});
        // The capture has to exist before the download runs, or the failure line would be missed.
        lvtest::LogCapture log("lumivane.update");
        int done = 0;
        const QString url = brand(QStringLiteral("/dl/setup.exe"));
        run(qmDownloadAndExecute(*m_window, url, {}, [&done] { ++done; }));
        // The callback runs exactly once whether the installer starts or the browser takes over,
        // so a caller can rely on it to end its progress display.
        QCOMPARE(done, 1);
        QCOMPARE(m_started.size(), goodSignature ? 1 : 0);
        QCOMPARE(m_opened, goodSignature ? QList<QUrl>() : QList<QUrl>{QUrl(url)});
        QCOMPARE(log.linesStartingWith(QStringLiteral("QuillMark direct update failed: ")).size(),
                 goodSignature ? 0 : 1);
    }

    // Every download gets a folder of its own: a second one never reuses the first file.
    void eachDownloadGetsAFreshFolder()
    {
        const QByteArray installer = "MZ second";
        m_routes.insert("/dl/setup.exe", {200, installer, {}, 0});
        m_routes.insert("/dl/setup.exe.sig", {200, sign(installer), {}, 0});
        QCOMPARE(download(brand(QStringLiteral("/dl/setup.exe"))), QString());
        QCOMPARE(download(brand(QStringLiteral("/dl/setup.exe"))), QString());
        // Both folders still exist at this point, since cleanup() removes them after the case, so
        // the two paths can be compared fairly.
        QCOMPARE(m_started.size(), 2);
        QVERIFY(QFileInfo(m_started[0]).absolutePath() != QFileInfo(m_started[1]).absolutePath());
    }

    // The installer is written to a folder of its own and started from there; when it does not
    // start, the folder and the file go again, whatever happens next (the browser is offered
    // instead). A started one keeps them: it reads its file after the program has let go.
    void aFailedStartLeavesNothingBehind_data()
    {
        QTest::addColumn<bool>("starts");
        QTest::newRow("installer starts") << true;
        QTest::newRow("installer does not start") << false;
    }
    void aFailedStartLeavesNothingBehind()
    {
        QFETCH(bool, starts);
        const QByteArray installer = "MZ installer that may not start";
        m_routes.insert("/dl/setup.exe", {200, installer, {}, 0});
        m_routes.insert("/dl/setup.exe.sig", {200, sign(installer), {}, 0});
        QStringList tried;
        QByteArray atStart;
        // Replaces the recording starter for this case. The file is read inside the call because
        // after a failed start it is gone, and the path is added to m_started only on success, so
        // that cleanup() finds the folder that stays.
        platform::ProcessLauncher::setStarter([&](const QString &program) {
            tried << program;
            atStart = readFile(program);
            if (starts)
                m_started << program;
            return starts;
        });
        // A failed QCOMPARE returns from the function at once, so the recording starter is put
        // back by a guard. The guard is declared after the locals that the starter refers to and
        // therefore runs before they are destroyed.
        auto restore = qScopeGuard([this] { lvtest::recordLaunchers(m_opened, m_started); });
        // The counts at the end hold only if no folder is left from an earlier case, so this is
        // checked first.
        QCOMPARE(updateFolders(), QStringList());
        const QString error = download(brand(QStringLiteral("/dl/setup.exe")));
        QCOMPARE(tried.size(), 1);
        QCOMPARE(atStart, installer);
        QCOMPARE(error.isEmpty(), starts);
        QCOMPARE(QFileInfo::exists(tried.first()), starts);
        QCOMPARE(updateFolders().size(), starts ? 1 : 0);
    }
};

// The class carries Q_OBJECT inside a .cpp file, so the generated .moc has to be included here,
// after the class is complete.
LV_TEST_GUILESS_MAIN(TestQuillMarkUpdate)
#include "tst_quill_mark_update.moc"
