// The sign-in dialog as a user reaches it, with the real program on a virtual X server and real
// X events: a session's toolbar, its control menu's Note entry (shown while accounts are
// enabled) opens the sign-in dialog over the session when nobody is signed in. The menu and the
// dialog are captured (LV_SCREENSHOT_DIR).

#include "support/account_test_server.h"
#include "support/real_program.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QDir>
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

// The rows of a menu that hold text: runs of lines with dark pixels in the menu's left half.
QList<QPair<int, int>> textRows(const QImage &shot, const QRect &menu)
{
    QList<QPair<int, int>> rows;
    int start = -1;
    int last = -10;
    for (int y = menu.top(); y <= menu.bottom(); ++y) {
        bool ink = false;
        for (int x = menu.left() + 8; x < menu.center().x() && !ink; ++x) {
            const QColor c = shot.pixelColor(x, y);
            ink = c.red() < 110 && c.green() < 110 && c.blue() < 110;
        }
        if (!ink)
            continue;
        if (y - last > 4) {
            if (start >= 0)
                rows << qMakePair(start, last);
            start = y;
        }
        last = y;
    }
    if (start >= 0)
        rows << qMakePair(start, last);
    // A line of text is several pixels high; the thin marks around the menu are not.
    rows.removeIf([](const QPair<int, int> &row) { return row.second - row.first < 6; });
    return rows;
}

// The area of a capture that differs from an earlier one.
QRect changedArea(const QImage &before, const QImage &after, const QRect &within)
{
    QRect out;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                out |= QRect(x, y, 1, 1);
    return out;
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

private slots:
    void initTestCase()
    {
        const QString error = m_x.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(m_home.isValid());
        m_server = std::make_unique<AccountTestServer>();
        QVERIFY(m_home.setScenario(
            q("{'api_server': '") + m_server->baseUrl().toUtf8() +
            q("', 'frames': "
              "{'quality_interval_ms': 0}, 'peers': {'") +
            kSignInPeer.toUtf8() +
            q("': {'platform': 'Linux', 'version': '1.3.0', 'displays': [{'width': 1024, "
              "'height': 576}]}}}")));
    }

    void noteEntryOpensTheSignInDialog()
    {
        ProgramRun program(m_home, m_x.display(), QStringLiteral("program"));
        const QString error = program.start({QStringLiteral("--connect"), kSignInPeer});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        VirtualX::Window window;
        QVERIFY2(QTest::qWaitFor([&] { return (window = sessionWindow(program)).id != 0; },
                                 kSignInStartWait),
                 qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        QRect frame = window.geometry;
        QRect buttons;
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

        // The control menu, and its Note entry.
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
                         return rows.size() > kNoteEntry;
                     },
                     kSignInWait),
                 qPrintable(QStringLiteral("menu rows: %1").arg(rows.size())));
        m_x.saveShot(QStringLiteral("real_sign_in_menu.png"));
        const int noteY = (rows[kNoteEntry].first + rows[kNoteEntry].second) / 2;
        m_x.click(QPoint(menu.left() + 40, noteY));

        // The sign-in dialog: its Login button is the one accent-filled area in the window.
        QRect login;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         login = areaOfColour(m_x.capture(), frame, kAccentColour, 4);
                         return login.width() >= 180 && login.height() >= 30 &&
                                login.top() > frame.top() + kSignInBand;
                     },
                     kSignInWait),
                 "no sign-in dialog");
        m_x.saveShot(QStringLiteral("real_sign_in_dialog.png"));
        // Nobody signed in: the server was not asked to sign anybody in.
        QVERIFY(m_server->requestsTo("/api/login").isEmpty());
        // The dialog asked the server for its identity providers.
        QVERIFY2(
            QTest::qWaitFor([&] { return !m_server->requestsTo("/api/login-options").isEmpty(); },
                            kSignInWait),
            qPrintable(program.outputTail(80)));
    }
};

LV_TEST_MAIN(TestRealSignIn)
#include "tst_real_sign_in.moc"
