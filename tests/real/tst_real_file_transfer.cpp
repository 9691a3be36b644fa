// The file-transfer window as a user meets it, with the real program on a virtual X server and
// real X events: with the main window open, a second start asks for a file transfer with a peer,
// which the main window opens in a file-transfer window with both panes; a double click opens a
// folder on each side and Back / Parent directory come back; a folder selected on the local pane
// is sent with Send, one on the remote pane is received with Receive; both arrive whole on the
// other side and the transfer list shows the two jobs finished. The program then ends cleanly.
// A file selected before going to another folder through the path row is no longer selected, and
// Send and Delete act on nothing. A few hundred small files selected with "Select All" and sent
// arrive whole; meanwhile the transfer list shows their cards and the path row shows the folder
// once, and the window answers a click on its parent-directory button. Type-ahead under a search
// text finds only rows shown; a receive cancelled from its card leaves no part of its file, and
// the pane shows that at once. A tab closed in the background of a window of three tabs leaves
// the selected tab selected. A new window's first tab shows its label whole. A folder named "R&D"
// shows whole in the path row, and Alt+D does not open it.

#include "support/real_program.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace lvtest;

namespace {

constexpr int kFtStartWait = 90000;
constexpr int kFtWait = 30000;
const QString kFtPeer = QStringLiteral("700400500");
// Two more peers, in tabs beside kFtPeer's.
const QStringList kFtTabPeers{QStringLiteral("700400510"), QStringLiteral("700400520")};
// The page's fixed geometry: the window border (1) and the tab bar (28) above it; in each pane
// the toolbar (116: margins 6, title row 32, navigation and action rows 30, gaps 6), the column
// header (25) and rows of 30.
constexpr int kFtPageTop = 1 + 28;
constexpr int kFtNavCentre = 6 + 32 + 6 + 15;
constexpr int kFtActionCentre = 6 + 32 + 6 + 30 + 6 + 15;
constexpr int kFtListTop = 116 + 25;
constexpr int kFtRow = 30;
// The row icons: the folder's face and the sheet (assets folder.svg and file.svg).
const QColor kFolderColour(0xf2, 0xc8, 0x5b);
const QColor kSheetColour(0xe9, 0xed, 0xf2);

struct FtPanes
{
    QRect window;
    QRect local;
    QRect remote;
    QRect transfers;
};

// The three columns: 3, 3 and 2 parts of the page's width, a pixel apart.
FtPanes ftPanes(const QRect &window)
{
    const int left = window.left() + 1;
    const int width = window.width() - 2;
    const int pane = (width - 2) * 3 / 8;
    const int top = window.top() + kFtPageTop;
    const int height = window.bottom() - top;
    FtPanes p;
    p.window = window;
    p.local = QRect(left, top, pane, height);
    p.remote = QRect(left + pane + 1, top, pane, height);
    p.transfers = QRect(p.remote.right() + 2, top, window.right() - p.remote.right() - 2, height);
    return p;
}

QPoint rowCentre(const QRect &pane, int row)
{
    return QPoint(pane.left() + 60, pane.top() + kFtListTop + row * kFtRow + kFtRow / 2);
}

// What the rows of a pane show, by their icons: D a folder, F a file, . nothing.
QString rowKinds(const QImage &shot, const QRect &pane, int rows = 8)
{
    QString out;
    for (int i = 0; i < rows; ++i) {
        const QRect icon(pane.left() + 4, pane.top() + kFtListTop + i * kFtRow + 4, 24, 22);
        if (pixelsOfColour(shot, icon, kFolderColour, 10) > 20)
            out += 'D';
        else if (pixelsOfColour(shot, icon, kSheetColour, 10) > 10)
            out += 'F';
        else
            out += '.';
    }
    return out;
}

// The cards of the transfer list: runs of the card colour down the column's middle.
int ftCardCount(const QImage &shot, const QRect &column)
{
    const QColor card(0xe8, 0xe2, 0xd4);
    const int x = column.left() + 12;
    int cards = 0;
    int run = 0;
    for (int y = column.top(); y <= column.bottom(); ++y) {
        if (pixelsOfColour(shot, QRect(x, y, 1, 1), card, 3) == 1) {
            ++run;
        } else {
            if (run >= 40)
                ++cards;
            run = 0;
        }
    }
    return cards + (run >= 40 ? 1 : 0);
}

bool writeFtFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray ftContent(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The empty transfer list: its one card fills the column, top to bottom.
bool ftShowsNoJobs(const QImage &shot, const QRect &column)
{
    const QColor card(0xe8, 0xe2, 0xd4);
    const QRect line(column.left() + 12, column.top(), 1, column.height());
    return pixelsOfColour(shot, line, card, 3) > column.height() * 8 / 10;
}

// The local pane's path row, between the parent-directory and search buttons.
QRect ftPathRow(const QRect &pane)
{
    return QRect(pane.left() + 4 + 2 * 32, pane.top() + kFtNavCentre - 15,
                 pane.width() - 8 - 4 * 32, 30);
}

// The rightmost column of the path row's crumbs that holds text or a separator (anything off the
// row's background, which its empty right end shows), left of the row's drop-down button; -1 for
// none.
int crumbsTextEnd(const QImage &shot, const QRect &pathRow)
{
    const QRect crumbs = pathRow.adjusted(0, 4, -40, -4);
    const QColor background = shot.pixelColor(crumbs.right(), crumbs.center().y());
    for (int x = crumbs.right(); x >= crumbs.left(); --x) {
        for (int y = crumbs.top(); y <= crumbs.bottom(); ++y) {
            const QColor c = shot.pixelColor(x, y);
            if (qAbs(c.red() - background.red()) + qAbs(c.green() - background.green()) +
                    qAbs(c.blue() - background.blue()) >
                90)
                return x;
        }
    }
    return -1;
}

} // namespace

class TestRealFileTransfer : public QObject
{
    Q_OBJECT

    VirtualX m_x;
    ProgramHome m_home;
    QByteArray m_oldHome;
    QString m_local;
    QString m_peerHome;

    void doubleClick(QPoint at) { m_x.doubleClick(at); }

    // Starts the program and has it open a file-transfer window with the peer, as a second
    // start asks for one.
    VirtualX::Window openFtWindow(ProgramRun &program)
    {
        QString error = program.start({});
        if (!error.isEmpty())
            qWarning("%s", qPrintable(error));
        if (!waitForFirstWindow(m_x, program, kFtStartWait).id)
            return {};
        ProgramRun second(m_home, m_x.display(), QStringLiteral("second"));
        error = second.start({QStringLiteral("--file-transfer"), kFtPeer});
        if (!error.isEmpty() || !second.waitForExit(kFtStartWait))
            return {};
        VirtualX::Window window;
        if (!QTest::qWaitFor([&] { return (window = windowShowingPeer(m_x, program, kFtPeer)).id; },
                             kFtWait))
            return {};
        return window;
    }

private slots:
    void initTestCase()
    {
        const QString error = m_x.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(m_home.isValid());
        m_local = m_home.path(QStringLiteral("local-home"));
        m_peerHome = m_home.path(QStringLiteral("peer-files")) + QStringLiteral("/home/user");
        QVERIFY(QDir().mkpath(m_local + "/outbox/deep"));
        QVERIFY(writeFtFile(m_local + "/outbox/a.txt", "first file\n"));
        QVERIFY(writeFtFile(m_local + "/outbox/b.txt", "second file\n"));
        QVERIFY(writeFtFile(m_local + "/outbox/deep/c.txt", "deep file\n"));
        QVERIFY(writeFtFile(m_local + "/zeta.txt", "zeta\n"));
        // The program's home folder is where the local pane starts.
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", m_local.toUtf8());
        QVERIFY(m_home.setScenario(q("{'frames': {'quality_interval_ms': 0}, 'peers': {'" +
                                     kFtPeer.toUtf8() + "': {'platform': 'Linux', 'files_root': '" +
                                     m_home.path(QStringLiteral("peer-files")).toUtf8() + "'}}}")));
    }
    void cleanupTestCase() { qputenv("HOME", m_oldHome); }

    void browseAndSendBothWays()
    {
        ProgramRun program(m_home, m_x.display(), QStringLiteral("program"));
        QString error = program.start({});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const VirtualX::Window mainWindow = waitForFirstWindow(m_x, program, kFtStartWait);
        QVERIFY2(mainWindow.id, qPrintable(describeWindows(m_x.windowsOf(program.pid()))));

        qInfo("[file transfer road] main window shown");
        m_x.saveShot(QStringLiteral("real_file_transfer_main.png"));
        // A second start asks for a file transfer with the peer: the running main window takes
        // the request and opens the session, and the second start ends.
        ProgramRun second(m_home, m_x.display(), QStringLiteral("second"));
        error = second.start({QStringLiteral("--file-transfer"), kFtPeer});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(second.waitForExit(kFtStartWait));
        qInfo("[file transfer road] asked for the session");
        // A file-transfer session with the peer, in a window of its own.
        QVERIFY2(QTest::qWaitFor(
                     [&] { return !openedSession(m_home.inputLog(), kFtPeer).isEmpty(); }, kFtWait),
                 "the core was not asked for a session with the peer");
        VirtualX::Window window;
        QVERIFY2(
            QTest::qWaitFor([&] { return (window = windowShowingPeer(m_x, program, kFtPeer)).id; },
                            kFtWait),
            qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        FtPanes panes = ftPanes(window.geometry);
        LV_COMPARE_CAPTURE(m_x, rowKinds(shot, panes.remote), QString("DDDDF..."), kFtWait);
        LV_COMPARE_CAPTURE(m_x, rowKinds(shot, panes.local), QString("DF......"), kFtWait);
        m_x.saveShot(QStringLiteral("real_file_transfer_open.png"));

        qInfo("[file transfer road] window listed");
        // Into the peer's "Documents" (a folder and a file) and Back.
        doubleClick(rowCentre(panes.remote, 0));
        LV_COMPARE_CAPTURE(m_x, rowKinds(shot, panes.remote), QString("DF......"), kFtWait);
        m_x.click(QPoint(panes.remote.left() + 4 + 15, panes.remote.top() + kFtNavCentre));
        LV_COMPARE_CAPTURE(m_x, rowKinds(shot, panes.remote), QString("DDDDF..."), kFtWait);
        qInfo("[file transfer road] remote browsed");
        // Into the local "outbox" and up again.
        doubleClick(rowCentre(panes.local, 0));
        LV_COMPARE_CAPTURE(m_x, rowKinds(shot, panes.local), QString("DFF....."), kFtWait);
        m_x.click(QPoint(panes.local.left() + 4 + 30 + 2 + 15, panes.local.top() + kFtNavCentre));
        LV_COMPARE_CAPTURE(m_x, rowKinds(shot, panes.local), QString("DF......"), kFtWait);

        qInfo("[file transfer road] local browsed");
        // The peer's "Projects" selected and received; then the local "outbox" selected and sent
        // (it stays the first row whatever came in).
        m_x.click(rowCentre(panes.remote, 3));
        LV_VERIFY_CAPTURE(m_x,
                          pixelsOfColour(shot, QRect(rowCentre(panes.remote, 3), QSize(80, 4)),
                                         kAccentColour, 4) > 100,
                          kFtWait);
        m_x.click(QPoint(panes.remote.left() + 4 + 25, panes.remote.top() + kFtActionCentre));
        QTRY_COMPARE_WITH_TIMEOUT(ftContent(m_local + "/Projects/readme.md"),
                                  QByteArray("# Projects\n"), kFtWait);
        m_x.click(rowCentre(panes.local, 0));
        LV_VERIFY_CAPTURE(m_x,
                          pixelsOfColour(shot, QRect(rowCentre(panes.local, 0), QSize(80, 4)),
                                         kAccentColour, 4) > 100,
                          kFtWait);
        m_x.click(QPoint(panes.local.right() - 4 - 25, panes.local.top() + kFtActionCentre));

        QTRY_COMPARE_WITH_TIMEOUT(ftContent(m_peerHome + "/outbox/deep/c.txt"),
                                  QByteArray("deep file\n"), kFtWait);
        QCOMPARE(ftContent(m_peerHome + "/outbox/a.txt"), QByteArray("first file\n"));
        QCOMPARE(ftContent(m_peerHome + "/outbox/b.txt"), QByteArray("second file\n"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(m_local + "/Projects/empty-sub").isDir(), kFtWait);
        // Both jobs in the transfer list, finished (no bar left), and both panes list what came.
        LV_COMPARE_CAPTURE(m_x, ftCardCount(shot, panes.transfers), 2, kFtWait);
        LV_COMPARE_CAPTURE(m_x, rowKinds(shot, panes.local), QString("DDF....."), kFtWait);
        LV_COMPARE_CAPTURE(m_x, rowKinds(shot, panes.remote), QString("DDDDDF.."), kFtWait);
        m_x.saveShot(QStringLiteral("real_file_transfer_done.png"));

        // The user chooses the dark theme: the window, both panes and the transfer list follow.
        QVERIFY(m_home.control(QJsonObject{{QLatin1String("hook"), QLatin1String("change_theme")},
                                           {QLatin1String("dark"), QLatin1String("dark")}}));
        LV_VERIFY_CAPTURE(m_x,
                          darkShare(shot, panes.local) > 0.5 &&
                              darkShare(shot, panes.remote) > 0.5 &&
                              darkShare(shot, panes.transfers) > 0.5,
                          kFtWait);
        m_x.saveShot(QStringLiteral("real_file_transfer_dark.png"));

        error = closeWindowsUntilExit(m_x, program, kFtWait);
        QVERIFY2(error.isEmpty(), qPrintable(error + QLatin1Char('\n') + program.outputTail(120)));
    }

    // The user selects a file, then goes to another folder through the path row: nothing shows
    // selected there, and Send and Delete act on nothing (no job, no question); the file stays.
    void pathRowClearsTheSelection()
    {
        ProgramRun program(m_home, m_x.display(), QStringLiteral("program"));
        const VirtualX::Window window = openFtWindow(program);
        QVERIFY2(window.id, qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        const FtPanes panes = ftPanes(window.geometry);
        // The window starts in the theme chosen last (dark, by the test before); the user goes
        // back to light, and the window follows.
        LV_VERIFY_CAPTURE(m_x,
                          darkShare(shot, panes.local) > 0.5 && darkShare(shot, panes.remote) > 0.5,
                          kFtWait);
        QVERIFY(m_home.control(QJsonObject{{QLatin1String("hook"), QLatin1String("change_theme")},
                                           {QLatin1String("dark"), QLatin1String("light")}}));
        LV_VERIFY_CAPTURE(m_x,
                          darkShare(shot, panes.local) < 0.3 && darkShare(shot, panes.remote) < 0.3,
                          kFtWait);
        // The local home: outbox, Projects (received by the test before) and zeta.txt.
        LV_COMPARE_CAPTURE(m_x, rowKinds(shot, panes.local), QString("DDF....."), kFtWait);
        LV_VERIFY_CAPTURE(m_x, rowKinds(shot, panes.remote).startsWith("DDDD"), kFtWait);
        m_x.click(rowCentre(panes.local, 2));
        LV_VERIFY_CAPTURE(m_x,
                          pixelsOfColour(shot, QRect(rowCentre(panes.local, 2), QSize(80, 4)),
                                         kAccentColour, 4) > 100,
                          kFtWait);
        // The path row, clicked beside its crumbs, opens its field with the path; "/outbox" and
        // Enter go there.
        const QRect pathRow = ftPathRow(panes.local);
        const QImage crumbsShown = m_x.capture().copy(pathRow);
        m_x.click(QPoint(pathRow.right() - 37, pathRow.center().y()));
        LV_VERIFY_CAPTURE(m_x, shot.copy(pathRow) != crumbsShown, kFtWait);
        m_x.saveShot(QStringLiteral("real_file_transfer_path_field.png"));
        QVERIFY(m_x.typeText(QStringLiteral("/outbox")));
        QVERIFY(m_x.tapKey(0xff0d));
        LV_COMPARE_CAPTURE(m_x, rowKinds(shot, panes.local), QString("DFF....."), kFtWait);
        const QRect rows(panes.local.left(), panes.local.top() + kFtListTop, panes.local.width(),
                         8 * kFtRow);
        LV_VERIFY_CAPTURE(m_x, pixelsOfColour(shot, rows, kAccentColour, 4) == 0, kFtWait);
        m_x.saveShot(QStringLiteral("real_file_transfer_other_folder.png"));
        // Send and Delete: neither has anything to act on.
        m_x.click(QPoint(panes.local.right() - 4 - 25, panes.local.top() + kFtActionCentre));
        m_x.click(
            QPoint(panes.local.left() + 4 + 2 * 32 + 15, panes.local.top() + kFtActionCentre));
        // Up again: the click reaches the pane (no question covers it) and comes after both.
        m_x.click(QPoint(panes.local.left() + 4 + 30 + 2 + 15, panes.local.top() + kFtNavCentre));
        LV_COMPARE_CAPTURE(m_x, rowKinds(shot, panes.local), QString("DDF....."), kFtWait);
        const QImage shot = m_x.capture();
        QVERIFY(ftShowsNoJobs(shot, panes.transfers));
        QVERIFY(QFileInfo::exists(m_local + "/zeta.txt"));
        QVERIFY(!QFileInfo::exists(m_peerHome + "/zeta.txt"));

        const QString error = closeWindowsUntilExit(m_x, program, kFtWait);
        QVERIFY2(error.isEmpty(), qPrintable(error + QLatin1Char('\n') + program.outputTail(120)));
    }

    // A few hundred small files, selected with "Select All" and sent: each becomes a job with its
    // card in the transfer list; while they go, the path row shows the folder once and the window
    // answers a click; all arrive whole.
    void sendManySmallFiles()
    {
        constexpr int kFiles = 240;
        QVERIFY(QDir().mkpath(m_local + "/many"));
        for (int i = 0; i < kFiles; ++i)
            QVERIFY(writeFtFile(m_local + QString("/many/f%1.txt").arg(i, 3, 10, QChar('0')),
                                QByteArray::number(i) + '\n'));
        ProgramRun program(m_home, m_x.display(), QStringLiteral("program"));
        const VirtualX::Window window = openFtWindow(program);
        QVERIFY2(window.id, qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        const FtPanes panes = ftPanes(window.geometry);
        // many, outbox, Projects, zeta.txt; into "many". The peer's home is listed: the files
        // go there.
        LV_COMPARE_CAPTURE(m_x, rowKinds(shot, panes.local), QString("DDDF...."), kFtWait);
        LV_VERIFY_CAPTURE(m_x, rowKinds(shot, panes.remote).startsWith("DDDD"), kFtWait);
        // The path row of the home folder as a quiet window shows it (two captures alike).
        const QRect pathRow = ftPathRow(panes.local);
        QImage homePathRow;
        const auto settled = [&](const QImage &shot) {
            const QImage now = shot.copy(pathRow);
            const bool same = now == homePathRow;
            homePathRow = now;
            return same;
        };
        LV_VERIFY_CAPTURE(m_x, settled(shot), kFtWait);
        doubleClick(rowCentre(panes.local, 0));
        LV_COMPARE_CAPTURE(m_x, rowKinds(shot, panes.local), QString("FFFFFFFF"), kFtWait);
        const QImage before = m_x.capture();
        // "More", then its second entry, "Select All".
        const QPoint more(panes.local.left() + 4 + 3 * 32 + 15,
                          panes.local.top() + kFtActionCentre);
        m_x.click(more);
        // The menu opens below the button; the area leaves out the button itself, whose hover
        // and pressed looks change first, and the menu counts as open once two captures agree.
        const QRect menuArea(more + QPoint(10, 18), QSize(60, 36));
        QImage lastMenu;
        const auto menuOpen = [&](const QImage &shot) {
            const QImage now = shot.copy(menuArea);
            const bool open = now != before.copy(menuArea) && now == lastMenu;
            lastMenu = now;
            return open;
        };
        LV_VERIFY_CAPTURE(m_x, menuOpen(shot), kFtWait);
        m_x.click(more + QPoint(40, 8 + 20 + 10));
        LV_VERIFY_CAPTURE(m_x,
                          pixelsOfColour(shot, QRect(rowCentre(panes.local, 7), QSize(80, 4)),
                                         kAccentColour, 4) > 100,
                          kFtWait);
        m_x.click(QPoint(panes.local.right() - 4 - 25, panes.local.top() + kFtActionCentre));
        // The cards fill the transfer list while the files go, and the window answers: the
        // parent-directory button takes the pane up.
        LV_VERIFY_CAPTURE(m_x, ftCardCount(shot, panes.transfers) >= 4, kFtWait);
        m_x.saveShot(QStringLiteral("real_file_transfer_many_cards.png"));
        m_x.click(QPoint(panes.local.left() + 4 + 30 + 2 + 15, panes.local.top() + kFtNavCentre));
        LV_COMPARE_CAPTURE(m_x, rowKinds(shot, panes.local), QString("DDDF...."), kFtWait);
        // Back in the home folder while the files go: its path row as it was, painted once.
        LV_VERIFY_CAPTURE(m_x, shot.copy(pathRow) == homePathRow, kFtWait);
        m_x.saveShot(QStringLiteral("real_file_transfer_many_path_row.png"));
        for (int i = 0; i < kFiles; i += 37)
            QTRY_COMPARE_WITH_TIMEOUT(
                ftContent(m_peerHome + QString("/f%1.txt").arg(i, 3, 10, QChar('0'))),
                QByteArray::number(i) + '\n', kFtWait);
        QTRY_COMPARE_WITH_TIMEOUT(ftContent(m_peerHome + QString("/f%1.txt").arg(kFiles - 1)),
                                  QByteArray::number(kFiles - 1) + '\n', kFtWait);
        LV_VERIFY_CAPTURE(m_x, shot.copy(pathRow) == homePathRow, kFtWait);
        m_x.saveShot(QStringLiteral("real_file_transfer_many_done.png"));

        const QString error = closeWindowsUntilExit(m_x, program, kFtWait);
        QVERIFY2(error.isEmpty(), qPrintable(error + QLatin1Char('\n') + program.outputTail(120)));
    }

    // Type-ahead under a search text: "g2" shows g200…g299; "g25" selects g250 and shows its
    // row; "g15" (hidden by the search) selects nothing, so Send and Delete act on nothing.
    void typeAheadWithASearch()
    {
        QVERIFY(QDir().mkpath(m_local + "/g-files"));
        for (int i = 0; i < 400; ++i)
            QVERIFY(writeFtFile(m_local + QString("/g-files/g%1.txt").arg(i, 3, 10, QChar('0')),
                                "g\n"));
        ProgramRun program(m_home, m_x.display(), QStringLiteral("program"));
        const VirtualX::Window window = openFtWindow(program);
        QVERIFY2(window.id, qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        const FtPanes panes = ftPanes(window.geometry);
        // g-files, many, outbox, Projects, zeta.txt; into "g-files".
        LV_COMPARE_CAPTURE(m_x, rowKinds(shot, panes.local), QString("DDDDF..."), kFtWait);
        LV_VERIFY_CAPTURE(m_x, rowKinds(shot, panes.remote).startsWith("DDDD"), kFtWait);
        doubleClick(rowCentre(panes.local, 0));
        LV_COMPARE_CAPTURE(m_x, rowKinds(shot, panes.local), QString("FFFFFFFF"), kFtWait);
        const QRect rows(panes.local.left(), panes.local.top() + kFtListTop, panes.local.width(),
                         8 * kFtRow);
        const auto rowSelected = [&](const QImage &shot, int row) {
            return pixelsOfColour(shot, QRect(rowCentre(panes.local, row), QSize(80, 4)),
                                  kAccentColour, 4) > 100;
        };
        // The search button, left of refresh; "g2" typed into its field.
        const QPoint search(panes.local.right() - 4 - 30 - 2 - 15,
                            panes.local.top() + kFtNavCentre);
        const QImage unfiltered = m_x.capture().copy(rows);
        // The search field opens in place of the path's crumbs; then "g2" is typed into it.
        const QRect pathRow = ftPathRow(panes.local);
        const QImage crumbsShown = m_x.capture().copy(pathRow);
        m_x.click(search);
        LV_VERIFY_CAPTURE(m_x, shot.copy(pathRow) != crumbsShown, kFtWait);
        QVERIFY(m_x.typeText(QStringLiteral("g2")));
        LV_VERIFY_CAPTURE(m_x, shot.copy(rows) != unfiltered, kFtWait);
        m_x.saveShot(QStringLiteral("real_file_transfer_search_g2.png"));
        // g203, then "g25" over the list: g250 selected, its row shown (the first one).
        m_x.click(rowCentre(panes.local, 3));
        LV_VERIFY_CAPTURE(m_x, rowSelected(shot, 3), kFtWait);
        QVERIFY(m_x.typeText(QStringLiteral("g25")));
        LV_VERIFY_CAPTURE(m_x, rowSelected(shot, 0) && !rowSelected(shot, 3), kFtWait);
        m_x.saveShot(QStringLiteral("real_file_transfer_typed_g25.png"));
        // The typed text is forgotten after a pause; then "g15", which the search hides.
        QElapsedTimer typed;
        typed.start();
        QTRY_VERIFY_WITH_TIMEOUT(typed.elapsed() > 2 * 1500, kFtWait);
        m_x.click(rowCentre(panes.local, 3));
        LV_VERIFY_CAPTURE(m_x, rowSelected(shot, 3), kFtWait);
        QVERIFY(m_x.typeText(QStringLiteral("g15")));
        LV_VERIFY_CAPTURE(m_x, pixelsOfColour(shot, rows, kAccentColour, 4) == 0, kFtWait);
        // Send and Delete: nothing to act on.
        m_x.click(QPoint(panes.local.right() - 4 - 25, panes.local.top() + kFtActionCentre));
        m_x.click(
            QPoint(panes.local.left() + 4 + 2 * 32 + 15, panes.local.top() + kFtActionCentre));
        // The search cleared and up again: the clicks reach the pane (no question covers it).
        m_x.click(search);
        m_x.click(QPoint(panes.local.left() + 4 + 30 + 2 + 15, panes.local.top() + kFtNavCentre));
        LV_COMPARE_CAPTURE(m_x, rowKinds(shot, panes.local), QString("DDDDF..."), kFtWait);
        QVERIFY(ftShowsNoJobs(m_x.capture(), panes.transfers));
        QVERIFY(QFileInfo::exists(m_local + "/g-files/g150.txt"));
        QVERIFY(!QFileInfo::exists(m_peerHome + "/g150.txt"));

        const QString error = closeWindowsUntilExit(m_x, program, kFtWait);
        QVERIFY2(error.isEmpty(), qPrintable(error + QLatin1Char('\n') + program.outputTail(120)));
    }

    // A receive cancelled from its card while it runs: the part received is not left under the
    // file's name, and the local pane shows that without being refreshed by hand.
    void cancelledReceiveLeavesNothing()
    {
        // The peer holds the job after its first chunk: it is running, part written, when the
        // user cancels.
        QVERIFY(m_home.setScenario(q("{'frames': {'quality_interval_ms': 0}, 'files': "
                                     "{'hold_after_bytes': 131072}, 'peers': {'" +
                                     kFtPeer.toUtf8() + "': {'platform': 'Linux', 'files_root': '" +
                                     m_home.path(QStringLiteral("peer-files")).toUtf8() + "'}}}")));
        ProgramRun program(m_home, m_x.display(), QStringLiteral("program"));
        const VirtualX::Window window = openFtWindow(program);
        QVERIFY2(window.id, qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        const FtPanes panes = ftPanes(window.geometry);
        LV_COMPARE_CAPTURE(m_x, rowKinds(shot, panes.local), QString("DDDDF..."), kFtWait);
        // The peer's folders (Documents, Empty Folder, outbox, Pictures, Projects), then big.bin.
        LV_VERIFY_CAPTURE(m_x, rowKinds(shot, panes.remote).startsWith("DDDDDF"), kFtWait);
        m_x.click(rowCentre(panes.remote, 5));
        LV_VERIFY_CAPTURE(m_x,
                          pixelsOfColour(shot, QRect(rowCentre(panes.remote, 5), QSize(80, 4)),
                                         kAccentColour, 4) > 100,
                          kFtWait);
        m_x.click(QPoint(panes.remote.left() + 4 + 25, panes.remote.top() + kFtActionCentre));
        const QString part = m_local + "/big.bin";
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(part).size() > 0, kFtWait);
        // Refreshed by hand, the local pane lists the part.
        m_x.click(QPoint(panes.local.right() - 4 - 15, panes.local.top() + kFtNavCentre));
        LV_COMPARE_CAPTURE(m_x, rowKinds(shot, panes.local), QString("DDDDFF.."), kFtWait);
        LV_COMPARE_CAPTURE(m_x, ftCardCount(shot, panes.transfers), 1, kFtWait);
        m_x.saveShot(QStringLiteral("real_file_transfer_receiving.png"));
        // The card's last button (its ×) cancels the job.
        const QImage shot = m_x.capture();
        const int x = panes.transfers.left() + 12;
        int top = -1;
        int bottom = -1;
        for (int y = panes.transfers.top(); y <= panes.transfers.bottom() && bottom < 0; ++y) {
            const bool card = pixelsOfColour(shot, QRect(x, y, 1, 1), QColor(0xe8, 0xe2, 0xd4), 3);
            if (card && top < 0)
                top = y;
            else if (!card && top >= 0 && y - top >= 40)
                bottom = y;
        }
        QVERIFY2(top >= 0 && bottom > top, "no card found");
        const int middle = (top + bottom) / 2;
        int right = -1;
        for (int px = panes.transfers.right(); px > x && right < 0; --px)
            if (pixelsOfColour(shot, QRect(px, middle, 1, 1), kAccentColour, 4))
                right = px;
        QVERIFY2(right > 0, "no button on the card");
        m_x.click(QPoint(right - 12, middle));
        // Nothing of the file stays, and the pane shows it without a refresh by hand.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(part), kFtWait);
        LV_COMPARE_CAPTURE(m_x, rowKinds(shot, panes.local), QString("DDDDF..."), kFtWait);
        m_x.saveShot(QStringLiteral("real_file_transfer_cancelled.png"));
        QVERIFY(QFileInfo(m_peerHome + "/big.bin").size() == 1536 * 1024);

        const QString error = closeWindowsUntilExit(m_x, program, kFtWait);
        QVERIFY2(error.isEmpty(), qPrintable(error + QLatin1Char('\n') + program.outputTail(120)));
        QVERIFY(m_home.setScenario(q("{'frames': {'quality_interval_ms': 0}, 'peers': {'" +
                                     kFtPeer.toUtf8() + "': {'platform': 'Linux', 'files_root': '" +
                                     m_home.path(QStringLiteral("peer-files")).toUtf8() + "'}}}")));
    }

    // A window of three tabs with the middle one selected: closing the tab to its right with its
    // close button keeps the middle one selected; with the first selected, closing the last keeps
    // the first.
    void closingABackgroundTabKeepsTheSelectedOne()
    {
        ProgramRun program(m_home, m_x.display(), QStringLiteral("program"));
        VirtualX::Window window = openFtWindow(program);
        QVERIFY2(window.id, qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        // Later starts ask for the other two: tabs of the same window, the last selected.
        QStringList sessions;
        for (const QString &peer : kFtTabPeers) {
            ProgramRun later(m_home, m_x.display(), QStringLiteral("later"));
            const QString error = later.start({QStringLiteral("--file-transfer"), peer});
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QVERIFY2(later.waitForExit(kFtWait), qPrintable(later.outputTail(40)));
            QVERIFY2(
                QTest::qWaitFor([&] { return !openedSession(m_home.inputLog(), peer).isEmpty(); },
                                kFtWait),
                qPrintable(peer));
            sessions << openedSession(m_home.inputLog(), peer);
        }
        const QRect third = settledThirdTabLine(m_x, window, kFtWait);
        QVERIFY2(!third.isEmpty(), "the third tab was not selected, or its place did not settle");
        m_x.click(tabMiddle(third, -1));
        const QRect middle = third.translated(-third.width(), 0);
        LV_COMPARE_CAPTURE(m_x, selectedTabLine(shot, window.geometry), middle, kFtWait);

        // The third tab's close button: its session ends, the middle tab stays selected.
        m_x.click(tabCloseButton(middle, 1));
        QTRY_VERIFY_WITH_TIMEOUT(closedSession(m_home.inputLog(), sessions.at(1)), kFtWait);
        LV_COMPARE_CAPTURE(m_x, selectedTabLine(shot, window.geometry), middle, kFtWait);
        m_x.saveShot(QStringLiteral("real_file_transfer_right_tab_closed.png"));

        // The first tab selected, the last one closed: the first stays.
        m_x.click(tabMiddle(middle, -1));
        const QRect first = middle.translated(-middle.width(), 0);
        LV_COMPARE_CAPTURE(m_x, selectedTabLine(shot, window.geometry), first, kFtWait);
        m_x.click(tabCloseButton(first, 1));
        QTRY_VERIFY_WITH_TIMEOUT(closedSession(m_home.inputLog(), sessions.at(0)), kFtWait);
        LV_COMPARE_CAPTURE(m_x, selectedTabLine(shot, window.geometry), first, kFtWait);

        const QString error = closeWindowsUntilExit(m_x, program, kFtWait);
        QVERIFY2(error.isEmpty(), qPrintable(error + QLatin1Char('\n') + program.outputTail(120)));
    }

    // A new window's first tab shows its whole label ("700400530@box"): it is as wide as a tab
    // added later with a label as wide ("700400540@box"). The window takes its theme's font after
    // its first tab was laid out; measured in the old font, the label was cut short.
    void firstTabShowsItsWholeLabel()
    {
        const QString first = QStringLiteral("700400530");
        const QString second = QStringLiteral("700400540");
        ProgramHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario(q("{'frames': {'quality_interval_ms': 0}, 'peers': {'" +
                                   first.toUtf8() + "': {'hostname': 'box'}, '" + second.toUtf8() +
                                   "': {'hostname': 'box'}}}")));
        // The window of two tabs closes at the end without asking.
        QVERIFY(home.setLocalOptions(
            {{QLatin1String("enable-confirm-closing-tabs"), QLatin1String("N")}}));
        ProgramRun program(home, m_x.display(), QStringLiteral("program"));
        QString error = program.start({QStringLiteral("--file-transfer"), first});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        VirtualX::Window window;
        QVERIFY2(QTest::qWaitFor(
                     [&] { return (window = windowShowingPeer(m_x, program, first)).id != 0; },
                     kFtStartWait),
                 qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        QVERIFY(window.title.startsWith(first + QStringLiteral("@box")));
        const QRect alone =
            settledTabLine(m_x, window, kFtWait,
                           [](const QRect &line, const QRect &) { return line.width() > 40; });
        QVERIFY2(!alone.isEmpty(), "the first tab's line did not settle");
        m_x.saveShot(QStringLiteral("real_file_transfer_first_tab.png"));

        // A later start adds the second peer's tab beside it, selected.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(home.linkSocket()), kFtWait);
        ProgramRun later(home, m_x.display(), QStringLiteral("later"));
        error = later.start({QStringLiteral("--file-transfer"), second});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(later.waitForExit(kFtWait), qPrintable(later.outputTail(40)));
        const QRect added =
            settledTabLine(m_x, window, kFtWait, [&](const QRect &line, const QRect &) {
                return line.left() >= alone.right();
            });
        QVERIFY2(!added.isEmpty(), "the second tab was not selected, or its place did not settle");
        m_x.saveShot(QStringLiteral("real_file_transfer_second_tab.png"));
        QVERIFY2(qAbs(alone.width() - added.width()) <= 1,
                 qPrintable(QStringLiteral("the first tab alone %1 wide, the second %2")
                                .arg(alone.width())
                                .arg(added.width())));

        error = closeWindowsUntilExit(m_x, program, kFtWait);
        QVERIFY2(error.isEmpty(), qPrintable(error + QLatin1Char('\n') + program.outputTail(120)));
    }

    // A local folder named "R&D": its crumb shows the name whole, wider than the crumb of a
    // folder "RD" by the "&", and Alt+D, which would have been the crumb's shortcut, leaves the
    // pane where it is.
    void crumbShowsAFolderNameWhole()
    {
        // A short home, so that the crumbs fit their row unscrolled.
        QTemporaryDir shortHome(QStringLiteral("/tmp/c-XXXXXX"));
        QVERIFY(shortHome.isValid());
        for (const char *name : {"R&D", "RD"}) {
            QVERIFY(QDir().mkpath(shortHome.filePath(QString::fromLatin1(name) + "/inner")));
            QVERIFY(
                writeFtFile(shortHome.filePath(QString::fromLatin1(name) + "/inner/x.txt"), "x\n"));
        }
        qputenv("HOME", shortHome.path().toUtf8());
        const auto restoreHome = qScopeGuard([this] { qputenv("HOME", m_local.toUtf8()); });
        // A program of its own: the local pane starts in the home, not in a folder it kept.
        ProgramHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario(q("{'frames': {'quality_interval_ms': 0}, 'peers': {'" +
                                   kFtPeer.toUtf8() + "': {'platform': 'Linux'}}}")));
        ProgramRun program(home, m_x.display(), QStringLiteral("program"));
        const QString started = program.start({QStringLiteral("--file-transfer"), kFtPeer});
        QVERIFY2(started.isEmpty(), qPrintable(started));
        VirtualX::Window window;
        QVERIFY2(QTest::qWaitFor(
                     [&] { return (window = windowShowingPeer(m_x, program, kFtPeer)).id != 0; },
                     kFtStartWait),
                 qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        const FtPanes panes = ftPanes(window.geometry);
        const QRect pathRow = ftPathRow(panes.local);
        // The path row's text once two captures agree on it.
        const auto settledTextEnd = [&] {
            QImage last;
            const QImage shot = waitForCapture(
                m_x,
                [&](const QImage &now) {
                    const QImage row = now.copy(pathRow);
                    const bool same = row == last;
                    last = row;
                    return same;
                },
                kFtWait);
            return shot.isNull() ? -1 : crumbsTextEnd(shot, pathRow);
        };
        // "R&D" and "RD"; into "R&D/inner".
        LV_COMPARE_CAPTURE(m_x, rowKinds(shot, panes.local), QString("DD......"), kFtWait);
        doubleClick(rowCentre(panes.local, 0));
        LV_COMPARE_CAPTURE(m_x, rowKinds(shot, panes.local), QString("D......."), kFtWait);
        doubleClick(rowCentre(panes.local, 0));
        LV_COMPARE_CAPTURE(m_x, rowKinds(shot, panes.local), QString("F......."), kFtWait);
        const int withAmpersand = settledTextEnd();
        m_x.saveShot(QStringLiteral("real_file_transfer_ampersand_crumb.png"));

        // Alt+D; then the pointer rests on Refresh. The program handles the rest after the keys,
        // and a button's shortcut clicks it well before a tooltip shows: once Refresh's tooltip
        // is there, a click the keys started has come.
        QVERIFY(m_x.tapChord({0xffe9, 'd'}));
        const QPoint refresh(panes.local.right() - 4 - 15, panes.local.top() + kFtNavCentre);
        m_x.movePointer(refresh);
        // Below the pointer and above the rows: not the tooltip of a row the pointer left.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const VirtualX::Window &w : m_x.windows())
                    if (w.tooltip && w.geometry.top() > refresh.y() &&
                        w.geometry.top() < rowCentre(panes.local, 0).y())
                        return true;
                return false;
            }(),
            kFtWait);
        // Still in "inner": Back goes to "R&D" (from "R&D" it would have come back to "inner").
        LV_COMPARE_CAPTURE(m_x, rowKinds(shot, panes.local), QString("F......."), kFtWait);
        m_x.click(QPoint(panes.local.left() + 4 + 15, panes.local.top() + kFtNavCentre));
        LV_COMPARE_CAPTURE(m_x, rowKinds(shot, panes.local), QString("D......."), kFtWait);

        // Up, and into "RD/inner": the same crumbs but for the "&".
        m_x.click(QPoint(panes.local.left() + 4 + 30 + 2 + 15, panes.local.top() + kFtNavCentre));
        LV_COMPARE_CAPTURE(m_x, rowKinds(shot, panes.local), QString("DD......"), kFtWait);
        doubleClick(rowCentre(panes.local, 1));
        LV_COMPARE_CAPTURE(m_x, rowKinds(shot, panes.local), QString("D......."), kFtWait);
        doubleClick(rowCentre(panes.local, 0));
        LV_COMPARE_CAPTURE(m_x, rowKinds(shot, panes.local), QString("F......."), kFtWait);
        const int without = settledTextEnd();
        QVERIFY2(without > pathRow.left() && withAmpersand - without >= 4,
                 qPrintable(QStringLiteral("the crumbs' text ends at %1 with \"R&D\", at %2 with "
                                           "\"RD\"")
                                .arg(withAmpersand)
                                .arg(without)));

        const QString error = closeWindowsUntilExit(m_x, program, kFtWait);
        QVERIFY2(error.isEmpty(), qPrintable(error + QLatin1Char('\n') + program.outputTail(120)));
    }
};

LV_TEST_MAIN(TestRealFileTransfer)
#include "tst_real_file_transfer.moc"
