// The sign-in dialog as a user reaches it, with the real program on a virtual X server and real
// X events: a session's toolbar, its control menu's Note entry (shown while accounts are
// enabled) opens the sign-in dialog over the session when nobody is signed in. The user signs in
// with the keyboard alone against the loopback account server: the name, Tab, the password, Tab
// to the Login button and Enter, then the code the server sent by e-mail; the core keeps the
// token and the note dialog follows. The menu, the dialogs and the typed fields are captured
// (LV_SCREENSHOT_DIR). Nothing typed reaches the peer, and neither the program's output (every
// debug line of its own on) nor the stand-in core's call record and input file holds the
// password, the code or the token. A sign-in dialog still open when its session window closes
// goes with it: the next session taken into that window shows its picture, and clicks reach it.

#include "support/account_test_server.h"
#include "support/real_program.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTest>

using namespace lvtest;

namespace {

constexpr int kSignInStartWait = 90000;
constexpr int kSignInWait = 30000;
const QString kSignInPeer = QStringLiteral("700100700");
const QColor kSignInPicture(0x1d, 0x4e, 0x6e);
constexpr int kSignInTabBar = 30;
constexpr int kSignInBand = 90;
// The Note entry's place in the control menu of a Linux peer with the keyboard granted: after
// OS Password, Send clipboard keystrokes, Transfer file, View camera, Terminal, TCP tunneling.
constexpr int kNoteEntry = 6;
constexpr quint32 kSignInTabKey = 0xff09;
constexpr quint32 kSignInReturnKey = 0xff0d;
const QString kSignInUser = QStringLiteral("rita");
const QString kSignInPassword = QStringLiteral("pw-rita-7731");
const QString kSignInCode = QStringLiteral("k4m9q2");

// The accent-coloured area of a window below its toolbar, and the share of it in that colour: a
// focused field's frame is a thin outline of it, a button filled with it (a focused button
// less, for its focus mark).
struct SignInAccent
{
    QRect area;
    double share = 0;
};

SignInAccent accentBelowToolbar(const QImage &shot, const QRect &window)
{
    SignInAccent out;
    out.area = areaOfColour(shot, window.adjusted(0, kSignInBand, 0, 0), kAccentColour, 4);
    if (!out.area.isEmpty())
        out.share = double(pixelsOfColour(shot, out.area, kAccentColour, 4)) /
                    (out.area.width() * out.area.height());
    return out;
}

// The dark pixels of an area: text, and the dots of a hidden password.
int signInInk(const QImage &shot, const QRect &area)
{
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            ink += c.red() < 110 && c.green() < 110 && c.blue() < 110 ? 1 : 0;
        }
    return ink;
}

// Whether the core saw a press of the left button in the session.
bool signInPressReached(const QList<QJsonObject> &log, const QString &session)
{
    for (const QJsonObject &line : log) {
        if (line.value(QLatin1String("session")).toString() == session &&
            line.value(QLatin1String("kind")).toString() == QLatin1String("mouse") &&
            line.value(QLatin1String("msg")).toObject().value(QLatin1String("type")).toString() ==
                QLatin1String("down"))
            return true;
    }
    return false;
}

} // namespace

class TestRealSignIn : public QObject
{
    Q_OBJECT

    VirtualX m_x;
    ProgramHome m_home;
    std::unique_ptr<AccountTestServer> m_server;

    VirtualX::Window sessionWindow(const ProgramRun &program) const
    {
        return windowShowingPeer(m_x, program, kSignInPeer);
    }

    // Waits for the session window and its toolbar's accent buttons; frame is the window's, read
    // again while the window settles.
    void waitForToolbar(const ProgramRun &program, QRect &frame, QRect &buttons)
    {
        VirtualX::Window window;
        QVERIFY2(QTest::qWaitFor([&] { return (window = sessionWindow(program)).id != 0; },
                                 kSignInStartWait),
                 qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        frame = window.geometry;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         if (const VirtualX::Window now = sessionWindow(program); now.id != 0)
                             frame = now.geometry;
                         const QRect band(frame.left(), frame.top() + kSignInTabBar, frame.width(),
                                          kSignInBand);
                         buttons = areaOfColour(m_x.capture(), band, kAccentColour, 4);
                         return buttons.width() >= 60 && buttons.height() >= 28;
                     },
                     kSignInWait),
                 "no toolbar at the top of the session");
    }

    // Opens the control menu and clicks its Note entry; nobody is signed in, so the sign-in
    // dialog shows: its Login button is the one accent-filled area in the window. Answers where
    // that button is.
    QRect openSignInFromNote(const QRect &frame, const QRect &buttons)
    {
        const QImage before = m_x.capture();
        m_x.click(QPoint(buttons.left() + 16, buttons.center().y()));
        const QRect below(buttons.left() - 20, buttons.bottom() + 2, 420, 500);
        QRect menu;
        QList<QPair<int, int>> rows;
        if (!QTest::qWaitFor(
                [&] {
                    const QImage now = m_x.capture();
                    menu = changedArea(before, now, below & frame);
                    rows = textRows(now, menu);
                    return rows.size() > kNoteEntry;
                },
                kSignInWait)) {
            QTest::qFail(qPrintable(QStringLiteral("menu rows: %1").arg(rows.size())), __FILE__,
                         __LINE__);
            return {};
        }
        m_x.saveShot(QStringLiteral("real_sign_in_menu.png"));
        const int noteY = (rows[kNoteEntry].first + rows[kNoteEntry].second) / 2;
        m_x.click(QPoint(menu.left() + 40, noteY));
        QRect login;
        if (!QTest::qWaitFor(
                [&] {
                    login = areaOfColour(m_x.capture(), frame, kAccentColour, 4);
                    return isLoginButton(login, frame);
                },
                kSignInWait)) {
            QTest::qFail("no sign-in dialog", __FILE__, __LINE__);
            return {};
        }
        return login;
    }

    static bool isLoginButton(const QRect &accent, const QRect &frame)
    {
        return accent.width() >= 180 && accent.height() >= 30 &&
               accent.top() > frame.top() + kSignInBand;
    }

    // A later start with these arguments, handed to the running program in home.
    void startLater(const ProgramHome &home, const QStringList &arguments)
    {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(home.linkSocket()), kSignInWait);
        ProgramRun later(home, m_x.display(), QStringLiteral("later"));
        const QString error = later.start(arguments);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(later.waitForExit(kSignInWait), qPrintable(later.outputTail(40)));
        QCOMPARE(later.ending(), QStringLiteral("exit code 0"));
    }

    // The peer, and the account server that enables accounts (and with them the Note entry).
    QByteArray scenario() const
    {
        return q("{'api_server': '") + m_server->baseUrl().toUtf8() +
               q("', 'frames': "
                 "{'quality_interval_ms': 0}, 'peers': {'") +
               kSignInPeer.toUtf8() +
               q("': {'platform': 'Linux', 'version': '1.3.0', 'displays': [{'width': 1024, "
                 "'height': 576}]}}}");
    }

private slots:
    void initTestCase()
    {
        const QString error = m_x.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(m_home.isValid());
        m_server = std::make_unique<AccountTestServer>();
        m_server->addAccount(kSignInUser,
                             {kSignInPassword,
                              QJsonObject{{"name", kSignInUser}, {"email", "rita@example.com"}},
                              AccountTestServer::SecondStep::emailCode, kSignInCode});
        // Every debug line of the program's own, for the search for secrets.
        m_home.setEnvironment(QStringLiteral("QT_LOGGING_RULES"),
                              QStringLiteral("lumivane.*.debug=true"));
        QVERIFY(m_home.setScenario(scenario()));
    }

    void noteEntrySignsInWithTheKeyboard()
    {
        ProgramRun program(m_home, m_x.display(), QStringLiteral("program"));
        const QString error = program.start({QStringLiteral("--connect"), kSignInPeer});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QRect frame;
        QRect buttons;
        waitForToolbar(program, frame, buttons);
        if (QTest::currentTestFailed())
            return;

        // The control menu's Note entry, and the sign-in dialog.
        const QRect login = openSignInFromNote(frame, buttons);
        if (QTest::currentTestFailed())
            return;
        m_x.saveShot(QStringLiteral("real_sign_in_dialog.png"));
        // Nobody signed in: the server was not asked to sign anybody in.
        QVERIFY(m_server->requestsTo("/api/login").isEmpty());
        // The dialog asked the server for its identity providers.
        QVERIFY2(
            QTest::qWaitFor([&] { return !m_server->requestsTo("/api/login-options").isEmpty(); },
                            kSignInWait),
            qPrintable(program.outputTail(80)));

        // The keys go to the dialog's fields: the name field has them first, Tab moves on.
        const int inkBefore = signInInk(m_x.capture(), login);
        QVERIFY(m_x.typeText(kSignInUser));
        QVERIFY(m_x.tapKey(kSignInTabKey));
        QVERIFY(m_x.typeText(kSignInPassword));
        // Both fields show what was typed, and the focus frame has gone down to the password.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QImage now = m_x.capture();
                         return signInInk(now, login) >= inkBefore + 100 &&
                                accentBelowToolbar(now, frame).area.top() > login.top() + 20;
                     },
                     kSignInWait),
                 "the typed name and password do not show");
        m_x.saveShot(QStringLiteral("real_sign_in_typed.png"));
        // After Tab, Enter belongs to the focused control: Tab to the Login button, Enter.
        QVERIFY(m_x.tapKey(kSignInTabKey));
        QVERIFY(m_x.tapKey(kSignInReturnKey));
        QVERIFY2(QTest::qWaitFor([&] { return !m_server->requestsTo("/api/login").isEmpty(); },
                                 kSignInWait),
                 qPrintable(program.outputTail(80)));
        const QJsonObject sent =
            QJsonDocument::fromJson(m_server->requestsTo("/api/login").first().body).object();
        QCOMPARE(sent.value("username").toString(), kSignInUser);
        QCOMPARE(sent.value("password").toString(), kSignInPassword);

        // The code dialog comes over the sign-in dialog (whose Login button the mask darkens)
        // with its code field focused: the one accent left is that field's frame.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const SignInAccent accent = accentBelowToolbar(m_x.capture(), frame);
                         return accent.area.width() >= 150 && accent.area.height() <= 60 &&
                                accent.share < 0.25;
                     },
                     kSignInWait),
                 "no code dialog with its code field focused");
        m_x.saveShot(QStringLiteral("real_sign_in_code_dialog.png"));
        // The code field has the keys; the sixth character verifies the code.
        QVERIFY(m_x.typeText(kSignInCode));
        QVERIFY2(QTest::qWaitFor([&] { return m_server->issuedTokens().size() == 1; }, kSignInWait),
                 qPrintable(program.outputTail(80)));
        const QString token = m_server->issuedTokens().first();
        const QJsonObject verified =
            QJsonDocument::fromJson(m_server->requestsTo("/api/login").last().body).object();
        QCOMPARE(verified.value("type").toString(), QStringLiteral("email_code"));
        QCOMPARE(verified.value("verificationCode").toString(), kSignInCode);

        // Signed in: the core keeps the token, and the note dialog the user asked for follows.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         QFile options(m_home.path(QStringLiteral("data/options.json")));
                         return options.open(QIODevice::ReadOnly) &&
                                options.readAll().contains(token.toUtf8());
                     },
                     kSignInWait),
                 qPrintable(program.outputTail(80)));
        // The note dialog's OK button: small, and filled with the accent.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const SignInAccent accent = accentBelowToolbar(m_x.capture(), frame);
                         return accent.share > 0.6 && accent.area.width() >= 30 &&
                                accent.area.width() < 150;
                     },
                     kSignInWait),
                 "no note dialog after the sign-in");
        m_x.saveShot(QStringLiteral("real_sign_in_note.png"));

        // Nothing typed went to the peer.
        const QList<QJsonObject> input = m_home.inputLog();
        for (const QJsonObject &entry : input) {
            const QString kind = entry.value("kind").toString();
            QVERIFY2(kind != QLatin1String("vellum_key") && kind != QLatin1String("key") &&
                         kind != QLatin1String("raw_key") && kind != QLatin1String("text"),
                     qPrintable(QJsonDocument(entry).toJson(QJsonDocument::Compact)));
        }

        // Nothing logged holds a secret: the program's whole output, the core's call record
        // and its input file.
        const QString callFile = m_home.path(QStringLiteral("calls.json"));
        QVERIFY(m_home.control(QJsonObject{{QLatin1String("hook"), QLatin1String("write_calls")},
                                           {QLatin1String("file"), callFile}}));
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(callFile); }, kSignInWait));
        QFile calls(callFile);
        QVERIFY(calls.open(QIODevice::ReadOnly));
        const QByteArray callRecord = calls.readAll();
        // The record is the core's: it holds the sign-in requests, only without their secrets.
        QVERIFY(callRecord.contains("main_http_request") && callRecord.contains("/api/login"));
        QFile inputFile(m_home.inputFile());
        const QByteArray logged =
            program.outputTail(1 << 30).toUtf8() + callRecord +
            (inputFile.open(QIODevice::ReadOnly) ? inputFile.readAll() : QByteArray());
        QVERIFY2(logged.contains("lumivane."), "the program wrote no debug lines");
        for (const QString &secret : {kSignInPassword, kSignInCode, token})
            QVERIFY2(!logged.contains(secret.toUtf8()), qPrintable(secret));
    }

    // The sign-in dialog of a session window beside the main window, still open when the user
    // closes the window: the window hides, and the next session taken into it shows its picture
    // with no sign-in dialog (nor its mask) over it; a click in the picture reaches the peer.
    void signInDialogGoesWithItsWindow()
    {
        // A home of its own: the test before signed in in the shared one.
        ProgramHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario(scenario()));
        ProgramRun program(home, m_x.display(), QStringLiteral("program"));
        const QString error = program.start({});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(waitForFirstWindow(m_x, program, kSignInStartWait).id,
                 qPrintable(program.outputTail(60)));
        startLater(home, {QStringLiteral("--connect"), kSignInPeer});
        if (QTest::currentTestFailed())
            return;
        QRect frame;
        QRect buttons;
        waitForToolbar(program, frame, buttons);
        if (QTest::currentTestFailed())
            return;
        const VirtualX::Window window = sessionWindow(program);
        QVERIFY(window.id != 0);
        openSignInFromNote(frame, buttons);
        if (QTest::currentTestFailed())
            return;
        m_x.saveShot(QStringLiteral("real_sign_in_left_open.png"));

        // Closed as a window manager closes it: one tab, so the window goes without asking.
        QVERIFY(m_x.closeWindow(window.id));
        QTRY_VERIFY_WITH_TIMEOUT(sessionWindow(program).id == 0, kSignInWait);

        startLater(home, {QStringLiteral("--connect"), kSignInPeer});
        if (QTest::currentTestFailed())
            return;
        VirtualX::Window again;
        QTRY_VERIFY_WITH_TIMEOUT((again = sessionWindow(program)).id != 0, kSignInStartWait);
        QCOMPARE(again.id, window.id);
        const QString later = openedSessions(home.inputLog()).value(1);
        QVERIFY(!later.isEmpty());
        // The picture fills the window's middle, undarkened, and no Login button shows.
        const QRect middle(again.geometry.center() - QPoint(150, 100), QSize(300, 200));
        LV_VERIFY_CAPTURE(m_x,
                          pixelsOfColour(shot, middle, kSignInPicture, 4) >
                                  middle.width() * middle.height() / 2 &&
                              !isLoginButton(areaOfColour(shot, again.geometry, kAccentColour, 4),
                                             again.geometry),
                          kSignInWait);
        m_x.saveShot(QStringLiteral("real_sign_in_window_taken_again.png"));
        m_x.movePointer(again.geometry.center());
        m_x.click(again.geometry.center());
        QTRY_VERIFY_WITH_TIMEOUT(signInPressReached(home.inputLog(), later), kSignInWait);

        const QString ended = closeWindowsUntilExit(m_x, program, kSignInWait);
        QVERIFY2(ended.isEmpty(), qPrintable(ended + QLatin1Char('\n') + program.outputTail(60)));
    }
};

LV_TEST_MAIN(TestRealSignIn)
#include "tst_real_sign_in.moc"
