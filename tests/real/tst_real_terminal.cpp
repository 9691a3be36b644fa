// The remote terminal as a user meets it, with the real program on a virtual X server and real X
// events: "--terminal" with a peer's ID opens a terminal window whose first tab opens a terminal
// on the simulated peer; typed keys reach the peer's shell, whose coloured answer is painted in
// the window; a larger window gives the peer a larger terminal; Ctrl+Shift+T opens a second tab
// on the same connection with a terminal of its own; Ctrl+Shift+W closes it (ending its remote
// terminal) and the first keeps working; the program ends cleanly with its windows.

#include "support/real_program.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTest>

using namespace lvtest;

namespace {

constexpr int kTerminalStartWait = 90000;
constexpr int kTerminalWait = 30000;
// Two million lines are parsed at the parser's own pace, a good while under the sanitizers.
constexpr int kFloodWait = 300000;
constexpr quint32 kTerminalReturn = 0xff0d;
constexpr quint32 kTerminalControl = 0xffe3;
constexpr quint32 kTerminalShift = 0xffe1;
const QString kTerminalPeer = QStringLiteral("700100900");
// The terminal page's red and green (the shell's "colors" paints blocks of its first eight
// colours as backgrounds).
const QColor kTerminalRed(0xCD, 0x31, 0x31);
const QColor kTerminalGreen(0x0D, 0xBC, 0x79);
// The line under the selected tab.
const QColor kTabLine(0xB8, 0x89, 0x2A);

// The peer's terminal calls as "kind terminal [rows x cols | data]", with their session.
struct TerminalCall
{
    QString kind;
    int terminal = 0;
    QString session;
    QString data;
    int rows = 0;
    int cols = 0;
};

QList<TerminalCall> terminalCalls(const QList<QJsonObject> &log)
{
    QList<TerminalCall> out;
    for (const QJsonObject &e : log) {
        const QString kind = e.value("kind").toString();
        if (!kind.startsWith(QLatin1String("terminal_")))
            continue;
        out << TerminalCall{kind,
                            e.value("terminal").toInt(),
                            e.value("session").toString(),
                            e.value("data").toString(),
                            e.value("rows").toInt(),
                            e.value("cols").toInt()};
    }
    return out;
}

QString typedInto(const QList<TerminalCall> &calls, int terminal)
{
    QString out;
    for (const TerminalCall &c : calls) {
        if (c.kind == QLatin1String("terminal_input") && c.terminal == terminal)
            out += c.data;
    }
    return out;
}

std::optional<TerminalCall> lastOf(const QList<TerminalCall> &calls, const QString &kind,
                                   int terminal)
{
    for (auto it = calls.crbegin(); it != calls.crend(); ++it) {
        if (it->kind == kind && it->terminal == terminal)
            return *it;
    }
    return std::nullopt;
}

} // namespace

class TestRealTerminal : public QObject
{
    Q_OBJECT

    VirtualX m_x;
    ProgramHome m_home;

    // The peer's "terminal_open" of a terminal once it comes, or none within kTerminalWait.
    std::optional<TerminalCall> waitForTerminalOpen(int terminal) const
    {
        std::optional<TerminalCall> call;
        const bool came = QTest::qWaitFor(
            [&] {
                call = lastOf(terminalCalls(m_home.inputLog()), "terminal_open", terminal);
                return call.has_value();
            },
            kTerminalWait);
        return came ? call : std::nullopt;
    }

    VirtualX::Window terminalWindow(const ProgramRun &program) const
    {
        for (const VirtualX::Window &w : m_x.windowsOf(program.pid())) {
            if (w.title.startsWith(kTerminalPeer))
                return w;
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        const QString error = m_x.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(m_home.isValid());
        QVERIFY(m_home.setScenario(q("{'peers': {'" + kTerminalPeer.toUtf8() +
                                     "': {'username': 'ann', 'hostname': 'box'}}}")));
    }

    void typeResizeAndUseTwoTabs()
    {
        ProgramRun program(m_home, m_x.display(), QStringLiteral("program"));
        const QString error = program.start({QStringLiteral("--terminal"), kTerminalPeer});
        QVERIFY2(error.isEmpty(), qPrintable(error));

        VirtualX::Window window;
        QVERIFY2(QTest::qWaitFor([&] { return (window = terminalWindow(program)).id != 0; },
                                 kTerminalStartWait),
                 qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        QVERIFY2(waitForTerminalOpen(1), "the first tab opened no terminal on the peer");
        const TerminalCall opened = *lastOf(terminalCalls(m_home.inputLog()), "terminal_open", 1);

        // A click into the terminal gives the window the keys; the shell answers in colour.
        m_x.click(window.geometry.center());
        QTRY_COMPARE_WITH_TIMEOUT(m_x.focusWindow(), window.id, kTerminalWait);
        QVERIFY(m_x.typeText(QStringLiteral("colors")));
        QVERIFY(m_x.tapKey(kTerminalReturn));
        QTRY_COMPARE_WITH_TIMEOUT(typedInto(terminalCalls(m_home.inputLog()), 1),
                                  QStringLiteral("colors\r"), kTerminalWait);
        QRect red;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         red = areaOfColour(m_x.capture(), window.geometry, kTerminalRed);
                         return red.width() >= 20 && red.height() >= 10;
                     },
                     kTerminalWait),
                 "the shell's coloured answer was not painted");
        QVERIFY(!areaOfColour(m_x.capture(), window.geometry, kTerminalGreen).isEmpty());
        m_x.saveShot(QStringLiteral("real_terminal_colors.png"));

        // A larger window: the peer's terminal grows with it.
        // Still inside the screen, so that its close button stays in reach.
        const QSize larger = window.geometry.size() + QSize(100, 100);
        m_x.resizeWindow(window.id, larger);
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const auto resized =
                             lastOf(terminalCalls(m_home.inputLog()), "terminal_resize", 1);
                         return resized && resized->cols > opened.cols &&
                                resized->rows > opened.rows;
                     },
                     kTerminalWait),
                 "the peer's terminal did not follow the window's size");
        QTRY_VERIFY_WITH_TIMEOUT(terminalWindow(program).geometry.size() == larger, kTerminalWait);
        window = terminalWindow(program);

        // A second tab on the same connection, with its own terminal.
        QVERIFY(m_x.tapChord({kTerminalControl, kTerminalShift, 't'}));
        QVERIFY2(waitForTerminalOpen(2), "the second tab opened no terminal");
        QCOMPARE(lastOf(terminalCalls(m_home.inputLog()), "terminal_open", 2)->session,
                 opened.session);
        QCOMPARE(openedSessions(m_home.inputLog()).size(), 1);
        // Once the new tab's page shows (no coloured blocks in it), keys go to its terminal.
        LV_VERIFY_CAPTURE(m_x, areaOfColour(shot, window.geometry, kTerminalRed).isEmpty(),
                          kTerminalWait);
        QVERIFY(m_x.typeText(QStringLiteral("echo two")));
        QVERIFY(m_x.tapKey(kTerminalReturn));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return typedInto(terminalCalls(m_home.inputLog()), 2) ==
                                QLatin1String("echo two\r");
                     },
                     kTerminalWait),
                 qPrintable("first terminal: " +
                            typedInto(terminalCalls(m_home.inputLog()), 1).toHtmlEscaped()));
        m_x.saveShot(QStringLiteral("real_terminal_second_tab.png"));

        // Closing it ends its remote terminal; the first tab keeps its terminal and the keys.
        QVERIFY(m_x.tapChord({kTerminalControl, kTerminalShift, 'w'}));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return lastOf(terminalCalls(m_home.inputLog()), "terminal_close", 2)
                             .has_value();
                     },
                     kTerminalWait),
                 "closing the second tab did not end its terminal");
        QVERIFY(!lastOf(terminalCalls(m_home.inputLog()), "terminal_close", 1));
        QVERIFY(terminalWindow(program).id != 0);
        // The first tab's page shows again, its blocks still there.
        LV_VERIFY_CAPTURE(m_x, !areaOfColour(shot, window.geometry, kTerminalRed).isEmpty(),
                          kTerminalWait);
        QVERIFY(m_x.typeText(QStringLiteral("echo one")));
        QVERIFY(m_x.tapKey(kTerminalReturn));
        QTRY_COMPARE_WITH_TIMEOUT(typedInto(terminalCalls(m_home.inputLog()), 1),
                                  QStringLiteral("colors\recho one\r"), kTerminalWait);
        QVERIFY(!closedSession(m_home.inputLog(), opened.session));
        m_x.saveShot(QStringLiteral("real_terminal_one_tab_left.png"));

        const QString ending = closeWindowsUntilExit(m_x, program, kTerminalWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }

    // A closed terminal window is hidden and taken again by the next terminal, as the other
    // session windows are: twenty terminals opened by later starts ("--terminal ID") and closed
    // as a window manager closes them leave the program no more top-level X windows, shown or
    // hidden, than it had after the second, and the terminal of the window taken again works.
    void closedWindowIsTakenAgain()
    {
        constexpr int kCycles = 20;
        ProgramHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario(q("{'peers': {'" + kTerminalPeer.toUtf8() +
                                   "': {'username': 'ann', 'hostname': 'box'}}}")));
        ProgramRun program(home, m_x.display(), QStringLiteral("program"));
        const QString error = program.start({});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const VirtualX::Window mainWindow = waitForFirstWindow(m_x, program, kTerminalStartWait);
        QVERIFY2(mainWindow.id, qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        // Later starts go to the running program once it listens.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(home.linkSocket()), kTerminalWait);

        const auto opens = [&] {
            QList<TerminalCall> out;
            for (const TerminalCall &c : terminalCalls(home.inputLog())) {
                if (c.kind == QLatin1String("terminal_open"))
                    out << c;
            }
            return out;
        };
        qsizetype settled = 0;
        VirtualX::Window window;
        for (int cycle = 1; cycle <= kCycles + 1; ++cycle) {
            ProgramRun later(home, m_x.display(), QStringLiteral("terminal-%1").arg(cycle));
            QVERIFY(later.start({QStringLiteral("--terminal"), kTerminalPeer}).isEmpty());
            QVERIFY(later.waitForExit(kTerminalWait));
            QCOMPARE(later.ending(), QStringLiteral("exit code 0"));
            QVERIFY2(QTest::qWaitFor([&] { return (window = terminalWindow(program)).id != 0; },
                                     kTerminalWait),
                     qPrintable(QStringLiteral("cycle %1: %2")
                                    .arg(cycle)
                                    .arg(describeWindows(m_x.windowsOf(program.pid())))));
            QVERIFY2(QTest::qWaitFor([&] { return opens().size() == cycle; }, kTerminalWait),
                     qPrintable(QStringLiteral("cycle %1 opened no terminal").arg(cycle)));
            if (cycle > kCycles)
                break;
            const QString session = opens().last().session;
            QVERIFY(m_x.closeWindow(window.id));
            QVERIFY2(
                QTest::qWaitFor([&] { return terminalWindow(program).id == 0; }, kTerminalWait),
                qPrintable(QStringLiteral("cycle %1: the window did not go").arg(cycle)));
            QTRY_VERIFY_WITH_TIMEOUT(closedSession(home.inputLog(), session), kTerminalWait);
            QVERIFY(program.isRunning());
            if (cycle == 2)
                settled = m_x.allWindowsOf(program.pid()).size();
        }
        const QList<VirtualX::Window> all = m_x.allWindowsOf(program.pid());
        QVERIFY2(all.size() <= settled, qPrintable(QStringLiteral("%1 windows after %2 cycles, %3 "
                                                                  "after 2: %4")
                                                       .arg(all.size())
                                                       .arg(kCycles)
                                                       .arg(settled)
                                                       .arg(describeWindows(all))));

        // The terminal of the window taken again takes keys and answers.
        const TerminalCall last = opens().last();
        m_x.click(window.geometry.center());
        QTRY_COMPARE_WITH_TIMEOUT(m_x.focusWindow(), window.id, kTerminalWait);
        QVERIFY(m_x.typeText(QStringLiteral("colors")));
        QVERIFY(m_x.tapKey(kTerminalReturn));
        const auto typedIntoLast = [&] {
            QString typed;
            for (const TerminalCall &c : terminalCalls(home.inputLog())) {
                if (c.kind == QLatin1String("terminal_input") && c.session == last.session &&
                    c.terminal == last.terminal)
                    typed += c.data;
            }
            return typed;
        };
        QTRY_COMPARE_WITH_TIMEOUT(typedIntoLast(), QStringLiteral("colors\r"), kTerminalWait);
        LV_VERIFY_CAPTURE(m_x, areaOfColour(shot, window.geometry, kTerminalRed).width() >= 20,
                          kTerminalWait);
        m_x.saveShot(QStringLiteral("real_terminal_taken_again.png"));
        const QString ending = closeWindowsUntilExit(m_x, program, kTerminalWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }

    void newTabsOpenAtTheirSizeAndAFloodLeavesTheWindowAnswering()
    {
        // The peer's calls of this start only.
        QFile::remove(m_home.inputFile());
        ProgramRun program(m_home, m_x.display(), QStringLiteral("flood"));
        const QString error = program.start({QStringLiteral("--terminal"), kTerminalPeer});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        VirtualX::Window window;
        QVERIFY2(QTest::qWaitFor([&] { return (window = terminalWindow(program)).id != 0; },
                                 kTerminalStartWait),
                 qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        QVERIFY(waitForTerminalOpen(1));
        const TerminalCall first = *lastOf(terminalCalls(m_home.inputLog()), "terminal_open", 1);
        QVERIFY2(first.rows > 5 && first.cols > 20,
                 qPrintable(QStringLiteral("%1x%2").arg(first.rows).arg(first.cols)));
        m_x.click(window.geometry.center());
        QTRY_COMPARE_WITH_TIMEOUT(m_x.focusWindow(), window.id, kTerminalWait);
        QVERIFY(m_x.typeText(QStringLiteral("colors")));
        QVERIFY(m_x.tapKey(kTerminalReturn));
        LV_VERIFY_CAPTURE(m_x, !areaOfColour(shot, window.geometry, kTerminalRed).isEmpty(),
                          kTerminalWait);

        // A tab added with the keys opens on the peer at the size its view shows, the first's.
        QVERIFY(m_x.tapChord({kTerminalControl, kTerminalShift, 't'}));
        QVERIFY2(waitForTerminalOpen(2), "the second tab opened no terminal");
        const TerminalCall second = *lastOf(terminalCalls(m_home.inputLog()), "terminal_open", 2);
        QCOMPARE(QSize(second.cols, second.rows), QSize(first.cols, first.rows));
        LV_VERIFY_CAPTURE(m_x, areaOfColour(shot, window.geometry, kTerminalRed).isEmpty(),
                          kTerminalWait);

        // A flood of output there, 500,000 lines, and the colours after it.
        QVERIFY(m_x.typeText(QStringLiteral("seq 500000")));
        QVERIFY(m_x.tapKey(kTerminalReturn));
        QVERIFY(m_x.typeText(QStringLiteral("colors")));
        QVERIFY(m_x.tapKey(kTerminalReturn));
        QTRY_COMPARE_WITH_TIMEOUT(typedInto(terminalCalls(m_home.inputLog()), 2),
                                  QStringLiteral("seq 500000\rcolors\r"), kTerminalWait);
        // While it is painted the window answers the keys: a third tab opens.
        QVERIFY(m_x.tapChord({kTerminalControl, kTerminalShift, 't'}));
        QVERIFY2(waitForTerminalOpen(3), "the window did not answer during the flood");
        // The flood is shown whole and in order: the colours its shell answered after it are
        // painted once every line before them was.
        QVERIFY(m_x.tapChord({kTerminalControl, '2'}));
        LV_VERIFY_CAPTURE(m_x, !areaOfColour(shot, window.geometry, kTerminalRed).isEmpty(),
                          kFloodWait);
        m_x.saveShot(QStringLiteral("real_terminal_after_flood.png"));

        // The middle tab is selected (its line under it); closing the tab to its right keeps it
        // selected, and the keys stay with its shell.
        const QRect bar(window.geometry.topLeft(), QSize(window.geometry.width(), 40));
        // The line is the lowest row of that colour in the bar (the brand's mark and the tab's
        // icon share it, higher up).
        const auto lineOf = [&](const QImage &shot) {
            const QRect all = areaOfColour(shot, bar, kTabLine, 4);
            return all.isEmpty()
                       ? all
                       : areaOfColour(shot, QRect(bar.left(), all.bottom(), bar.width(), 1),
                                      kTabLine, 4);
        };
        QRect selected;
        LV_VERIFY_CAPTURE(m_x, (selected = lineOf(shot)).width() > 40, kTerminalWait);
        const QPoint closeRight(selected.right() + selected.width() - 6 - 9,
                                selected.bottom() - 13);
        m_x.click(closeRight);
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return lastOf(terminalCalls(m_home.inputLog()), "terminal_close", 3)
                             .has_value();
                     },
                     kTerminalWait),
                 "the tab to the right did not close");
        LV_COMPARE_CAPTURE(m_x, lineOf(shot), selected, kTerminalWait);
        m_x.saveShot(QStringLiteral("real_terminal_right_tab_closed.png"));
        m_x.click(window.geometry.center());
        QVERIFY(m_x.typeText(QStringLiteral("echo kept")));
        QVERIFY(m_x.tapKey(kTerminalReturn));
        QTRY_COMPARE_WITH_TIMEOUT(typedInto(terminalCalls(m_home.inputLog()), 2),
                                  QStringLiteral("seq 500000\rcolors\recho kept\r"), kTerminalWait);
        // One tab left, the window closes without asking.
        QVERIFY(m_x.tapChord({kTerminalControl, kTerminalShift, 'w'}));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return lastOf(terminalCalls(m_home.inputLog()), "terminal_close", 2).has_value();
            },
            kTerminalWait));

        const QString ending = closeWindowsUntilExit(m_x, program, kTerminalWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }
};

LV_TEST_MAIN(TestRealTerminal)
#include "tst_real_terminal.moc"
