// No secret in the clear where the program writes: the real program on a virtual X server, with
// every logging category of its own on, is given passwords the ways a user gives them (a
// password on the command line, a link of the product's scheme carrying one handed to the
// running program, a password typed in the session's password dialog and remembered by the core,
// then used again for a new connection, an account sign-in with a password and an e-mailed code
// against the loopback account server). Each session really connects (the peer's picture
// shows). Then none of those secrets, nor the account token, appears in the output of any start
// of the program nor in any file it left in its folders. The stand-in core's option store is
// left out of the search: it keeps what a real core keeps (the account token, which the core
// itself reads). The scenario file is the test's own and names the peers' passwords.

#include "support/account_test_server.h"
#include "support/real_program.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTest>

using namespace lvtest;

namespace {

constexpr int kSecretsStartWait = 90000;
constexpr int kSecretsWait = 30000;
const QString kCommandLinePeer = QStringLiteral("700500100");
const QString kLinkPeer = QStringLiteral("700500200");
const QString kRememberedPeer = QStringLiteral("700500300");
const QString kCommandLinePassword = QStringLiteral("cmdline-Qz7Kp41");
const QString kLinkPassword = QStringLiteral("linkpw-Vx93Lm");
const QString kRememberedPassword = QStringLiteral("stored-Hj52Tn");
const QString kAccountUser = QStringLiteral("secretsmila");
const QString kAccountPassword = QStringLiteral("signin-Wq86Rb");
const QString kAccountCode = QStringLiteral("r8v2n5");
constexpr quint32 kSecretsTabKey = 0xff09;
constexpr quint32 kSecretsSpaceKey = 0x0020;
constexpr quint32 kSecretsEscapeKey = 0xff1b;
// A session window's tab bar, and the band below it that holds the toolbar.
constexpr int kSecretsTabBar = 30;
constexpr int kSecretsBand = 90;
// The Note entry's place in the control menu of a Linux peer with the keyboard granted.
constexpr int kSecretsNoteEntry = 6;

// A button filled with the accent within the area: the rows in which the accent runs at least
// minWidth pixels, and their accent pixels. A checked box beside it (accent too, but narrow)
// stays out.
QRect accentButton(const QImage &shot, const QRect &within, int minWidth = 24)
{
    QRect button;
    const QRect r = within & shot.rect();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const QRect row(r.left(), y, r.width(), 1);
        if (pixelsOfColour(shot, row, kAccentColour, 4) >= minWidth)
            button |= areaOfColour(shot, row, kAccentColour, 4);
    }
    return button;
}

// The lowest run of rows in which the accent runs at least minWidth pixels, and their accent
// pixels: a dialog's default button below its fields (a focused field's accent outline above it
// is a run of its own).
QRect lowestAccentRun(const QImage &shot, const QRect &within, int minWidth)
{
    QRect run;
    const QRect r = within & shot.rect();
    for (int y = r.bottom(); y >= r.top(); --y) {
        const QRect row(r.left(), y, r.width(), 1);
        if (pixelsOfColour(shot, row, kAccentColour, 4) >= minWidth)
            run |= areaOfColour(shot, row, kAccentColour, 4);
        else if (!run.isEmpty())
            break;
    }
    return run;
}

struct AccentBelowBand
{
    QRect area;
    double share = 0;
};

AccentBelowBand accentBelowBand(const QImage &shot, const QRect &window)
{
    AccentBelowBand out;
    out.area = areaOfColour(shot, window.adjusted(0, kSecretsBand, 0, 0), kAccentColour, 4);
    if (!out.area.isEmpty())
        out.share = double(pixelsOfColour(shot, out.area, kAccentColour, 4)) /
                    (out.area.width() * out.area.height());
    return out;
}

// Icons drawn in the accent are smoothed at their edges: their marks are found with a wider
// tolerance than a filled button's.
constexpr int kMarkTolerance = 40;

// The accent-coloured marks of an area, top to bottom: runs of rows holding the colour, each
// with its extent.
QList<QRect> accentMarks(const QImage &shot, const QRect &within)
{
    const QRect area = areaOfColour(shot, within, kAccentColour, kMarkTolerance);
    QList<QRect> marks;
    int start = -1;
    for (int y = area.top(); y <= area.bottom() + 1; ++y) {
        const bool any =
            y <= area.bottom() && pixelsOfColour(shot, QRect(area.left(), y, area.width(), 1),
                                                 kAccentColour, kMarkTolerance) > 0;
        if (any && start < 0)
            start = y;
        if (!any && start >= 0) {
            marks << areaOfColour(shot, QRect(area.left(), start, area.width(), y - start),
                                  kAccentColour, kMarkTolerance);
            start = -1;
        }
    }
    return marks;
}

QString describeMarks(const QList<QRect> &marks)
{
    QStringList out;
    for (const QRect &r : marks)
        out << QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
    return QStringLiteral("accent marks: ") + out.join(QLatin1String(", "));
}

// The dark pixels of an area: text, and the dots of a hidden password.
int darkPixels(const QImage &shot, const QRect &area)
{
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            ink += c.red() < 110 && c.green() < 110 && c.blue() < 110 ? 1 : 0;
        }
    return ink;
}

} // namespace

class TestRealSecrets : public QObject
{
    Q_OBJECT

    VirtualX m_x;
    ProgramHome m_home;
    std::unique_ptr<AccountTestServer> m_server;

    // The peer's picture fills the window showing it: the session is connected.
    bool showsPicture(const ProgramRun &program, const QString &peer) const
    {
        const VirtualX::Window window = windowShowingPeer(m_x, program, peer);
        if (window.id == 0)
            return false;
        const QRect picture = areaOfColour(
            m_x.capture(), window.geometry.adjusted(0, kSecretsTabBar, 0, 0), kSimPictureColour, 6);
        return picture.width() >= 200 && picture.height() >= 120;
    }

    // Starts the program again with these arguments, which it hands to the running one; answers
    // what went wrong, or an empty text.
    QString startAgain(const QString &name, const QStringList &arguments)
    {
        ProgramRun later(m_home, m_x.display(), name);
        const QString error = later.start(arguments);
        if (!error.isEmpty())
            return error;
        if (!later.waitForExit(kSecretsWait) || later.ending() != QLatin1String("exit code 0"))
            return QStringLiteral("the start '%1' did not hand over: %2\n%3")
                .arg(name, later.ending(), later.outputTail(40));
        return {};
    }

    // Closes the program's windows, the last shown first, confirming the question a window of
    // several tabs asks, until the program ends; answers what went wrong, or an empty text.
    QString closeEverything(ProgramRun &program)
    {
        for (int round = 0; round < 10 && program.isRunning(); ++round) {
            const QList<VirtualX::Window> shown = m_x.windowsOf(program.pid());
            if (shown.isEmpty())
                break;
            const QRect window = shown.last().geometry;
            const QRect middle(window.topLeft() + QPoint(window.width() / 4, window.height() / 4),
                               window.size() / 2);
            // What the window showed before the click, once it rests (a main window shown again
            // as the last session went may still be painting its buttons; a session's picture
            // never rests, so the wait is short).
            QImage beforeClose = m_x.capture();
            (void)QTest::qWaitFor(
                [&] {
                    QImage now = m_x.capture();
                    const bool still = now.copy(middle) == beforeClose.copy(middle);
                    beforeClose = std::move(now);
                    return still;
                },
                3000);
            m_x.click(closeButtonOf(window));
            // The question's OK button: an accent-filled one that came with the question (the
            // "Confirm before closing multiple tabs" box is accent too once checked, and the
            // main window's own accent buttons were there before).
            QRect ok;
            const bool settled = QTest::qWaitFor(
                [&] {
                    if (m_x.windowsOf(program.pid()).size() < shown.size() || !program.isRunning())
                        return true;
                    ok = accentButton(m_x.capture(), middle);
                    return ok.width() >= 20 && ok.height() >= 12 &&
                           pixelsOfColour(beforeClose, ok, kAccentColour, 4) == 0;
                },
                kSecretsWait);
            if (!settled)
                return QStringLiteral("the window \"%1\" did not close").arg(shown.last().title);
            if (!ok.isEmpty() && program.isRunning() &&
                m_x.windowsOf(program.pid()).size() == shown.size()) {
                m_x.click(ok.center());
                if (!QTest::qWaitFor(
                        [&] {
                            return m_x.windowsOf(program.pid()).size() < shown.size() ||
                                   !program.isRunning();
                        },
                        kSecretsWait)) {
                    m_x.saveShot(QStringLiteral("real_secrets_close_question_stayed.png"));
                    return QStringLiteral("the window \"%1\" did not close after its question "
                                          "(its button clicked at %2,%3)")
                        .arg(shown.last().title)
                        .arg(ok.center().x())
                        .arg(ok.center().y());
                }
            }
        }
        if (!program.waitForExit(kSecretsWait))
            return QStringLiteral("the program did not end after its windows");
        if (program.ending() != QLatin1String("exit code 0"))
            return QStringLiteral("the program ended with %1").arg(program.ending());
        return {};
    }

    // Every file under the program's folders that holds one of the secrets, with the secret;
    // empty when none does.
    QStringList filesHoldingSecrets(const QStringList &secrets) const
    {
        const QString root = m_home.path(QString());
        // The core's own store, and the test's scenario (see the top of the file).
        const QStringList excluded{m_home.path(QStringLiteral("data/options.json")),
                                   m_home.path(QStringLiteral("scenario.json"))};
        QStringList found;
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (excluded.contains(QFileInfo(path).absoluteFilePath()) || !QFileInfo(path).isFile())
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray content = file.readAll();
            for (const QString &secret : secrets) {
                if (content.contains(secret.toUtf8()))
                    found << QDir(root).relativeFilePath(path) + QStringLiteral(": ") + secret;
            }
        }
        return found;
    }

    // The program's output, to show that its debug lines were on.
    QByteArray outputs() const
    {
        QByteArray all;
        QDirIterator it(m_home.path(QStringLiteral("output")), QDir::Files);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }

private slots:
    void initTestCase()
    {
        const QString error = m_x.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(m_home.isValid());
        m_server = std::make_unique<AccountTestServer>();
        m_server->addAccount(kAccountUser,
                             {kAccountPassword,
                              QJsonObject{{"name", kAccountUser}, {"email", "mila@example.com"}},
                              AccountTestServer::SecondStep::emailCode, kAccountCode});
        // Every line of the program's own, of every level.
        m_home.setEnvironment(QStringLiteral("QT_LOGGING_RULES"),
                              QStringLiteral("lumivane.*=true"));
        const auto peer = [](const QString &id, const QString &password) {
            return QByteArray("'") + id.toUtf8() + "': {'platform': 'Linux', 'version': '1.3.0', " +
                   "'password': '" + password.toUtf8() +
                   "', 'displays': [{'width': 1024, 'height': 576}]}";
        };
        QVERIFY(m_home.setScenario(
            q(QByteArray("{'api_server': '" + m_server->baseUrl().toUtf8() +
                         "', 'frames': {'quality_interval_ms': 0}, " + "'peers': {" +
                         peer(kCommandLinePeer, kCommandLinePassword) + ", " +
                         peer(kLinkPeer, kLinkPassword) + ", " +
                         peer(kRememberedPeer, kRememberedPassword) + "}}")
                  .constData())));
    }

    // A password on the command line of the first start, an account sign-in in its session, and
    // a password in a link handed to the running program.
    void commandLineAndLink()
    {
        ProgramRun program(m_home, m_x.display(), QStringLiteral("command-line"));
        const QString error = program.start({QStringLiteral("--connect"), kCommandLinePeer,
                                             QStringLiteral("--password"), kCommandLinePassword});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(QTest::qWaitFor([&] { return showsPicture(program, kCommandLinePeer); },
                                 kSecretsStartWait),
                 qPrintable(describeWindows(m_x.windowsOf(program.pid())) + "\n" +
                            program.outputTail(60)));

        // An account sign-in in this session; the note dialog that follows it is left with
        // Escape.
        signIn(program, kCommandLinePeer);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_x.tapKey(kSecretsEscapeKey));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const VirtualX::Window shown =
                             windowShowingPeer(m_x, program, kCommandLinePeer);
                         return accentBelowBand(m_x.capture(), shown.geometry).area.isEmpty();
                     },
                     kSecretsWait),
                 "the note dialog did not go");

        const QString failure =
            startAgain(QStringLiteral("link"), {QStringLiteral("lumivane://connect/") + kLinkPeer +
                                                QStringLiteral("?password=") + kLinkPassword});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY2(QTest::qWaitFor([&] { return showsPicture(program, kLinkPeer); }, kSecretsWait),
                 qPrintable(describeWindows(m_x.windowsOf(program.pid())) + "\n" +
                            program.outputTail(60)));

        const QString closing = closeEverything(program);
        QVERIFY2(closing.isEmpty(), qPrintable(closing + "\n" + program.outputTail(60)));
        QVERIFY2(outputs().contains("lumivane.start: launch args"),
                 "the program wrote no debug lines");
        QCOMPARE(m_server->issuedTokens().size(), 1);
        const QStringList found =
            filesHoldingSecrets({kCommandLinePassword, kLinkPassword, kAccountPassword,
                                 kAccountCode, m_server->issuedTokens().first()});
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }

    // A password typed in the session's password dialog with "Remember password" on, which the
    // core uses again for a later connection.
    void rememberedPassword()
    {
        ProgramRun program(m_home, m_x.display(), QStringLiteral("main"));
        const QString error = program.start({});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(waitForFirstWindow(m_x, program, kSecretsStartWait).id,
                 qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        // The start brings its window forward a few times while it places it.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return program.outputTail().contains(
                             QLatin1String("start-up window behaviour applied"));
                     },
                     kSecretsWait),
                 qPrintable(program.outputTail(60)));

        QString failure = startAgain(QStringLiteral("remembered-1"),
                                     {QStringLiteral("--connect"), kRememberedPeer});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        VirtualX::Window window;
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return (window = windowShowingPeer(m_x, program, kRememberedPeer)).id != 0; },
                kSecretsWait),
            qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        // The password dialog: the accent marks its title's key, its field's eye and its OK
        // button; while the field has the keyboard (the window takes it as it opens), its frame
        // too, whose lines above and below the field are left out and whose sides join the
        // eye's row. A click in the field (left of the eye) gives it the keyboard; what is typed
        // shows as dots.
        QList<QRect> marks;
        QImage shot;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         window = windowShowingPeer(m_x, program, kRememberedPeer);
                         shot = m_x.capture();
                         marks = accentMarks(shot, window.geometry.adjusted(0, kSecretsBand, 0, 0));
                         marks.removeIf([](const QRect &mark) { return mark.height() < 8; });
                         return marks.size() == 3 && marks.last().width() >= 40 &&
                                marks.last().height() >= 20;
                     },
                     kSecretsWait),
                 qPrintable(describeMarks(marks)));
        QVERIFY(!m_x.windows().isEmpty() && m_x.windows().last().id == window.id);
        // The eye is the row's right end.
        const QRect row = marks.at(1);
        const QRect eye = areaOfColour(shot, QRect(row.right() - 19, row.top(), 20, row.height()),
                                       kAccentColour, kMarkTolerance);
        QVERIFY(!eye.isEmpty());
        const QRect field(eye.left() - 200, eye.top() - 4, 190, eye.height() + 8);
        m_x.click(QPoint(eye.left() - 80, eye.center().y()));
        // The click activates the window; keys typed before it holds the keyboard go elsewhere.
        QTRY_COMPARE_WITH_TIMEOUT(m_x.focusWindow(), window.id, kSecretsWait);
        const int inkBefore = darkPixels(m_x.capture(), field);
        QVERIFY(m_x.typeText(kRememberedPassword));
        QVERIFY2(QTest::qWaitFor([&] { return darkPixels(m_x.capture(), field) >= inkBefore + 40; },
                                 kSecretsWait),
                 "the typed password does not show");
        m_x.saveShot(QStringLiteral("real_secrets_password_dialog.png"));
        // Tab to "Remember password", Space ticks it; Tab on to Cancel and OK, Space presses OK.
        QVERIFY(m_x.tapKey(kSecretsTabKey));
        QVERIFY(m_x.tapKey(kSecretsSpaceKey));
        m_x.saveShot(QStringLiteral("real_secrets_password_remembered.png"));
        QVERIFY(m_x.tapKey(kSecretsTabKey));
        QVERIFY(m_x.tapKey(kSecretsTabKey));
        m_x.saveShot(QStringLiteral("real_secrets_password_ok.png"));
        QVERIFY(m_x.tapKey(kSecretsSpaceKey));
        QVERIFY2(
            QTest::qWaitFor([&] { return showsPicture(program, kRememberedPeer); }, kSecretsWait),
            qPrintable(program.outputTail(60)));

        // Its window closes; a new connection to the peer needs no password from the user.
        const int before = m_x.windowsOf(program.pid()).size();
        m_x.click(closeButtonOf(window.geometry));
        QVERIFY2(QTest::qWaitFor([&] { return m_x.windowsOf(program.pid()).size() < before; },
                                 kSecretsWait),
                 qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        failure = startAgain(QStringLiteral("remembered-2"),
                             {QStringLiteral("--connect"), kRememberedPeer});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY2(
            QTest::qWaitFor([&] { return showsPicture(program, kRememberedPeer); }, kSecretsWait),
            qPrintable(program.outputTail(60)));

        const QString closing = closeEverything(program);
        QVERIFY2(closing.isEmpty(), qPrintable(closing + "\n" + program.outputTail(60)));
        QCOMPARE(m_server->issuedTokens().size(), 1);
        const QStringList found =
            filesHoldingSecrets({kCommandLinePassword, kLinkPassword, kRememberedPassword,
                                 kAccountPassword, kAccountCode, m_server->issuedTokens().first()});
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }

private:
    // The session's control menu, its Note entry, the sign-in dialog filled with the keyboard and
    // its Login button, then the e-mailed code; ends once the core keeps the token and the note
    // dialog shows.
    void signIn(const ProgramRun &program, const QString &peer)
    {
        QRect frame;
        QRect buttons;
        const QString error = waitForSessionToolbar(m_x, program, peer, kSecretsWait, kSecretsWait,
                                                    showsToolbarRow, frame, buttons);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        const QImage before = m_x.capture();
        m_x.click(QPoint(buttons.left() + 16, buttons.center().y()));
        const QRect below(buttons.left() - 20, buttons.bottom() + 2, 420, 500);
        QRect menu;
        QList<QPair<int, int>> rows;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QImage now = m_x.capture();
                         menu = changedArea(before, now, below & frame);
                         rows = textRows(now, menu);
                         return rows.size() > kSecretsNoteEntry;
                     },
                     kSecretsWait),
                 qPrintable(QStringLiteral("menu rows: %1").arg(rows.size())));
        const int noteY = (rows[kSecretsNoteEntry].first + rows[kSecretsNoteEntry].second) / 2;
        m_x.click(QPoint(menu.left() + 40, noteY));

        // The sign-in dialog asks the server for its identity providers once it shows.
        QRect login;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         login = lowestAccentRun(m_x.capture(),
                                                 frame.adjusted(0, kSecretsBand, 0, 0), 100);
                         return login.width() >= 180 && login.height() >= 30 &&
                                login.top() > frame.top() + kSecretsBand;
                     },
                     kSecretsWait),
                 "no sign-in dialog");
        QVERIFY2(
            QTest::qWaitFor([&] { return !m_server->requestsTo("/api/login-options").isEmpty(); },
                            kSecretsWait),
            qPrintable(program.outputTail(60)));
        // The dialog's fields lie above its Login button (the lowest accent run: a focused
        // field's outline is a run of its own above it). What is typed shows there.
        const QRect fields = QRect(login.left() - 150, login.top() - 220, login.width() + 300,
                                   login.height() + 220) &
                             frame;
        const int inkBefore = darkPixels(m_x.capture(), fields);
        QVERIFY(m_x.typeText(kAccountUser));
        QVERIFY(m_x.tapKey(kSecretsTabKey));
        QVERIFY(m_x.typeText(kAccountPassword));
        const bool typedShows = QTest::qWaitFor(
            [&] { return darkPixels(m_x.capture(), fields) >= inkBefore + 100; }, kSecretsWait);
        m_x.saveShot(QStringLiteral("real_secrets_sign_in_typed.png"));
        QVERIFY2(typedShows, "the typed name and password do not show");
        m_x.click(QPoint(login.center().x(), login.bottom() - 12));
        const bool asked = QTest::qWaitFor(
            [&] { return !m_server->requestsTo("/api/login").isEmpty(); }, kSecretsWait);
        m_x.saveShot(QStringLiteral("real_secrets_sign_in_sent.png"));
        QVERIFY2(asked, qPrintable(program.outputTail(60)));
        const QJsonObject sent =
            QJsonDocument::fromJson(m_server->requestsTo("/api/login").first().body).object();
        QCOMPARE(sent.value("password").toString(), kAccountPassword);

        // The code dialog, its code field focused.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const AccentBelowBand accent = accentBelowBand(m_x.capture(), frame);
                         return accent.area.width() >= 150 && accent.area.height() <= 60 &&
                                accent.share < 0.25;
                     },
                     kSecretsWait),
                 "no code dialog with its code field focused");
        QVERIFY(m_x.typeText(kAccountCode));
        QVERIFY2(
            QTest::qWaitFor([&] { return m_server->issuedTokens().size() == 1; }, kSecretsWait),
            qPrintable(program.outputTail(60)));
        const QString token = m_server->issuedTokens().first();
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         QFile options(m_home.path(QStringLiteral("data/options.json")));
                         return options.open(QIODevice::ReadOnly) &&
                                options.readAll().contains(token.toUtf8());
                     },
                     kSecretsWait),
                 qPrintable(program.outputTail(60)));
        // The note dialog the user asked for follows: its OK button, small and filled.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const AccentBelowBand accent = accentBelowBand(m_x.capture(), frame);
                         return accent.share > 0.6 && accent.area.width() >= 30 &&
                                accent.area.width() < 150;
                     },
                     kSecretsWait),
                 "no note dialog after the sign-in");
    }
};

LV_TEST_MAIN(TestRealSecrets)
#include "tst_real_secrets.moc"
