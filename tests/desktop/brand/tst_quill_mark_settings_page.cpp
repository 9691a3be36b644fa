// The brand's settings page in the main window and the update dialogs it and the home page
// open: the start-up switches and what they store, the autostart switch while its change runs
// and when it fails, the About card, and the update checks against an https server on the
// loopback interface whose certificate authority only this test trusts.

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/brand/quill_mark_settings_page.h"
#include "desktop/home/desktop_home_page.h"
#include "generated_bridge.h"
#include "models/brand/brand_settings.h"
#include "models/brand/quill_mark_startup.h"
#include "models/brand/quill_mark_update.h"
#include "platform/autostart.h"
#include "platform/process_launcher.h"
#include "platform/url_launcher.h"
#include "reactive/tasks.h"
#include "support/coro_test.h"
#include "support/http_test_server.h"
#include "support/main_window_fixture.h"
#include "support/test_helpers.h"
#include "support/test_pki.h"
#include "support/test_registry.h"
#include "support/update_publisher.h"
#include "ui/dialogs/quill_mark_update_dialogs.h"
#include "ui/overlays/overlay_dialog_entry.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/theme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <sodium.h>

using namespace lv;
using lvtest::run;

namespace {

// A canned reply for one path. The default status is 200, so a route given just a body succeeds;
// paths without a route get 404 from the server's handler.
struct SettingsBrandRoute
{
    int status = 200;
    QByteArray body;
};

// The handler looks up the request's path as a whole, so the query is part of the key and has to
// match exactly.
const QByteArray kSettingsFeedPath("/api/client/update?platform=windows");

// The local version the stand-in core reports.
const QString kSettingsSimVersion = QStringLiteral("1.3.2");

} // namespace

// One https server serves the whole class, and its replies come from m_routes, which each case
// fills before it starts a check. Launched programs and opened addresses are recorded instead of
// carried out, so a case can tell "installer started" from "browser opened".
class TestQuillMarkSettingsPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<lvtest::MainWindowFixture> m_fx;
    // Serves as XDG_CONFIG_HOME, so that autostart entries land here and not in the configuration
    // of whoever runs the tests.
    QTemporaryDir m_config;
    QTemporaryDir m_pkiDir;
    lvtest::ThrowAwayPki m_pki;
    std::unique_ptr<lvtest::HttpTestServer> m_server;
    // Read when a request arrives, not when the server is made, so a case can change a reply at
    // any time before the request.
    QMap<QByteArray, SettingsBrandRoute> m_routes;
    QByteArray m_publicKey;
    QByteArray m_secretKey;
    BrandSettings m_previous;
    // Paths of the programs the code asked to start. cleanup() also uses them to find the download
    // folders to delete.
    QStringList m_started;
    QList<QUrl> m_opened;

    QString brand(const QString &path) const { return m_server->baseUrl() + path; }

    QByteArray sign(const QByteArray &data) const
    {
        return lvtest::signDetached(m_secretKey, data);
    }

    // The key and value are parameters of the coroutine, not captures, so their copies live in its
    // frame for as long as the call is awaited.
    void setOption(const char *key, const QString &value)
    {
        run([](WindowContext &w, QString k, QString v) -> QCoro::Task<void> {
            co_await w.platformFFI().ffiBind().mainSetLocalOption(k, v);
        }(m_fx->main(), QLatin1String(key), value));
    }
    // An option that is not set reads as an empty string; the cases use this to tell "not written"
    // from "N".
    QString option(const char *key)
    {
        return m_fx->main().platformFFI().ffiBind().mainGetLocalOption(QLatin1String(key));
    }

    OverlayDialogManager &dialogs() { return qmUpdateDialogManager(m_fx->main()); }

    // The window's layout takes the page over, so the window owns it. It relies on init() having
    // given the window that layout.
    QuillMarkSettingsPage *showPage()
    {
        auto *page = new QuillMarkSettingsPage(m_fx->main());
        m_fx->window()->layout()->addWidget(page);
        m_fx->window()->show();
        return page;
    }

    // The feed's platform object offering version at url.
    void offer(const QString &version, const QString &url, bool mandatory = false)
    {
        // Replaces the feed's earlier reply, if any. The address is passed on unchecked, so a case
        // can also offer one that the program has to reject.
        QJsonObject platform{{"version", version},
                             {"download_url", url},
                             {"mandatory", mandatory},
                             {"release_notes", "Быстрее подключение."}};
        m_routes.insert(kSettingsFeedPath, SettingsBrandRoute{200, QJsonDocument(platform).toJson(
                                                                       QJsonDocument::Compact)});
    }

    // The signature is served next to the installer under the same name with ".sig" added. The bad
    // one is a real signature by the same key over other bytes: it is well formed, and only the
    // comparison with the installer's content can reject it.
    void serveInstaller(bool goodSignature)
    {
        const QByteArray installer("MZ installer of the test");
        m_routes.insert("/dl/setup.exe", SettingsBrandRoute{200, installer});
        m_routes.insert(
            "/dl/setup.exe.sig",
            SettingsBrandRoute{200, goodSignature ? sign(installer) : sign("other bytes")});
    }

    // The text of the report dialog once it shows, else "".
    QString waitForReport()
    {
        // On a timeout the result is empty, so a caller that looks for a text in it fails there.
        // Otherwise the dialog's texts are joined with "|" and can be searched as one string.
        if (!QTest::qWaitFor([&] { return dialogs().existing(kQmUpdateReportTag); }, 10000))
            return {};
        return lvtest::visibleTexts(dialogs().entryOf(kQmUpdateReportTag)).join(QLatin1Char('|'));
    }

    // A QVERIFY in here returns from this helper alone. The case is marked as failed, but the
    // caller goes on with its next statement.
    void clickButton(const char *tag, const char *name)
    {
        OverlayDialogEntry *entry = dialogs().entryOf(QLatin1String(tag));
        QVERIFY(entry);
        auto *button = entry->findChild<QPushButton *>(QLatin1String(name));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }

private slots:
    void initTestCase()
    {
        // sodium_init() gives 0 the first time, 1 when the library is already initialised and -1
        // on failure, so 1 has to pass too.
        QVERIFY(sodium_init() >= 0);
        QVERIFY(m_config.isValid());
        // Set before the window fixture is made, so that nothing in the cases looks up the real
        // configuration folder first.
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        QVERIFY(m_pkiDir.isValid());
        // A skip in initTestCase() skips the whole class: without the certificates there is no
        // https server for the update checks.
        if (!lvtest::makeThrowAwayPki(m_pkiDir.path(), &m_pki))
            QSKIP("openssl is needed to make the test certificate authority");
        lvtest::makeSigningKeys(m_publicKey, m_secretKey);
        m_server = std::make_unique<lvtest::HttpTestServer>(
            [this](const lvtest::HttpTestRequest &r) {
                lvtest::HttpTestReply reply;
                // An unknown path falls back to 404, which is how a case leaves a file "missing":
                // it simply adds no route.
                const SettingsBrandRoute route =
                    m_routes.value(r.path, SettingsBrandRoute{404, QByteArray()});
                reply.status = route.status;
                reply.body = route.body;
                return reply;
            },
            m_pki.server);
        m_previous = brandSettings();
        BrandSettings s;
        s.webHost = QStringLiteral("localhost");
        // The port is known once the server is running, so the server is made before the settings.
        s.webPort = m_server->port();
        // The public half of the key that sign() uses. A signature made with another key would be
        // rejected like a damaged one.
        s.updatePublicKey = m_publicKey.toBase64();
        // The server's certificate comes from the test's own authority, which the system does not
        // know. Without this entry the TLS handshake would fail and no feed could be read.
        s.extraCaCertificates = m_pki.ca;
        // Both limits are shorter than the 10000 ms the cases wait, so one stalled request ends in
        // the program's own error and not in a test timeout.
        s.feedTimeoutMs = 5000;
        s.downloadTimeoutMs = 5000;
        setBrandSettings(s);
        // Put in before the window exists, so that no case can start a real program or browser.
        lvtest::recordLaunchers(m_opened, m_started);
        m_fx = std::make_unique<lvtest::MainWindowFixture>();
    }

    void cleanupTestCase()
    {
        // The window goes first, while the recording launchers and the test's brand settings are
        // still in force.
        m_fx.reset();
        lvtest::resetLaunchers();
        setBrandSettings(m_previous);
    }

    void init()
    {
        m_fx->sim().reset();
        m_fx->open();
        // showPage() and the start-up case add their pages to this layout.
        auto *layout = new QVBoxLayout(m_fx->window());
        layout->setContentsMargins(0, 0, 0, 0);
        m_fx->window()->resize(960, 860);
        // Stored options outlive a window. Emptying them makes each case begin like a first start.
        for (const char *key : {kQmStartInTray, kQmStartFullscreen, kQmAutostart})
            setOption(key, QString());
        // The entry file is separate from the option: one left by an earlier case would still be
        // there after the options are emptied.
        QFile::remove(platform::Autostart::entryPath());
        m_routes.clear();
        m_started.clear();
        m_opened.clear();
    }

    void cleanup()
    {
        // aFailedAutostartChangeLeavesTheSwitch points this at a plain file. It is reset here and
        // not in that case, because a failed check would leave the case early.
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        m_fx->close();
        // A started installer's folder stays for the installer: each case takes its own away.
        for (const QString &path : std::as_const(m_started))
            QDir(QFileInfo(path).absolutePath()).removeRecursively();
    }

    void firstStartShowsTheDefaults()
    {
        QuillMarkSettingsPage *page = showPage();
        QVERIFY(!page->autostartSwitch()->isChecked());
        QVERIFY(!page->startInTraySwitch()->isChecked());
        // With nothing stored, maximised counts as on while the other two count as off. An empty
        // value is therefore not the same as "N" for this switch.
        QVERIFY(page->startMaximisedSwitch()->isChecked());
        QVERIFY(page->autostartSwitch()->isEnabled());
        // The update row names the one host updates come from.
        QVERIFY(
            lvtest::visibleTexts(page).contains(QStringLiteral("Только с localhost — без сторонних "
                                                               "серверов")));
    }

    // The start-up card names the system the program runs on: here, where autostart writes a
    // desktop entry, not Windows.
    void texts_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("absent");
        QTest::newRow("autostart names the system") << "Запускать QuillMark при входе в систему"
                                                    << "Запускать QuillMark при входе в Windows";
    }

    void texts()
    {
        QFETCH(QString, shown);
        QFETCH(QString, absent);
        QuillMarkSettingsPage *page = showPage();
        const QStringList texts = lvtest::visibleTexts(page);
        QVERIFY2(texts.contains(shown), qPrintable(texts.join('|')));
        // A row may leave this column empty when it has no text to rule out.
        if (!absent.isEmpty())
            QVERIFY(!texts.contains(absent));
    }

    // "Инструкция" without a browser to start: the page says so and shows the address.
    void guideWithoutABrowserIsSaid()
    {
        QuillMarkSettingsPage *page = showPage();
        bool browser = false;
        // Stands for a system where no browser starts. The address is still recorded, so the case
        // can see that the attempt was made.
        platform::UrlLauncher::setOpener([this, &browser](const QUrl &url) {
            m_opened << url;
            return browser;
        });
        QVERIFY(!page->browserNotice()->isVisible());
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("guideLink")),
                          Qt::LeftButton);
        const QUrl guide = brandUrl(QStringLiteral("/guide"));
        QCOMPARE(m_opened, QList<QUrl>{guide});
        QVERIFY(page->browserNotice()->isVisible());
        // The notice is matched as one text: the sentence, a line break and then the full address,
        // which the user can copy.
        QVERIFY(lvtest::visibleTexts(page).contains(
            QStringLiteral("Не удалось запустить браузер. Откройте адрес вручную:\n") +
            guide.toString()));
        browser = true;
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("guideLink")),
                          Qt::LeftButton);
        QVERIFY(!page->browserNotice()->isVisible());
        // The opener above refers to a local variable, so the recording one is put back before the
        // case returns.
        lvtest::recordLaunchers(m_opened, m_started);
    }

    // Each row lists clicks, the switch positions they lead to and the stored values. "" means the
    // option was not written, so a row also shows which options a click leaves alone.
    void switches_data()
    {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<bool>("autostart");
        QTest::addColumn<QStringList>("stored"); // tray, fullscreen, autostart
        QTest::newRow("tray on turns maximised off")
            << QStringList{"tray"} << true << false << false << QStringList{"Y", "N", ""};
        // Tray and maximised exclude each other, but switching tray off does not bring maximised
        // back: the first click stores Y and N, the second changes just the Y.
        QTest::newRow("tray off again leaves maximised off")
            << QStringList{"tray", "tray"} << false << false << false << QStringList{"N", "N", ""};
        // The first click stores tray Y and maximised N, the second turns both round to N and Y.
        QTest::newRow("maximised on turns tray off")
            << QStringList{"tray", "max"} << false << true << false << QStringList{"N", "Y", ""};
        QTest::newRow("maximised off changes only itself")
            << QStringList{"max"} << false << false << false << QStringList{"", "N", ""};
        // Maximised is expected on although nothing is stored for it, as that is its default.
        QTest::newRow("autostart on")
            << QStringList{"auto"} << false << true << true << QStringList{"", "", "Y"};
        QTest::newRow("autostart on and off")
            << QStringList{"auto", "auto"} << false << true << false << QStringList{"", "", "N"};
    }
    void switches()
    {
        QFETCH(QStringList, clicks);
        QFETCH(bool, tray);
        QFETCH(bool, maximised);
        QFETCH(bool, autostart);
        QFETCH(QStringList, stored);
        QuillMarkSettingsPage *page = showPage();
        for (const QString &click : clicks) {
            BrandSwitch *target = click == QLatin1String("tray")  ? page->startInTraySwitch()
                                  : click == QLatin1String("max") ? page->startMaximisedSwitch()
                                                                  : page->autostartSwitch();
            // The autostart switch is disabled while its change runs. In the row that clicks it
            // twice, the second click would otherwise be lost.
            QTRY_VERIFY(target->isEnabled());
            QTest::mouseClick(target, Qt::LeftButton);
            QVERIFY(m_fx->sim().settle());
            lvtest::processPostedEvents();
        }
        QTRY_VERIFY(!page->state().busy);
        QCOMPARE(page->startInTraySwitch()->isChecked(), tray);
        QCOMPARE(page->startMaximisedSwitch()->isChecked(), maximised);
        QCOMPARE(page->autostartSwitch()->isChecked(), autostart);
        QCOMPARE(option(kQmStartInTray), stored.at(0));
        QCOMPARE(option(kQmStartFullscreen), stored.at(1));
        QCOMPARE(option(kQmAutostart), stored.at(2));
        // The desktop entry has to agree with the option: it exists after "Y" and is gone again
        // after "N".
        QCOMPARE(QFileInfo::exists(platform::Autostart::entryPath()), autostart);

        // A page made later reads what was stored.
        auto *again = new QuillMarkSettingsPage(m_fx->main());
        // This page had no clicks, so its positions can come only from storage. It has no parent,
        // hence the delete below.
        QCOMPARE(again->startInTraySwitch()->isChecked(), tray);
        QCOMPARE(again->startMaximisedSwitch()->isChecked(), maximised);
        QCOMPARE(again->autostartSwitch()->isChecked(), autostart);
        delete again;
    }

    // If the second click were taken, it would undo the first and the end would be "N" with no
    // entry. Finding "Y" and the file shows that it was dropped.
    void autostartIgnoresASecondClickWhileItRuns()
    {
        QuillMarkSettingsPage *page = showPage();
        QTest::mouseClick(page->autostartSwitch(), Qt::LeftButton);
        // The change waits for the core; the switch takes no second click meanwhile.
        QVERIFY(page->state().busy);
        QVERIFY(!page->autostartSwitch()->isEnabled());
        QTest::mouseClick(page->autostartSwitch(), Qt::LeftButton);
        QTRY_VERIFY(!page->state().busy);
        // The switch is on and can be used again, so the lock lasts just as long as the change.
        QVERIFY(page->autostartSwitch()->isChecked());
        QVERIFY(page->autostartSwitch()->isEnabled());
        QCOMPARE(option(kQmAutostart), QStringLiteral("Y"));
        QVERIFY(QFileInfo::exists(platform::Autostart::entryPath()));
    }

    void aFailedAutostartChangeLeavesTheSwitch()
    {
        // The entry's folder cannot be made: the configuration folder is a plain file.
        QFile blocker(m_config.filePath(QStringLiteral("not-a-folder")));
        // Creating the file and closing it is enough: a folder cannot be made beneath a plain
        // file. This fails for root as well, whom folder permissions would not stop.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qputenv("XDG_CONFIG_HOME", blocker.fileName().toUtf8());
        QuillMarkSettingsPage *page = showPage();
        QTest::mouseClick(page->autostartSwitch(), Qt::LeftButton);
        QTRY_VERIFY(!page->state().busy);
        // After a failure the switch, the option and its enabled state are as before the click.
        // Storing "Y" first would leave an option that promises an autostart with no entry behind
        // it.
        QVERIFY(!page->autostartSwitch()->isChecked());
        QVERIFY(page->autostartSwitch()->isEnabled());
        QCOMPARE(option(kQmAutostart), QString());
    }

    void aboutCardShowsTheCoresVersion()
    {
        QuillMarkSettingsPage *page = showPage();
        // The version arrives after the page is shown, so the label is polled rather than read
        // once.
        QTRY_COMPARE(page->versionLabel()->text(),
                     QStringLiteral("Версия: ") + kSettingsSimVersion);
        // isVisibleTo() asks whether the label would show together with the page, whatever the
        // state of the widgets above it.
        QVERIFY(page->buildLabel()->isVisibleTo(page));
        QCOMPARE(page->buildLabel()->text(), QStringLiteral("Сборка: 2024-06-01 12:00"));
    }

    void manualCheck_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("url"); // BRAND/ stands for the test's brand host
        QTest::addColumn<int>("feedStatus");
        QTest::addColumn<bool>("offersUpdate");
        QTest::addColumn<QString>("report");
        QTest::newRow("newer release") << "1.4.0"
                                       << "BRAND/dl/setup.exe" << 200 << true << "";
        // An equal version is not an update, and the report names the installed one.
        QTest::newRow("same version")
            << kSettingsSimVersion << "BRAND/dl/setup.exe" << 200 << false
            << QStringLiteral("У вас актуальная версия QuillMark (1.3.2).");
        // The version is newer, but the download is not on the brand host. The result is reported
        // as a failed check, not as "up to date", which would hide that a newer release was named.
        QTest::newRow("download elsewhere is dropped")
            << "1.4.0"
            << "https://example.org/setup.exe" << 200 << false
            << QStringLiteral("Не удалось проверить обновления. Попробуйте позже.");
        // The feed answers 500, and any other path the check may turn to has no route and gets
        // 404, so nothing readable is left.
        QTest::newRow("feed and fall-back unreadable")
            << "1.4.0"
            << "BRAND/dl/setup.exe" << 500 << false
            << QStringLiteral("Не удалось проверить обновления. Попробуйте позже.");
    }
    void manualCheck()
    {
        QFETCH(QString, version);
        QFETCH(QString, url);
        QFETCH(int, feedStatus);
        QFETCH(bool, offersUpdate);
        QFETCH(QString, report);
        // Turns "BRAND/dl/setup.exe" into an address on the running server, whose port is not
        // known when the rows are written. The row with an outside address has nothing to replace
        // and stays as it is.
        offer(version, url.replace(QLatin1String("BRAND"), m_server->baseUrl()));
        // offer() always stores 200, so the row's status is set after it.
        m_routes[kSettingsFeedPath].status = feedStatus;
        QuillMarkSettingsPage *page = showPage();
        QTest::mouseClick(page->checkUpdateButton(), Qt::LeftButton);
        // The spinner covers the window while the feed is read.
        QVERIFY(dialogs().existing(kQmUpdateProgressTag));
        if (offersUpdate) {
            QTRY_VERIFY_WITH_TIMEOUT(dialogs().existing(kQmUpdateDialogTag), 10000);
            const QStringList texts = lvtest::visibleTexts(dialogs().entryOf(kQmUpdateDialogTag));
            QVERIFY2(texts.contains(QStringLiteral("Установлено: 1.3.2 → доступно: 1.4.0")),
                     qPrintable(texts.join('|')));
            QVERIFY(texts.contains(QStringLiteral("Доступно обновление")));
            QVERIFY(texts.contains(QStringLiteral("Быстрее подключение.")));
            QVERIFY(!dialogs().existing(kQmUpdateReportTag));
        } else {
            // The report's texts come joined into one string, so this looks for the sentence
            // inside it.
            QVERIFY(waitForReport().contains(report));
            QVERIFY(!dialogs().existing(kQmUpdateDialogTag));
            QVERIFY(lvtest::visibleTexts(dialogs().entryOf(kQmUpdateReportTag))
                        .contains(QStringLiteral("Обновление")));
            clickButton(kQmUpdateReportTag, "okButton");
            QVERIFY(!dialogs().existing(kQmUpdateReportTag));
        }
        QVERIFY(!dialogs().existing(kQmUpdateProgressTag));
        // A check may offer an update but must not start an installer without a further click.
        QVERIFY(m_started.isEmpty());
    }

    void updateDialog_data()
    {
        QTest::addColumn<bool>("mandatory");
        QTest::addColumn<bool>("goodSignature");
        QTest::newRow("optional, signed") << false << true;
        QTest::newRow("optional, bad signature") << false << false;
        QTest::newRow("mandatory, signed") << true << true;
        QTest::newRow("mandatory, bad signature") << true << false;
    }
    // Goes through the dialog from a click beside it to the finished download. The rows cross two
    // questions: whether the dialog may be put off, and whether the installer's signature holds.
    void updateDialog()
    {
        QFETCH(bool, mandatory);
        QFETCH(bool, goodSignature);
        serveInstaller(goodSignature);
        m_fx->window()->show();
        auto *page = new QWidget(m_fx->window());
        QuillMarkUpdateInfo info;
        info.version = QStringLiteral("2.0.0");
        info.downloadUrl = brand(QStringLiteral("/dl/setup.exe"));
        info.mandatory = mandatory;
        auto shown =
            reactive::toFuture(qmShowUpdateDialog(m_fx->main(), page, info, kSettingsSimVersion));
        // Looked up without waiting, so the call has to put the dialog up before it first
        // suspends.
        OverlayDialogEntry *entry = dialogs().entryOf(kQmUpdateDialogTag);
        QVERIFY(entry);
        const QStringList texts = lvtest::visibleTexts(entry);
        QCOMPARE(texts.contains(QStringLiteral("Позже")), !mandatory);
        QCOMPARE(texts.contains(QStringLiteral("Это обязательное обновление.")), mandatory);

        // A click beside the dialog closes only an update that may be put off.
        QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(dialogs().existing(kQmUpdateDialogTag), mandatory);
        if (!mandatory) {
            QTRY_VERIFY(shown.isFinished());
            // The first dialog of an optional update has just been closed, so a second one is
            // opened for the download step.
            shown = reactive::toFuture(
                qmShowUpdateDialog(m_fx->main(), page, info, kSettingsSimVersion));
        }

        clickButton(kQmUpdateDialogTag, "downloadButton");
        // Either list ends the wait. Waiting for the expected one alone would turn a wrong outcome
        // into a plain timeout.
        QTRY_VERIFY_WITH_TIMEOUT(!m_started.isEmpty() || !m_opened.isEmpty(), 10000);
        QVERIFY(!dialogs().existing(kQmUpdateProgressTag));
        if (goodSignature) {
            // One program was started and no browser opened: the signature matched the downloaded
            // bytes.
            QCOMPARE(m_started.size(), 1);
            QVERIFY(m_opened.isEmpty());
        } else {
            QVERIFY(m_started.isEmpty());
            // An installer that fails its signature must not run. The user is sent to the download
            // address in the browser instead.
            QCOMPARE(m_opened, QList<QUrl>{QUrl(info.downloadUrl)});
        }
        // A mandatory update's dialog stays; another one closes once the download is done.
        if (mandatory) {
            // Gives a wrongly closing dialog the chance to go before the checks that it stays.
            lvtest::processPostedEvents();
            QVERIFY(dialogs().existing(kQmUpdateDialogTag));
            QVERIFY(!shown.isFinished());
            // Nothing in the dialog itself ends a mandatory update here, so it is dismissed by
            // tag. That lets the waiting coroutine finish before the case's locals go.
            dialogs().dismissByTag(QLatin1String(kQmUpdateDialogTag));
        }
        QTRY_VERIFY(shown.isFinished());
        QVERIFY(!dialogs().existing(kQmUpdateDialogTag));
    }

    void startupCheck_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("pageStays");
        QTest::addColumn<bool>("dialog");
        QTest::newRow("newer") << "1.4.0" << true << true;
        QTest::newRow("older") << "1.3.1" << true << false;
        QTest::newRow("equal") << kSettingsSimVersion << true << false;
        // The feed still offers a newer version, but the page that asked for the check is deleted,
        // so no dialog may appear.
        QTest::newRow("newer, page gone meanwhile") << "1.4.0" << false << false;
    }
    void startupCheck()
    {
        QFETCH(QString, version);
        QFETCH(bool, pageStays);
        QFETCH(bool, dialog);
        offer(version, brand(QStringLiteral("/dl/setup.exe")));
        m_fx->window()->show();
        auto *page = new QWidget(m_fx->window());
        // The server and its request list live on between cases, so the count is taken as a
        // difference.
        const qsizetype requestsBefore = m_server->requests().size();
        auto check = reactive::toFuture(qmCheckUpdateOnStartup(m_fx->main(), page));
        // The request is under way at this point. When the answer comes the check has to notice
        // that its page is gone, and still finish.
        if (!pageStays)
            delete page;
        // Two ways to end: a newer version leaves the check waiting on its dialog, and in the
        // other rows it finishes by itself.
        QTRY_VERIFY_WITH_TIMEOUT(check.isFinished() || dialogs().existing(kQmUpdateDialogTag),
                                 10000);
        // Silent: neither progress nor a report, whatever the outcome.
        QCOMPARE(dialogs().existing(kQmUpdateDialogTag), dialog);
        QVERIFY(!dialogs().existing(kQmUpdateProgressTag));
        QVERIFY(!dialogs().existing(kQmUpdateReportTag));
        if (dialog)
            clickButton(kQmUpdateDialogTag, "laterButton");
        QTRY_VERIFY(check.isFinished());
        // One request in all: a feed that answers needs no second source, and the installer is not
        // fetched before the user agrees.
        QCOMPARE(m_server->requests().size(), requestsBefore + 1);
    }

    void homePageAppliesTheStartupBehaviourTwice_data()
    {
        QTest::addColumn<bool>("closeAfterFirst");
        QTest::addColumn<bool>("hideAfterFirst");
        QTest::addColumn<bool>("hideBeforeFirst");
        QTest::newRow("page stays") << false << false << false;
        QTest::newRow("page closed within the pause") << true << false << false;
        // The user closed the window (a close only hides the main window) while the start was
        // still placing it: the second round would show it again.
        QTest::newRow("window hidden within the pause") << false << true << false;
        // The close came at once, before the turn of the page's first frame: neither round runs.
        QTest::newRow("window hidden before the first round") << false << false << true;
    }
    void homePageAppliesTheStartupBehaviourTwice()
    {
        QFETCH(bool, closeAfterFirst);
        QFETCH(bool, hideAfterFirst);
        QFETCH(bool, hideBeforeFirst);
        // Shared, because the callback handed to setStartupBehaviour may be kept beyond this case;
        // it must not point at a local counter.
        auto applied = std::make_shared<int>(0);
        QPointer<DesktopHomePage> home = new DesktopHomePage(m_fx->main());
        QPointer<QWidget> window = m_fx->window();
        DesktopHomePage::setStartupBehaviour(
            m_fx->main(),
            [applied, home, window, closeAfterFirst, hideAfterFirst]() -> QCoro::Task<void> {
                ++*applied;
                // Deferred, because the callback runs as part of the page's own start-up;
                // destroying the page on the spot could pull it away from under its caller.
                if (closeAfterFirst && home)
                    home->deleteLater();
                if (hideAfterFirst && window)
                    window->hide();
                // Makes the lambda a coroutine, which its Task return type needs, though it awaits
                // nothing.
                co_return;
            });
        m_fx->window()->layout()->addWidget(home);
        m_fx->window()->show();
        if (hideBeforeFirst) {
            // No events have been handled since show(), so the first round cannot have run yet.
            m_fx->window()->hide();
            QVERIFY(lvtest::processPostedEvents());
            // Twice the pause between the rounds, long enough for both to have run if hiding did
            // not stop them.
            lvtest::runTimersDueWithin(DesktopHomePage::kStartupBehaviourRepeat * 2);
            QCOMPARE(*applied, 0);
            QVERIFY(!m_fx->window()->isVisible());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(*applied >= 1, 20000);
        if (closeAfterFirst || hideAfterFirst) {
            if (closeAfterFirst)
                QTRY_VERIFY_WITH_TIMEOUT(!home, 20000);
            // Longer than the pause between the two: no second run.
            lvtest::runTimersDueWithin(DesktopHomePage::kStartupBehaviourRepeat * 2);
            // The first round did run, and the page's end or the hidden window cancelled the
            // second.
            QCOMPARE(*applied, 1);
        } else {
            // With the page still there and the window shown, the second round follows the first
            // after the pause.
            QTRY_COMPARE_WITH_TIMEOUT(*applied, 2, 20000);
        }
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void screenshots()
    {
        QFETCH(bool, dark);
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        // Changed before the page is made, so that it is built in the theme the picture is named
        // after.
        ThemeController::of(m_fx->main()).changeDarkMode(dark ? ThemeMode::dark : ThemeMode::light);
        QuillMarkSettingsPage *page = showPage();
        // The version arrives late; a picture taken earlier would miss it and differ from run to
        // run.
        QTRY_COMPARE(page->versionLabel()->text(),
                     QStringLiteral("Версия: ") + kSettingsSimVersion);
        lvtest::writeScreenshot(m_fx->window(), QStringLiteral("brand_settings_") + theme);

        QuillMarkUpdateInfo info;
        info.version = QStringLiteral("1.4.0");
        info.downloadUrl = brand(QStringLiteral("/dl/setup.exe"));
        info.releaseNotes = QStringLiteral("Быстрее подключение.\nИсправлена передача файлов.");
        auto shown =
            reactive::toFuture(qmShowUpdateDialog(m_fx->main(), page, info, kSettingsSimVersion));
        QVERIFY(dialogs().existing(kQmUpdateDialogTag));
        // Lets pending layout and paint events through, so that the dialog is in its final place
        // in the picture.
        lvtest::processPostedEvents();
        lvtest::writeScreenshot(m_fx->window(), QStringLiteral("brand_update_dialog_") + theme);
        // The dialog is closed and its coroutine finished before the report opens, so the last
        // picture shows the report alone.
        clickButton(kQmUpdateDialogTag, "laterButton");
        QTRY_VERIFY(shown.isFinished());

        auto report = reactive::toFuture(qmUpdateReport(
            m_fx->main(), QStringLiteral("У вас актуальная версия QuillMark (1.3.2).")));
        lvtest::processPostedEvents();
        lvtest::writeScreenshot(m_fx->window(), QStringLiteral("brand_update_report_") + theme);
        clickButton(kQmUpdateReportTag, "okButton");
        QTRY_VERIFY(report.isFinished());
    }
};

LV_TEST_MAIN(TestQuillMarkSettingsPage)
#include "tst_quill_mark_settings_page.moc"
