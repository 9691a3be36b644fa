// Where the keys go, with the real program on a virtual X server without a window manager and real
// X events, the user typing without a click first: a terminal window takes the keys when it opens
// (at the first start, from a later start over a session window that had them, from a session's
// toolbar, and in a closed terminal window taken again), the window asking the X server for the
// keyboard; the session's "Text chat" and the connection manager's chat take them into their input
// when opened, each time they are opened, and the connection manager's chat opened by a client's
// message beneath its close question takes none of the question's keys; a session window opened
// by a later start takes the keyboard from the main window; after a password dialog and the
// window's close question stacked on it the keys reach the tab's remote view; a password dialog
// that shows while the question asks lies beneath it and takes no keys from it; a click on the
// question's mask leaves the keys with the question; a window minimised and restored gives the
// keys back to its password dialog's field; the Escape that closes a menu of a session's toolbar
// stays with the menu while the keys typed after it reach the peer; and in the file-transfer window
// every press of Tab shows where the keys went, the crumbs of a folder opened later following
// "Parent directory" and keeping the keys when one is opened with Space.

#include "support/real_program.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

using namespace lvtest;

namespace {

constexpr int kFocusStartWait = 90000;
constexpr int kFocusWait = 30000;
constexpr quint32 kFocusReturn = 0xff0d;
// A peer with a desktop, and one whose terminal is opened.
const QString kFocusDesktopPeer = QStringLiteral("700101100");
const QString kFocusTerminalPeer = QStringLiteral("700101200");
// The connection manager's client.
const QString kFocusCmPeer = QStringLiteral("700101300");
// A second peer with a desktop, for a window of two tabs.
const QString kFocusSecondDesktopPeer = QStringLiteral("700101600");
// A peer that asks for its password.
const QString kFocusPasswordPeer = QStringLiteral("700101400");
const QString kFocusPassword = QStringLiteral("pw4focus");
constexpr quint32 kFocusEscape = 0xff1b;
constexpr quint32 kFocusTab = 0xff09;
// A peer whose files a file-transfer window shows.
const QString kFocusFilesPeer = QStringLiteral("700101500");
// The local pane's first row in a file-transfer window: below the window's border and tab bar
// (1 + 28), the pane's toolbar (116) and its column header (25).
constexpr QPoint kFocusFirstLocalRow(60, 1 + 28 + 116 + 25 + 15);
// A folder's face in the rows (the folder.svg asset).
const QColor kFocusFolderColour(0xf2, 0xc8, 0x5b);
// The local pane's navigation row in a file-transfer window: below the window's border and tab
// bar (1 + 28), the toolbar's margin (6), its title row (32) and the rows' spacing (6).
constexpr int kFocusNavTop = 1 + 28 + 6 + 32 + 6;
constexpr int kFocusNavHeight = 30;
// In that row, after the window's border and the toolbar's margin (1 + 4): Back and "Parent
// directory" (30 wide, 2 apart), then the location bar, whose crumbs start 4 inside it.
constexpr QRect kFocusParentButton(1 + 4 + 30 + 2, kFocusNavTop, 30, kFocusNavHeight);
constexpr int kFocusCrumbsLeft = 1 + 4 + 30 + 2 + 30 + 2 + 4;
constexpr quint32 kFocusSpace = 0x0020;
constexpr quint32 kFocusShift = 0xffe1;
// A focused field's accent frame runs at least this far across (the password field is about 200
// wide; a dialog's OK button, its widest other accent, about 70).
constexpr int kFocusFieldFrame = 140;
// How much darker a dialog's mask makes the tab bar's grey (it darkens by about an eighth).
constexpr double kFocusMaskShade = 10;
// The control menu of a Linux peer with the keyboard granted lists OS Password, Send clipboard
// keystrokes, Transfer file, View camera, then Terminal.
constexpr int kFocusTerminalEntry = 4;
// The show/hide bar below the toolbar's row.
constexpr int kFocusShowHideBar = 20;
// The session's chat window: 250 x 350 with a title bar 38 high; the input at its bottom.
constexpr QSize kFocusChatWindow(250, 350);
constexpr int kFocusChatTitleBar = 38;
// The connection manager's card is the window's right 300; its chat button is in its header.
constexpr int kFocusCmCard = 300;
constexpr int kFocusCmTabBar = 28;

// A point outside every window the tests open: keys reach a window only through the X focus,
// never because the pointer rests on it.
constexpr QPoint kFocusPointerAway(2, 2);

struct FocusTerminalOpen
{
    QString session;
    int terminal = 0;
};

QList<FocusTerminalOpen> openedTerminals(const QList<QJsonObject> &log)
{
    QList<FocusTerminalOpen> out;
    for (const QJsonObject &e : log) {
        if (e.value(QLatin1String("kind")).toString() == QLatin1String("terminal_open"))
            out << FocusTerminalOpen{e.value(QLatin1String("session")).toString(),
                                     e.value(QLatin1String("terminal")).toInt()};
    }
    return out;
}

QString typedIntoTerminal(const QList<QJsonObject> &log, const FocusTerminalOpen &terminal)
{
    QString out;
    for (const QJsonObject &e : log) {
        if (e.value(QLatin1String("kind")).toString() == QLatin1String("terminal_input") &&
            e.value(QLatin1String("session")).toString() == terminal.session &&
            e.value(QLatin1String("terminal")).toInt() == terminal.terminal)
            out += e.value(QLatin1String("data")).toString();
    }
    return out;
}

// The keys that reached a remote desktop session, in any of the forms the core takes them.
int keysReachingSession(const QList<QJsonObject> &log, const QString &session)
{
    static const QStringList kinds{QStringLiteral("key"), QStringLiteral("vellum_key"),
                                   QStringLiteral("raw_key"), QStringLiteral("text")};
    int count = 0;
    for (const QJsonObject &e : log) {
        if (e.value(QLatin1String("session")).toString() == session &&
            kinds.contains(e.value(QLatin1String("kind")).toString()))
            ++count;
    }
    return count;
}

// The key messages that reached a remote desktop session, in order, as "<usage> down" or
// "<usage> up".
QStringList keyMessagesOf(const QList<QJsonObject> &log, const QString &session)
{
    QStringList out;
    for (const QJsonObject &e : log) {
        if (e.value(QLatin1String("session")).toString() == session &&
            e.value(QLatin1String("kind")).toString() == QLatin1String("vellum_key"))
            out << QStringLiteral("%1 %2")
                       .arg(e.value(QLatin1String("usb_hid")).toInt())
                       .arg(e.value(QLatin1String("down")).toBool() ? "down" : "up");
    }
    return out;
}

// The most pixels of the accent in one row of the area: a focused field's frame runs across the
// whole field, longer than any of a dialog's accent marks (its OK button, its icons).
int longestAccentRow(const QImage &shot, const QRect &area)
{
    int longest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        longest = std::max(longest, pixelsOfColour(shot, QRect(area.left(), y, area.width(), 1),
                                                   kAccentColour, 8));
    return longest;
}

// The mean of an area's grey levels: a dialog's mask over a window darkens it.
double meanGrey(const QImage &shot, const QRect &area)
{
    const QRect r = area & shot.rect();
    if (r.isEmpty())
        return 0;
    double sum = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            sum += qGray(shot.pixel(x, y));
    }
    return sum / (r.width() * r.height());
}

// The light pixels of an area: a dialog's box, even under another dialog's mask, over the
// darkened picture.
int lightPixels(const QImage &shot, const QRect &area)
{
    const QRect r = area & shot.rect();
    int light = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            light += qGray(shot.pixel(x, y)) > 170 ? 1 : 0;
    }
    return light;
}

// The texts of the input file's lines of one kind ("chat" a session's messages to its peer,
// "cm_send_chat" the connection manager's to its client).
QStringList sentTexts(const QList<QJsonObject> &log, const char *kind)
{
    QStringList out;
    for (const QJsonObject &e : log) {
        if (e.value(QLatin1String("kind")).toString() == QLatin1String(kind))
            out << e.value(QLatin1String("text")).toString();
    }
    return out;
}

// Whether an empty text input shows its caret, the mark of the keyboard focus: a line of dark
// pixels (the input's placeholder text is grey, its background light).
bool showsCaret(const QImage &shot, const QRect &input)
{
    int dark = 0;
    for (int y = input.top(); y <= input.bottom(); ++y) {
        for (int x = input.left(); x <= input.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            dark += std::max({c.red(), c.green(), c.blue()}) < 80 ? 1 : 0;
        }
    }
    return dark >= 8;
}

// The program's shown window that is none of `others` and whose title starts with the peer.
VirtualX::Window newWindowOfPeer(const VirtualX &x, const ProgramRun &program, const QString &peer,
                                 const QList<quint32> &others = {})
{
    for (const VirtualX::Window &w : x.windowsOf(program.pid())) {
        if (w.title.startsWith(peer) && !others.contains(w.id))
            return w;
    }
    return {};
}

} // namespace

class TestRealKeyboardFocus : public QObject
{
    Q_OBJECT

    VirtualX m_x;

    static bool prepare(ProgramHome &home)
    {
        return home.isValid() &&
               // Under the second input source the front end sends a session's keys itself:
               // the core's input file shows where they went.
               home.setScenario(q(
                   "{'frames': {'quality_interval_ms': 0}, 'machine': "
                   "{'input_source': 'Input source 2'}, 'peers': {'" +
                   kFocusDesktopPeer.toUtf8() +
                   "': {'platform': 'Linux', 'version': '1.3.0', 'displays': "
                   "[{'width': 1024, 'height': 576}]}, '" +
                   kFocusTerminalPeer.toUtf8() + "': {'username': 'ann', 'hostname': 'box'}, '" +
                   kFocusSecondDesktopPeer.toUtf8() +
                   "': {'platform': 'Linux', 'version': '1.3.0', 'displays': "
                   "[{'width': 1024, 'height': 576}]}, '" +
                   kFocusPasswordPeer.toUtf8() +
                   "': {'platform': 'Linux', 'version': '1.3.0', 'password': '" +
                   kFocusPassword.toUtf8() + "', 'displays': [{'width': 1024, 'height': 576}]}}}"));
    }

    // A later start with these arguments, handed to the running program.
    void startLater(const ProgramHome &home, const QStringList &arguments, const QString &name)
    {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(home.linkSocket()), kFocusWait);
        ProgramRun later(home, m_x.display(), name);
        const QString error = later.start(arguments);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(later.waitForExit(kFocusWait), qPrintable(later.outputTail(40)));
        QCOMPARE(later.ending(), QStringLiteral("exit code 0"));
    }

    // The session window of the desktop peer, once its toolbar's row is whole.
    void waitForDesktopSession(const ProgramRun &program, QRect &frame, QRect &buttons)
    {
        const QString shown =
            waitForSessionToolbar(m_x, program, kFocusDesktopPeer, kFocusStartWait, kFocusWait,
                                  showsWholeToolbarRow, frame, buttons);
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
    }

    // Opens a terminal on the desktop peer with the Terminal entry of the session's control
    // menu.
    void openTerminalFromToolbar(const QRect &frame, const QRect &buttons)
    {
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
                         return rows.size() > kFocusTerminalEntry;
                     },
                     kFocusWait),
                 qPrintable(QStringLiteral("menu rows: %1").arg(rows.size())));
        m_x.saveShot(QStringLiteral("real_focus_control_menu.png"));
        const int terminalY =
            (rows[kFocusTerminalEntry].first + rows[kFocusTerminalEntry].second) / 2;
        m_x.movePointer(QPoint(menu.left() + 40, terminalY));
        m_x.click(QPoint(menu.left() + 40, terminalY));
    }

    // The program's one window; none while it has another number of windows.
    VirtualX::Window onlyWindowOf(const ProgramRun &program)
    {
        const QList<VirtualX::Window> windows = m_x.windowsOf(program.pid());
        return windows.size() == 1 ? windows.first() : VirtualX::Window();
    }

    // Starts the connection manager and waits for its one window at its own size; the pointer
    // then rests on its tab strip at tabX from the window's left (tab), which keeps the window
    // from putting itself away.
    void startCmWindow(ProgramRun &program, int tabX, VirtualX::Window &window, QPoint &tab)
    {
        QVERIFY(program.start({QStringLiteral("--cm")}).isEmpty());
        window = waitForFirstWindow(m_x, program, kFocusStartWait);
        QVERIFY2(window.id, qPrintable(program.outputTail(60)));
        QTRY_VERIFY_WITH_TIMEOUT(
            (window = onlyWindowOf(program)).geometry.size() == QSize(300, 490), kFocusWait);
        tab = QPoint(window.geometry.left() + tabX, window.geometry.top() + kFocusCmTabBar / 2);
        m_x.movePointer(tab - QPoint(4, 0));
        m_x.movePointer(tab);
    }

private slots:
    void initTestCase()
    {
        const QString error = m_x.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // However the terminal window came, it asks for the X server's keyboard and its view takes
    // the keys once the terminal is open: typed without a click, they reach the terminal's shell
    // and nothing else (not the session window that had the keys before).
    void terminalTakesTheKeysWhenItOpens_data()
    {
        QTest::addColumn<QString>("start");
        QTest::newRow("first start") << QStringLiteral("first start");
        QTest::newRow("later start over a session") << QStringLiteral("later start");
        QTest::newRow("session's toolbar") << QStringLiteral("toolbar");
        QTest::newRow("closed window taken again") << QStringLiteral("taken again");
    }
    void terminalTakesTheKeysWhenItOpens()
    {
        QFETCH(QString, start);
        ProgramHome home;
        QVERIFY(prepare(home));
        ProgramRun program(home, m_x.display(), QStringLiteral("program"));
        // The session window underneath, where there is one.
        VirtualX::Window session;
        QString terminalPeer = kFocusTerminalPeer;
        qsizetype opensBefore = 0;

        if (start == QLatin1String("first start")) {
            QVERIFY(program.start({QStringLiteral("--terminal"), kFocusTerminalPeer}).isEmpty());
        } else if (start == QLatin1String("later start") || start == QLatin1String("toolbar")) {
            QVERIFY(program.start({QStringLiteral("--connect"), kFocusDesktopPeer}).isEmpty());
            QRect frame;
            QRect buttons;
            waitForDesktopSession(program, frame, buttons);
            if (QTest::currentTestFailed())
                return;
            session = windowShowingPeer(m_x, program, kFocusDesktopPeer);
            QVERIFY(session.id != 0);
            if (start == QLatin1String("later start")) {
                // The user works in the session: it has the keys.
                m_x.click(frame.center());
                QTRY_COMPARE_WITH_TIMEOUT(m_x.focusWindow(), session.id, kFocusWait);
                startLater(home, {QStringLiteral("--terminal"), kFocusTerminalPeer},
                           QStringLiteral("terminal"));
            } else {
                terminalPeer = kFocusDesktopPeer;
                openTerminalFromToolbar(frame, buttons);
            }
        } else {
            QVERIFY(program.start({}).isEmpty());
            QVERIFY2(waitForFirstWindow(m_x, program, kFocusStartWait).id,
                     qPrintable(program.outputTail(60)));
            startLater(home, {QStringLiteral("--terminal"), kFocusTerminalPeer},
                       QStringLiteral("first-terminal"));
            VirtualX::Window first;
            QVERIFY(QTest::qWaitFor(
                [&] { return (first = newWindowOfPeer(m_x, program, kFocusTerminalPeer)).id != 0; },
                kFocusWait));
            QTRY_COMPARE_WITH_TIMEOUT(openedTerminals(home.inputLog()).size(), 1, kFocusWait);
            // Closed as a window manager closes it: the window is hidden, and the next terminal
            // takes it again.
            QVERIFY(m_x.closeWindow(first.id));
            QTRY_COMPARE_WITH_TIMEOUT(newWindowOfPeer(m_x, program, kFocusTerminalPeer).id,
                                      quint32(0), kFocusWait);
            opensBefore = 1;
            startLater(home, {QStringLiteral("--terminal"), kFocusTerminalPeer},
                       QStringLiteral("second-terminal"));
            VirtualX::Window again;
            QVERIFY(QTest::qWaitFor(
                [&] { return (again = newWindowOfPeer(m_x, program, kFocusTerminalPeer)).id != 0; },
                kFocusWait));
            QCOMPARE(again.id, first.id);
        }
        if (QTest::currentTestFailed())
            return;

        VirtualX::Window terminal;
        QVERIFY2(
            QTest::qWaitFor(
                [&] {
                    terminal = newWindowOfPeer(m_x, program, terminalPeer, {session.id});
                    return terminal.id != 0;
                },
                kFocusStartWait),
            qPrintable(describeWindows(m_x.windowsOf(program.pid())) + program.outputTail(60)));
        QVERIFY2(
            QTest::qWaitFor([&] { return openedTerminals(home.inputLog()).size() > opensBefore; },
                            kFocusWait),
            "no terminal opened on the peer");
        const FocusTerminalOpen opened = openedTerminals(home.inputLog()).last();
        // The window asked for the keyboard: the X server gives it the keys.
        QTRY_COMPARE_WITH_TIMEOUT(m_x.focusWindow(), terminal.id, kFocusWait);

        m_x.movePointer(kFocusPointerAway);
        QVERIFY(m_x.typeText(QStringLiteral("echo typed")));
        QVERIFY(m_x.tapKey(kFocusReturn));
        QTRY_COMPARE_WITH_TIMEOUT(typedIntoTerminal(home.inputLog(), opened),
                                  QStringLiteral("echo typed\r"), kFocusWait);
        if (session.id != 0) {
            const QString remote = openedSession(home.inputLog(), kFocusDesktopPeer);
            QCOMPARE(keysReachingSession(home.inputLog(), remote), 0);
        }
        m_x.saveShot(QStringLiteral("real_focus_terminal_%1.png")
                         .arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_')));

        const QString ending = closeWindowsUntilExit(m_x, program, kFocusWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }

    // A session window opened by a later start takes the keyboard from the main window the user
    // was in: the X server gives it the keys, and typed without a click they reach its peer.
    void laterSessionWindowTakesTheKeys()
    {
        ProgramHome home;
        QVERIFY(prepare(home));
        ProgramRun program(home, m_x.display(), QStringLiteral("program"));
        QVERIFY(program.start({}).isEmpty());
        const VirtualX::Window main = waitForFirstWindow(m_x, program, kFocusStartWait);
        QVERIFY2(main.id, qPrintable(program.outputTail(60)));
        m_x.click(main.geometry.center());
        QTRY_COMPARE_WITH_TIMEOUT(m_x.focusWindow(), main.id, kFocusWait);

        startLater(home, {QStringLiteral("--connect"), kFocusDesktopPeer},
                   QStringLiteral("session"));
        QRect frame;
        QRect buttons;
        waitForDesktopSession(program, frame, buttons);
        if (QTest::currentTestFailed())
            return;
        const VirtualX::Window session = windowShowingPeer(m_x, program, kFocusDesktopPeer);
        QVERIFY(session.id != 0 && session.id != main.id);
        QTRY_COMPARE_WITH_TIMEOUT(m_x.focusWindow(), session.id, kFocusWait);
        m_x.movePointer(kFocusPointerAway);
        QVERIFY(m_x.typeText(QStringLiteral("abc")));
        const QString remote = openedSession(home.inputLog(), kFocusDesktopPeer);
        QTRY_VERIFY_WITH_TIMEOUT(keysReachingSession(home.inputLog(), remote) >= 3, kFocusWait);
        m_x.saveShot(QStringLiteral("real_focus_later_session.png"));

        const QString ending = closeWindowsUntilExit(m_x, program, kFocusWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }

    // A password dialog in a tab of a session window, and the window's close question stacked on
    // it: all without a click, Escape answers the question Cancel, the password is typed into the
    // dialog's field and Return gives it; once both dialogs went, typed keys reach that tab's
    // remote view (the keys go back to what had them before the first dialog, not to the
    // window's first widget that takes keys).
    void keysReachTheViewAfterStackedDialogs()
    {
        ProgramHome home;
        QVERIFY(prepare(home));
        QVERIFY(home.setLocalOptions(
            {{QLatin1String("enable-confirm-closing-tabs"), QLatin1String("Y")}}));
        ProgramRun program(home, m_x.display(), QStringLiteral("program"));
        QVERIFY(program.start({QStringLiteral("--connect"), kFocusDesktopPeer}).isEmpty());
        QRect frame;
        QRect buttons;
        waitForDesktopSession(program, frame, buttons);
        if (QTest::currentTestFailed())
            return;
        const VirtualX::Window window = windowShowingPeer(m_x, program, kFocusDesktopPeer);
        QVERIFY(window.id != 0);
        m_x.click(frame.center());
        QTRY_COMPARE_WITH_TIMEOUT(m_x.focusWindow(), window.id, kFocusWait);
        m_x.movePointer(kFocusPointerAway);

        // A second tab, whose peer asks for its password: its dialog shows in the window's
        // middle, the field's frame drawn in the accent while the field has the keys.
        startLater(home, {QStringLiteral("--connect"), kFocusPasswordPeer},
                   QStringLiteral("password"));
        QTRY_VERIFY_WITH_TIMEOUT(
            windowShowingPeer(m_x, program, kFocusPasswordPeer).id == window.id, kFocusWait);
        const QRect middle(window.geometry.center() - QPoint(300, 200), QSize(600, 400));
        LV_VERIFY_CAPTURE(m_x, longestAccentRow(shot, middle) >= kFocusFieldFrame, kFocusWait);
        m_x.saveShot(QStringLiteral("real_focus_stacked_password.png"));

        // The window's close asks first, its question's mask over the whole window (the tab bar
        // too); Escape answers Cancel, and the keys are back in the field.
        const QRect tabBar(window.geometry.center().x() - 100, window.geometry.top() + 4, 200,
                           kSessionTabBar - 8);
        const double unmasked = meanGrey(m_x.capture(), tabBar);
        QVERIFY(m_x.closeWindow(window.id));
        LV_VERIFY_CAPTURE(m_x, meanGrey(shot, tabBar) < unmasked - kFocusMaskShade, kFocusWait);
        m_x.saveShot(QStringLiteral("real_focus_stacked_question.png"));
        QVERIFY(m_x.tapKey(kFocusEscape));
        LV_VERIFY_CAPTURE(m_x,
                          meanGrey(shot, tabBar) > unmasked - 2 &&
                              longestAccentRow(shot, middle) >= kFocusFieldFrame,
                          kFocusWait);

        // The password, and Return: the dialog goes and the peer's picture shows.
        QVERIFY(m_x.typeText(kFocusPassword));
        QVERIFY(m_x.tapKey(kFocusReturn));
        LV_VERIFY_CAPTURE(m_x,
                          pixelsOfColour(shot, middle, kSimPictureColour, 6) >
                              middle.width() * middle.height() / 2,
                          kFocusWait);
        m_x.saveShot(QStringLiteral("real_focus_stacked_connected.png"));
        QVERIFY(m_x.typeText(QStringLiteral("abc")));
        const QString remote = openedSession(home.inputLog(), kFocusPasswordPeer);
        QVERIFY(!remote.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(keysReachingSession(home.inputLog(), remote) >= 3, kFocusWait);
        QCOMPARE(
            keysReachingSession(home.inputLog(), openedSession(home.inputLog(), kFocusDesktopPeer)),
            0);

        // Closed with both tabs: the question again, and Return answers OK.
        QVERIFY(m_x.closeWindow(window.id));
        LV_VERIFY_CAPTURE(m_x, meanGrey(shot, tabBar) < unmasked - kFocusMaskShade, kFocusWait);
        QVERIFY(m_x.tapKey(kFocusReturn));
        QVERIFY2(program.waitForExit(kFocusWait), qPrintable(program.outputTail(60)));
        QCOMPARE(program.ending(), QStringLiteral("exit code 0"));
    }

    // The window's close question asks over two tabs when a third tab's peer asks for its
    // password: the password dialog shows beneath the question and takes no keys from it. All
    // without a click, Escape answers the question Cancel (the password dialog stays), and the
    // keys are then in the password dialog's field: the password typed and Return connect, and
    // keys typed after reach that tab's remote view alone.
    void passwordDialogBeneathTheQuestionTakesNoKeys()
    {
        ProgramHome home;
        QVERIFY(prepare(home));
        QVERIFY(home.setLocalOptions(
            {{QLatin1String("enable-confirm-closing-tabs"), QLatin1String("Y")}}));
        ProgramRun program(home, m_x.display(), QStringLiteral("program"));
        QVERIFY(program.start({QStringLiteral("--connect"), kFocusDesktopPeer}).isEmpty());
        QRect frame;
        QRect buttons;
        waitForDesktopSession(program, frame, buttons);
        if (QTest::currentTestFailed())
            return;
        const VirtualX::Window window = windowShowingPeer(m_x, program, kFocusDesktopPeer);
        QVERIFY(window.id != 0);
        m_x.click(frame.center());
        QTRY_COMPARE_WITH_TIMEOUT(m_x.focusWindow(), window.id, kFocusWait);
        m_x.movePointer(kFocusPointerAway);
        startLater(home, {QStringLiteral("--connect"), kFocusSecondDesktopPeer},
                   QStringLiteral("second"));
        QTRY_VERIFY_WITH_TIMEOUT(
            windowShowingPeer(m_x, program, kFocusSecondDesktopPeer).id == window.id, kFocusWait);
        const QRect middle(window.geometry.center() - QPoint(300, 200), QSize(600, 400));
        LV_VERIFY_CAPTURE(m_x,
                          pixelsOfColour(shot, middle, kSimPictureColour, 6) >
                              middle.width() * middle.height() / 2,
                          kFocusWait);

        // The question, its mask over the whole window (the tab bar too).
        const QRect tabBar(window.geometry.center().x() - 100, window.geometry.top() + 4, 200,
                           kSessionTabBar - 8);
        const double unmasked = meanGrey(m_x.capture(), tabBar);
        QVERIFY(m_x.closeWindow(window.id));
        QImage asked;
        LV_VERIFY_CAPTURE(m_x, meanGrey((asked = shot), tabBar) < unmasked - kFocusMaskShade,
                          kFocusWait);
        const int questionAlone = lightPixels(asked, middle);

        // A third tab's peer asks for its password while the question asks: its dialog, larger
        // than the question, shows around it beneath the question's mask.
        startLater(home, {QStringLiteral("--connect"), kFocusPasswordPeer},
                   QStringLiteral("password"));
        QTRY_VERIFY_WITH_TIMEOUT(
            windowShowingPeer(m_x, program, kFocusPasswordPeer).id == window.id, kFocusWait);
        QImage beneath;
        LV_VERIFY_CAPTURE(m_x,
                          lightPixels((beneath = shot), middle) > questionAlone + 10000 &&
                              meanGrey(shot, tabBar) < unmasked - kFocusMaskShade,
                          kFocusWait);
        m_x.saveShot(QStringLiteral("real_focus_password_beneath_question.png"));
        // The tab bar as the question's mask shades it, with the third tab in it.
        const double masked = meanGrey(beneath, tabBar);

        // Escape answers the question (its mask leaves the tab bar); the keys go down to the
        // password dialog's field, whose frame shows the accent.
        QVERIFY(m_x.tapKey(kFocusEscape));
        LV_VERIFY_CAPTURE(m_x,
                          meanGrey(shot, tabBar) > masked + kFocusMaskShade &&
                              longestAccentRow(shot, middle) >= kFocusFieldFrame,
                          kFocusWait);
        m_x.saveShot(QStringLiteral("real_focus_password_after_question.png"));
        QVERIFY(m_x.typeText(kFocusPassword));
        QVERIFY(m_x.tapKey(kFocusReturn));
        LV_VERIFY_CAPTURE(m_x,
                          pixelsOfColour(shot, middle, kSimPictureColour, 6) >
                              middle.width() * middle.height() / 2,
                          kFocusWait);
        QVERIFY(m_x.typeText(QStringLiteral("abc")));
        const QString remote = openedSession(home.inputLog(), kFocusPasswordPeer);
        QVERIFY(!remote.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(keysReachingSession(home.inputLog(), remote) >= 3, kFocusWait);
        for (const QString &peer : {kFocusDesktopPeer, kFocusSecondDesktopPeer})
            QCOMPARE(keysReachingSession(home.inputLog(), openedSession(home.inputLog(), peer)), 0);

        // Closed with its three tabs: the question again, and Return answers OK.
        const double unmaskedThree = meanGrey(m_x.capture(), tabBar);
        QVERIFY(m_x.closeWindow(window.id));
        LV_VERIFY_CAPTURE(m_x, meanGrey(shot, tabBar) < unmaskedThree - kFocusMaskShade,
                          kFocusWait);
        QVERIFY(m_x.tapKey(kFocusReturn));
        QVERIFY2(program.waitForExit(kFocusWait), qPrintable(program.outputTail(60)));
        QCOMPARE(program.ending(), QStringLiteral("exit code 0"));
    }

    // A click on the mask of the window's close question (beside the question) leaves the keys
    // with the question: Escape then answers it Cancel, and after a second click on the mask of
    // the next question Return answers it OK, all without a Tab.
    void maskClickLeavesTheKeysWithTheQuestion()
    {
        ProgramHome home;
        QVERIFY(prepare(home));
        QVERIFY(home.setLocalOptions(
            {{QLatin1String("enable-confirm-closing-tabs"), QLatin1String("Y")}}));
        ProgramRun program(home, m_x.display(), QStringLiteral("program"));
        QVERIFY(program.start({QStringLiteral("--connect"), kFocusDesktopPeer}).isEmpty());
        QRect frame;
        QRect buttons;
        waitForDesktopSession(program, frame, buttons);
        if (QTest::currentTestFailed())
            return;
        const VirtualX::Window window = windowShowingPeer(m_x, program, kFocusDesktopPeer);
        QVERIFY(window.id != 0);
        m_x.click(frame.center());
        QTRY_COMPARE_WITH_TIMEOUT(m_x.focusWindow(), window.id, kFocusWait);
        // A second tab: the window's close asks only over more than one.
        startLater(home, {QStringLiteral("--connect"), kFocusSecondDesktopPeer},
                   QStringLiteral("second"));
        QTRY_VERIFY_WITH_TIMEOUT(
            windowShowingPeer(m_x, program, kFocusSecondDesktopPeer).id == window.id, kFocusWait);
        const QRect middle(window.geometry.center() - QPoint(300, 200), QSize(600, 400));
        LV_VERIFY_CAPTURE(m_x,
                          pixelsOfColour(shot, middle, kSimPictureColour, 6) >
                              middle.width() * middle.height() / 2,
                          kFocusWait);

        const QRect tabBar(window.geometry.center().x() - 100, window.geometry.top() + 4, 200,
                           kSessionTabBar - 8);
        // Low in the window's left part: the mask, far from the question in the middle.
        const QPoint onMask(window.geometry.left() + 60, window.geometry.bottom() - 60);
        const double unmasked = meanGrey(m_x.capture(), tabBar);
        QVERIFY(m_x.closeWindow(window.id));
        LV_VERIFY_CAPTURE(m_x, meanGrey(shot, tabBar) < unmasked - kFocusMaskShade, kFocusWait);
        m_x.click(onMask);
        m_x.movePointer(kFocusPointerAway);
        m_x.saveShot(QStringLiteral("real_focus_question_mask_clicked.png"));
        QVERIFY(m_x.tapKey(kFocusEscape));
        LV_VERIFY_CAPTURE(m_x, meanGrey(shot, tabBar) > unmasked - 2, kFocusWait);
        QVERIFY(program.isRunning());

        QVERIFY(m_x.closeWindow(window.id));
        LV_VERIFY_CAPTURE(m_x, meanGrey(shot, tabBar) < unmasked - kFocusMaskShade, kFocusWait);
        m_x.click(onMask);
        m_x.movePointer(kFocusPointerAway);
        QVERIFY(m_x.tapKey(kFocusReturn));
        QVERIFY2(program.waitForExit(kFocusWait), qPrintable(program.outputTail(60)));
        QCOMPARE(program.ending(), QStringLiteral("exit code 0"));
    }

    // A session window asking for its peer's password is minimised and restored, as a window
    // manager does: the keys are back in the password field, and the password typed without a
    // click and Return connect.
    void restoredWindowGivesTheFieldItsKeysBack()
    {
        ProgramHome home;
        QVERIFY(prepare(home));
        ProgramRun program(home, m_x.display(), QStringLiteral("program"));
        QVERIFY(program.start({QStringLiteral("--connect"), kFocusPasswordPeer}).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(windowShowingPeer(m_x, program, kFocusPasswordPeer).id != 0,
                                 kFocusStartWait);
        const VirtualX::Window window = windowShowingPeer(m_x, program, kFocusPasswordPeer);
        const QRect middle(window.geometry.center() - QPoint(300, 200), QSize(600, 400));
        LV_VERIFY_CAPTURE(m_x, longestAccentRow(shot, middle) >= kFocusFieldFrame, kFocusWait);
        QTRY_COMPARE_WITH_TIMEOUT(m_x.focusWindow(), window.id, kFocusWait);
        m_x.movePointer(kFocusPointerAway);

        // The user minimises it, and the window manager gives the keyboard to another window
        // (the program knows: the field no longer shows it has the keys). Restored, the window
        // gets the keyboard back once the program has shown it again.
        const auto notes = [&program](const char *state) {
            const QRegularExpression note(
                QStringLiteral("^lumivane\\.platform\\.window: window \\d+ %1$")
                    .arg(QLatin1String(state)),
                QRegularExpression::MultilineOption);
            return program.outputTail(100000).count(note);
        };
        const qsizetype minimisedBefore = notes("minimized");
        m_x.giveFocus(m_x.showOwnWindow(QRect(QPoint(0, 0), QSize(100, 100))));
        LV_VERIFY_CAPTURE(m_x, longestAccentRow(shot, middle) < kFocusFieldFrame, kFocusWait);
        m_x.iconifyWindow(window.id);
        QTRY_VERIFY_WITH_TIMEOUT(windowShowingPeer(m_x, program, kFocusPasswordPeer).id == 0,
                                 kFocusWait);
        QTRY_VERIFY_WITH_TIMEOUT(notes("minimized") > minimisedBefore, kFocusWait);
        const qsizetype restoredBefore = notes("restored");
        m_x.restoreWindow(window.id);
        QTRY_VERIFY_WITH_TIMEOUT(notes("restored") > restoredBefore, kFocusWait);
        QCOMPARE(windowShowingPeer(m_x, program, kFocusPasswordPeer).id, window.id);
        m_x.giveFocus(window.id);
        QTRY_COMPARE_WITH_TIMEOUT(m_x.focusWindow(), window.id, kFocusWait);
        LV_VERIFY_CAPTURE(m_x, longestAccentRow(shot, middle) >= kFocusFieldFrame, kFocusWait);
        m_x.saveShot(QStringLiteral("real_focus_password_restored.png"));

        QVERIFY(m_x.typeText(kFocusPassword));
        QVERIFY(m_x.tapKey(kFocusReturn));
        LV_VERIFY_CAPTURE(m_x,
                          pixelsOfColour(shot, middle, kSimPictureColour, 6) >
                              middle.width() * middle.height() / 2,
                          kFocusWait);
        const QString ending = closeWindowsUntilExit(m_x, program, kFocusWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }

    // Each menu of the session's toolbar (control actions, display, keyboard, chat), opened with
    // a click while the remote view has the keys, closes on Escape. The Escape stays with the
    // menu: neither its press nor its release reaches the peer, and a letter typed after it does.
    void theKeyThatClosesAMenuStaysWithTheMenu()
    {
        ProgramHome home;
        QVERIFY(prepare(home));
        ProgramRun program(home, m_x.display(), QStringLiteral("program"));
        QVERIFY(program.start({QStringLiteral("--connect"), kFocusDesktopPeer}).isEmpty());
        QRect frame;
        QRect buttons;
        waitForDesktopSession(program, frame, buttons);
        if (QTest::currentTestFailed())
            return;
        const VirtualX::Window window = windowShowingPeer(m_x, program, kFocusDesktopPeer);
        QVERIFY(window.id != 0);
        // The user works in the session: its view has the keys.
        m_x.click(frame.center());
        QTRY_COMPARE_WITH_TIMEOUT(m_x.focusWindow(), window.id, kFocusWait);
        const QString remote = openedSession(home.inputLog(), kFocusDesktopPeer);
        QVERIFY(!remote.isEmpty());
        QCOMPARE(keyMessagesOf(home.inputLog(), remote).join(", "), QString());

        // The row's accent buttons in order: control actions, display, keyboard, chat; each
        // opens its menu below it.
        const int menuTop = buttons.bottom() + 1 + 6;
        const QStringList menus{QStringLiteral("control"), QStringLiteral("display"),
                                QStringLiteral("keyboard"), QStringLiteral("chat")};
        QStringList expected;
        for (int i = 0; i < menus.size(); ++i) {
            const QPoint button(buttons.left() + i * kSessionRowButton + 16, buttons.center().y());
            const QRect menuArea(button.x() - 10, menuTop + kSessionMenuTopSpace, 60,
                                 2 * kSessionMenuEntry);
            m_x.movePointer(button);
            m_x.click(button);
            LV_VERIFY_CAPTURE(m_x,
                              pixelsOfColour(shot, menuArea, kSimPictureColour, 6) <
                                  menuArea.width() * menuArea.height() / 4,
                              kFocusWait);
            m_x.saveShot(QStringLiteral("real_focus_menu_%1.png").arg(menus[i]));
            QVERIFY(m_x.tapKey(kFocusEscape));
            LV_VERIFY_CAPTURE(m_x,
                              pixelsOfColour(shot, menuArea, kSimPictureColour, 6) >
                                  menuArea.width() * menuArea.height() / 2,
                              kFocusWait);
            // The letter's press and release come after the Escape's: once they arrived, an
            // Escape that reached the peer would be there before them.
            QVERIFY(m_x.typeText(QStringLiteral("a")));
            expected << QStringLiteral("4 down") << QStringLiteral("4 up");
            QTRY_COMPARE_WITH_TIMEOUT(keyMessagesOf(home.inputLog(), remote).join(", "),
                                      expected.join(", "), kFocusWait);
        }

        const QString ending = closeWindowsUntilExit(m_x, program, kFocusWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }

    // The files peer for the starts that follow, and localHome as the program's home folder,
    // where a file-transfer window's local pane starts.
    static bool prepareFiles(ProgramHome &home, const QString &localHome)
    {
        if (!home.isValid() ||
            !QDir().mkpath(home.path(QStringLiteral("peer-files/home/user/docs"))))
            return false;
        home.setEnvironment(QStringLiteral("HOME"), localHome);
        return home.setScenario(q("{'peers': {'" + kFocusFilesPeer.toUtf8() +
                                  "': {'platform': 'Linux', 'files_root': '" +
                                  home.path(QStringLiteral("peer-files")).toUtf8() + "'}}}"));
    }

    // Starts the program and opens a file-transfer window on the files peer.
    void openFilesWindow(ProgramHome &home, ProgramRun &program, VirtualX::Window &window)
    {
        QVERIFY(program.start({}).isEmpty());
        QVERIFY2(waitForFirstWindow(m_x, program, kFocusStartWait).id,
                 qPrintable(program.outputTail(60)));
        startLater(home, {QStringLiteral("--file-transfer"), kFocusFilesPeer},
                   QStringLiteral("files"));
        QVERIFY(QTest::qWaitFor(
            [&] { return (window = windowShowingPeer(m_x, program, kFocusFilesPeer)).id != 0; },
            kFocusWait));
    }

    // The file-transfer window shows where Tab takes the keys: from the local pane's list, each
    // press of Tab changes what the window shows, the focus drawn on each widget it reaches.
    void tabThroughTheFilePanes()
    {
        ProgramHome home;
        // The local pane starts in the program's home folder: one folder in it.
        QVERIFY(QDir().mkpath(home.path(QStringLiteral("local-home/outbox"))));
        QVERIFY(prepareFiles(home, home.path(QStringLiteral("local-home"))));
        ProgramRun program(home, m_x.display(), QStringLiteral("program"));
        VirtualX::Window window;
        openFilesWindow(home, program, window);
        if (QTest::currentTestFailed())
            return;
        // The first row selected with a click, once it shows its folder where the window has
        // settled and the remote pane (three eighths of the window on) shows the peer's folder:
        // until the peer answered, the session's waiting box takes the clicks. The actions on the
        // row take the keys too.
        QPoint row;
        LV_VERIFY_CAPTURE(
            m_x,
            [&] {
                window = windowShowingPeer(m_x, program, kFocusFilesPeer);
                row = window.geometry.topLeft() + kFocusFirstLocalRow;
                const QRect picture(row - QPoint(56, 11), QSize(24, 22));
                const QRect remote(window.geometry.x() + window.geometry.width() * 3 / 8,
                                   picture.y(), 60, picture.height());
                return pixelsOfColour(shot, picture, kFocusFolderColour, 10) > 20 &&
                       pixelsOfColour(shot, remote, kFocusFolderColour, 10) > 20;
            }(),
            kFocusWait);
        m_x.click(row);
        LV_VERIFY_CAPTURE(m_x,
                          pixelsOfColour(shot, QRect(row, QSize(80, 4)), kAccentColour, 4) > 100,
                          kFocusWait);
        QTRY_COMPARE_WITH_TIMEOUT(m_x.focusWindow(), window.id, kFocusWait);
        m_x.movePointer(kFocusPointerAway);
        // Forty presses go round the window's stops (both panes' toolbars, crumbs and lists, the
        // transfer list) more than once; each shows where the keys went.
        QImage before = m_x.capture().copy(window.geometry);
        for (int press = 1; press <= 40; ++press) {
            QVERIFY(m_x.tapKey(kFocusTab));
            QImage now;
            QVERIFY2(QTest::qWaitFor(
                         [&] { return (now = m_x.capture().copy(window.geometry)) != before; },
                         kFocusWait),
                     qPrintable(QStringLiteral("Tab %1 changed nothing on screen").arg(press)));
            if (press <= 3)
                m_x.saveShot(QStringLiteral("real_focus_files_tab_%1.png").arg(press));
            before = now;
        }

        const QString ending = closeWindowsUntilExit(m_x, program, kFocusWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }

    // After the local pane opened another folder (with "Parent directory"), Tab from that button
    // draws the focus on the first crumb, then on each crumb in turn; Space on a crumb opens its
    // folder and the focus stays drawn on the crumb that stands for it, Shift+Tab taking it to the
    // crumb before.
    void crumbsTakeTheKeysAfterAFolderChange()
    {
        ProgramHome home;
        // The pane starts two folders down, in a folder with a file.
        const QString above = home.path(QStringLiteral("h/up"));
        QVERIFY(QDir().mkpath(above + QStringLiteral("/start")));
        QFile note(above + QStringLiteral("/start/note.txt"));
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.close();
        QVERIFY(prepareFiles(home, above + QStringLiteral("/start")));
        m_x.movePointer(kFocusPointerAway);
        ProgramRun program(home, m_x.display(), QStringLiteral("program"));
        VirtualX::Window window;
        openFilesWindow(home, program, window);
        if (QTest::currentTestFailed())
            return;
        // The first row's picture shows the starting folder's file once the window settled, and
        // the remote pane (three eighths of the window on) its folder once the peer answered: the
        // window takes clicks from then on.
        QRect picture;
        LV_VERIFY_CAPTURE(
            m_x,
            [&] {
                window = windowShowingPeer(m_x, program, kFocusFilesPeer);
                picture = QRect(window.geometry.topLeft() + kFocusFirstLocalRow - QPoint(56, 11),
                                QSize(24, 22));
                const QRect remote(window.geometry.x() + window.geometry.width() * 3 / 8,
                                   picture.y(), 60, picture.height());
                return showsContent(shot, picture) &&
                       pixelsOfColour(shot, picture, kFocusFolderColour, 10) == 0 &&
                       pixelsOfColour(shot, remote, kFocusFolderColour, 10) > 20;
            }(),
            kFocusWait);
        const QPoint origin = window.geometry.topLeft();
        const QRect parent = kFocusParentButton.translated(origin);
        const QImage unfocused = m_x.capture().copy(parent);
        m_x.click(parent.center());
        // The folder above lists its folder.
        LV_VERIFY_CAPTURE(m_x, pixelsOfColour(shot, picture, kFocusFolderColour, 10) > 20,
                          kFocusWait);
        QTRY_COMPARE_WITH_TIMEOUT(m_x.focusWindow(), window.id, kFocusWait);
        m_x.movePointer(kFocusPointerAway);
        // Clicked, the button draws no focus: once the pointer left, it looks as before.
        LV_VERIFY_CAPTURE(m_x, shot.copy(parent) == unfocused, kFocusWait);

        // Tab to the crumb of the folder above the one shown, one crumb a press: the root's,
        // then one per folder. Only the local pane's row is looked at (its three eighths of the
        // window): the remote pane may still be settling.
        const QRect row(origin.x(), origin.y() + kFocusNavTop, window.geometry.width() * 3 / 8,
                        kFocusNavHeight);
        const qsizetype crumbs =
            QDir::cleanPath(above).split(QLatin1Char('/'), Qt::SkipEmptyParts).size() + 1;
        QList<QImage> ringed;
        QRect strip;
        QImage shown = m_x.capture();
        for (qsizetype press = 1; press < crumbs; ++press) {
            QVERIFY(m_x.tapKey(kFocusTab));
            QImage now;
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             now = m_x.capture();
                             return !changedArea(shown, now, row).isEmpty();
                         },
                         kFocusWait),
                     qPrintable(QStringLiteral("Tab %1 changed nothing in the row").arg(press)));
            const QRect moved = changedArea(shown, now, row);
            if (press == 1) {
                QVERIFY2(std::abs(moved.left() - (origin.x() + kFocusCrumbsLeft)) <= 4,
                         qPrintable(QStringLiteral("the focus went to %1,%2 %3x%4, not the first "
                                                   "crumb at %5")
                                        .arg(moved.x() - origin.x())
                                        .arg(moved.y() - origin.y())
                                        .arg(moved.width())
                                        .arg(moved.height())
                                        .arg(kFocusCrumbsLeft)));
            }
            strip |= moved;
            ringed << now;
            shown = now;
        }
        m_x.saveShot(QStringLiteral("real_focus_crumb_tabbed.png"));

        // Space: the crumb after it goes with the folder left, and the focus is still drawn on
        // the crumb, which now stands for the folder shown.
        QVERIFY(m_x.tapKey(kFocusSpace));
        const QRect next(strip.right() + 1, row.top(), 40, row.height());
        LV_VERIFY_CAPTURE(m_x,
                          !changedArea(ringed.last(), shot, next).isEmpty() &&
                              shot.copy(strip) == ringed.last().copy(strip),
                          kFocusWait);
        m_x.saveShot(QStringLiteral("real_focus_crumb_opened.png"));
        QVERIFY(m_x.tapChord({kFocusShift, kFocusTab}));
        LV_VERIFY_CAPTURE(m_x, shot.copy(strip) == ringed.at(ringed.size() - 2).copy(strip),
                          kFocusWait);

        const QString ending = closeWindowsUntilExit(m_x, program, kFocusWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }

    // "Text chat" in the toolbar's chat menu opens the session's chat window with the keys in
    // its input, the first time and when opened again: typed without a click, Return sends the
    // text to the peer, and nothing reaches the peer's desktop.
    void sessionChatTakesTheKeysWhenOpened()
    {
        ProgramHome home;
        QVERIFY(prepare(home));
        ProgramRun program(home, m_x.display(), QStringLiteral("program"));
        QVERIFY(program.start({QStringLiteral("--connect"), kFocusDesktopPeer}).isEmpty());
        QRect frame;
        QRect buttons;
        waitForDesktopSession(program, frame, buttons);
        if (QTest::currentTestFailed())
            return;
        const QString session = openedSession(home.inputLog(), kFocusDesktopPeer);
        // The chat button is the accent button before the recording one, at the row's end; its
        // menu's first entry is "Text chat".
        const QPoint chat(buttons.right() - 16 - kSessionRowButton, buttons.center().y());
        const int menuTop = buttons.bottom() + 1 + 6;
        const QPoint textChat(chat.x() + 40,
                              menuTop + kSessionMenuTopSpace + kSessionMenuEntry / 2);
        // The chat window opens at the chat button's left, below the toolbar's show/hide bar.
        const QRect chatWindow(QPoint(chat.x() - 16, menuTop + 1 + kFocusShowHideBar + 12),
                               kFocusChatWindow);
        const QRect chatBody = chatWindow.adjusted(1, kFocusChatTitleBar + 1, -1, -1);
        const QPoint closeChat(chatWindow.right() - 2 - 16,
                               chatWindow.top() + kFocusChatTitleBar / 2);
        const QRect menuArea(chat.x() - 10, menuTop + kSessionMenuTopSpace, 60,
                             2 * kSessionMenuEntry);
        for (int open = 1; open <= 2; ++open) {
            m_x.movePointer(chat);
            m_x.click(chat);
            LV_VERIFY_CAPTURE(m_x,
                              pixelsOfColour(shot, menuArea, kSimPictureColour, 6) <
                                  menuArea.width() * menuArea.height() / 4,
                              kFocusWait);
            m_x.movePointer(textChat);
            m_x.click(textChat);
            LV_VERIFY_CAPTURE(m_x,
                              pixelsOfColour(shot, chatBody, kSimPictureColour, 6) <
                                  chatBody.width() * chatBody.height() / 20,
                              kFocusWait);
            // The input has the keys once its caret shows (it blinks: looked for until it does).
            const QRect input(chatWindow.left() + 10, chatWindow.bottom() - 52, 160, 40);
            LV_VERIFY_CAPTURE(m_x, showsCaret(shot, input), kFocusWait);
            m_x.saveShot(QStringLiteral("real_focus_chat_open_%1.png").arg(open));
            const QString text = QStringLiteral("typed %1").arg(open);
            QVERIFY(m_x.typeText(text));
            QVERIFY(m_x.tapKey(kFocusReturn));
            QTRY_COMPARE_WITH_TIMEOUT(sentTexts(home.inputLog(), "chat").size(), open, kFocusWait);
            QCOMPARE(sentTexts(home.inputLog(), "chat").last(), text);
            QCOMPARE(keysReachingSession(home.inputLog(), session), 0);
            m_x.saveShot(QStringLiteral("real_focus_chat_sent_%1.png").arg(open));
            // Closed with its close button, to be opened again.
            m_x.movePointer(closeChat);
            m_x.click(closeChat);
            LV_VERIFY_CAPTURE(m_x,
                              pixelsOfColour(shot, chatBody, kSimPictureColour, 6) >
                                  chatBody.width() * chatBody.height() / 2,
                              kFocusWait);
        }
        const QString ending = closeWindowsUntilExit(m_x, program, kFocusWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }

    // The chat button of a client's card opens the chat beside it with the keys in its input,
    // the first time and when opened again: typed without a click, Return sends the text to the
    // client.
    void cmChatTakesTheKeysWhenOpened()
    {
        ProgramHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario(q("{'cm': {'clients': [{'name': 'Alice', 'peer_id': '" +
                                   kFocusCmPeer.toUtf8() + "', 'authorized': true}]}}")));
        ProgramRun program(home, m_x.display(), QStringLiteral("cm"));
        VirtualX::Window window;
        QPoint tab; // on the client's tab
        startCmWindow(program, 70, window, tab);
        if (QTest::currentTestFailed())
            return;
        const auto onlyWindow = [&] {
            return onlyWindowOf(program);
        };
        for (int open = 1; open <= 2; ++open) {
            // The chat button at the right of the card's header, in the window's right edge.
            // Clicked once the card shows it where the window is now: on a loaded machine the
            // client's card may come after the window, and a click would meet the bare window.
            QPoint chatButton;
            LV_VERIFY_CAPTURE(
                m_x,
                [&] {
                    window = onlyWindow();
                    chatButton = QPoint(window.geometry.right() - 36, window.geometry.top() + 62);
                    return showsContent(shot, QRect(chatButton - QPoint(8, 8), QSize(16, 16)));
                }(),
                kFocusWait);
            m_x.movePointer(chatButton);
            m_x.click(chatButton);
            QTRY_VERIFY_WITH_TIMEOUT((window = onlyWindow()).geometry.width() == 700, kFocusWait);
            const QRect side(
                window.geometry.topLeft(),
                QSize(window.geometry.width() - kFocusCmCard, window.geometry.height()));
            // The input at the side's bottom has the keys once its caret shows.
            const QRect input(side.left() + 12, side.bottom() - 52, 200, 40);
            LV_VERIFY_CAPTURE(m_x, showsCaret(shot, input), kFocusWait);
            m_x.saveShot(QStringLiteral("real_focus_cm_chat_open_%1.png").arg(open));
            const QString text = QStringLiteral("typed %1").arg(open);
            QVERIFY(m_x.typeText(text));
            QVERIFY(m_x.tapKey(kFocusReturn));
            QTRY_COMPARE_WITH_TIMEOUT(sentTexts(home.inputLog(), "cm_send_chat").size(), open,
                                      kFocusWait);
            QCOMPARE(sentTexts(home.inputLog(), "cm_send_chat").last(), text);
            // The same button closes the chat again.
            const QPoint again(window.geometry.right() - 36, window.geometry.top() + 62);
            m_x.movePointer(again);
            m_x.click(again);
            QTRY_VERIFY_WITH_TIMEOUT((window = onlyWindow()).geometry.width() == 300, kFocusWait);
        }
        const QString ending = closeWindowsUntilExit(m_x, program, kFocusWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }

    // The connection manager's close question asks (the tab bar's close button, two clients)
    // when a client writes: the chat opens beside the card beneath the question, which keeps
    // the keys. Typed without a click, letters stay out of the chat and Escape answers the
    // question Cancel; the keys are then in the chat's input, and Return sends the client only
    // what was typed after.
    void cmChatBeneathTheCloseQuestionTakesNoKeys()
    {
        ProgramHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario(q(
            "{'cm': {'clients': [{'id': 1, 'name': 'Alice', 'peer_id': '" + kFocusCmPeer.toUtf8() +
            "', 'authorized': true}, {'id': 2, 'name': 'Bob', 'peer_id': '" +
            kFocusSecondDesktopPeer.toUtf8() + "', 'authorized': true}]}}")));
        QVERIFY(home.setLocalOptions(
            {{QLatin1String("enable-confirm-closing-tabs"), QLatin1String("Y")}}));
        ProgramRun program(home, m_x.display(), QStringLiteral("cm"));
        VirtualX::Window window;
        QPoint tab; // on the first client's tab
        startCmWindow(program, 40, window, tab);
        if (QTest::currentTestFailed())
            return;
        const auto onlyWindow = [&] {
            return onlyWindowOf(program);
        };
        // The card shows once both clients' tabs are there.
        const QRect card = window.geometry.adjusted(1, kFocusCmTabBar, -1, -1);
        LV_VERIFY_CAPTURE(m_x, showsContent(shot, card.adjusted(10, 10, -10, -400)), kFocusWait);
        const int lightBefore = lightPixels(m_x.capture(), card);

        // The tab bar's close button (its last 27 units) asks first: the question's light box
        // shows over the card.
        const QPoint close(window.geometry.right() - 13, window.geometry.top() + 14);
        m_x.movePointer(close);
        m_x.click(close);
        LV_VERIFY_CAPTURE(m_x, lightPixels(shot, card) > lightBefore + 10000, kFocusWait);
        m_x.movePointer(tab);

        // Alice writes: the window grows with the chat beside the card, beneath the question.
        QVERIFY(home.control(
            QJsonObject{{QLatin1String("hook"), QLatin1String("cm")},
                        {QLatin1String("command"),
                         QJsonObject{{QLatin1String("op"), QLatin1String("chat")},
                                     {QLatin1String("id"), 1},
                                     {QLatin1String("text"), QLatin1String("still there?")}}}}));
        QTRY_VERIFY_WITH_TIMEOUT((window = onlyWindow()).geometry.width() == 700, kFocusWait);
        const QRect side(window.geometry.topLeft() + QPoint(10, 40),
                         QSize(window.geometry.width() - kFocusCmCard - 20, 380));
        LV_VERIFY_CAPTURE(m_x, showsContent(shot, side), kFocusWait);
        m_x.saveShot(QStringLiteral("real_focus_cm_chat_beneath_question.png"));

        QVERIFY(m_x.typeText(QStringLiteral("ok")));
        QVERIFY(m_x.tapKey(kFocusEscape));
        QVERIFY(m_x.typeText(QStringLiteral("typed after")));
        QVERIFY(m_x.tapKey(kFocusReturn));
        QTRY_COMPARE_WITH_TIMEOUT(sentTexts(home.inputLog(), "cm_send_chat").size(), 1, kFocusWait);
        QCOMPARE(sentTexts(home.inputLog(), "cm_send_chat").first(), QStringLiteral("typed after"));
        // The window stayed: Escape answered Cancel.
        QVERIFY(onlyWindow().id == window.id);
        m_x.saveShot(QStringLiteral("real_focus_cm_chat_after_question.png"));

        // Asked again, Return answers OK: the connections close and the program ends.
        const QRect wholeWindow = window.geometry.adjusted(1, kFocusCmTabBar, -1, -1);
        const QImage beforeAsked = m_x.capture();
        const QPoint closeNow(window.geometry.right() - 13, window.geometry.top() + 14);
        m_x.movePointer(closeNow);
        m_x.click(closeNow);
        // The question's box, larger than the connected time that changes every second.
        LV_VERIFY_CAPTURE(
            m_x,
            [&] {
                const QRect box = changedArea(beforeAsked, shot, wholeWindow);
                return box.width() > 180 && box.height() > 120;
            }(),
            kFocusWait);
        QVERIFY(m_x.tapKey(kFocusReturn));
        QVERIFY2(program.waitForExit(kFocusWait), qPrintable(program.outputTail(60)));
        QCOMPARE(program.ending(), QStringLiteral("exit code 0"));
    }
};

LV_TEST_MAIN(TestRealKeyboardFocus)
#include "tst_real_keyboard_focus.moc"
