#pragma once

// Runs the real program as a user runs it: the built executable in a process of its own, on a
// virtual X server of the test's own, with a private home (data, runtime and XDG folders, a
// scenario for the stand-in core and the file it writes its input log to). The test drives it
// with real X events (XTest) and checks it through the X server (window geometry, captures of
// the screen) and the stand-in core's input file.

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

struct xcb_connection_t;

namespace lvtest {

// A virtual X server (Xvfb) on a display it picks itself, and this test's connection to it.
class VirtualX
{
public:
    VirtualX();
    ~VirtualX();
    VirtualX(const VirtualX &) = delete;
    VirtualX &operator=(const VirtualX &) = delete;

    // Starts the server and connects to it; answers what failed, or an empty text.
    QString start(QSize screen = QSize(1600, 1000));
    // ":N", for DISPLAY.
    QString display() const { return m_display; }
    QSize screenSize() const { return m_screen; }

    struct Window
    {
        quint32 id = 0;
        QRect geometry; // on the screen
        QString title;
        qint64 pid = 0;       // of the process that made it, as it says (_NET_WM_PID)
        bool tooltip = false; // a tooltip under a resting pointer, no window of the user's
    };
    // The shown top-level windows of a process but its tooltips, bottom of the stack first.
    QList<Window> windowsOf(qint64 pid) const;
    // Every shown top-level window, bottom of the stack first.
    QList<Window> windows() const;
    // Every top-level window of a process, shown or not (a hidden window is still one the X
    // server keeps), bottom of the stack first.
    QList<Window> allWindowsOf(qint64 pid) const;
    // The window that has the keyboard focus, or 0.
    quint32 focusWindow() const;

    // The screen as the X server shows it (RGB32), or a null image.
    QImage capture() const;
    // Writes the screen as name in LV_SCREENSHOT_DIR for a person to look at; nothing when that
    // is not set.
    void saveShot(const QString &name) const;

    // A plain window of the test's own (another application's, as far as the program knows),
    // shown on top of everything; answers its id.
    quint32 showOwnWindow(const QRect &geometry);

    // Real input, as a keyboard and a mouse would give it. Each returns once the server has
    // handled the events.
    void movePointer(QPoint at);
    // Clicks once what is around the point has come to rest, as a user aims at a target that
    // stands still: a toolbar still sliding, a menu still fading or a card still laying itself
    // out would move the target under the click (at most a second and a half of waiting).
    void click(QPoint at, int button = 1);
    // Two clicks as one double click: the wait for rest comes before the first only (the first
    // click's own change, a row selected, would hold the second past the double-click time).
    void doubleClick(QPoint at, int button = 1);
    // Presses a button at from (once what is there has come to rest), moves to `to` with it held
    // and releases it there.
    void drag(QPoint from, QPoint to, int button = 1);
    // Types characters the keyboard map has, with Shift where they need it; false (typing
    // nothing) when one is missing.
    bool typeText(const QString &text);
    // Presses and releases the key of a keysym (for example 0xff0d, Return).
    bool tapKey(quint32 keysym);
    // Presses the keys of the keysyms in order and releases them in reverse (a shortcut such as
    // Control_L, Shift_L, t); false (pressing nothing) when one is missing.
    bool tapChord(const QList<quint32> &keysyms);
    // Sizes a window as a window manager would on the user's drag of its edge.
    void resizeWindow(quint32 window, QSize size);
    // Minimises a window as a window manager does when the user minimises it; the window leaves
    // the shown ones until its program shows it again.
    void iconifyWindow(quint32 window);
    // Restores a minimised window as a window manager does on the user's click of its entry in
    // the task bar: WM_STATE says Normal and the window shows again. The keyboard focus comes
    // after that, with giveFocus.
    void restoreWindow(quint32 window);
    // Gives a shown window the keyboard focus, as a window manager does to the window it
    // activates.
    void giveFocus(quint32 window);
    // Does what a window manager does when a program asks to minimise one of its windows
    // (ICCCM 4.1.4, WM_CHANGE_STATE to Iconic): iconifies it as iconifyWindow does. The first
    // call starts listening for the requests, so call it once before the action that asks, then
    // while waiting for the window to go; each call handles the requests that came since.
    void honourIconifyRequests();
    // Asks a window to close as a window manager does on the user's Alt+F4, taskbar or title-bar
    // close (ICCCM 4.2.8.1): WM_PROTOCOLS with WM_DELETE_WINDOW, sent to the client that made the
    // window. False (sending nothing) when the window does not take that message: a window
    // manager would kill such a client instead.
    bool closeWindow(quint32 window);

private:
    struct Key
    {
        quint8 code = 0;
        bool shift = false;
    };
    std::optional<Key> keyOf(quint32 keysym) const;
    void fakeKey(quint8 code, bool down);
    void sync() const;
    quint32 atom(const char *name) const;
    void waitUntilStill(QPoint at) const;
    void clicks(QPoint at, int button, int count);
    // Captures through a segment of shared memory when the server offers MIT-SHM.
    void shareCaptures();
    QList<Window> topLevelWindows(bool shownOnly) const;

    QProcess m_server;
    QTemporaryDir m_dir;
    QString m_display;
    QSize m_screen;
    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    bool m_watchingIconify = false;
    mutable QElapsedTimer m_sinceCapture;
    void *m_shared = nullptr;
    mutable QImage m_frame;
    quint32 m_segment = 0;
};

// The program's own folders and files for one test, fresh for each test and removed after it.
class ProgramHome
{
public:
    ProgramHome();

    bool isValid() const { return m_dir.isValid(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // XDG_RUNTIME_DIR, private to the user (0700) as the session's own is.
    QString runtimeDirectory() const { return path(QStringLiteral("runtime")); }
    // Where the running program listens for the links and arguments of later starts.
    QString linkSocket() const;
    QString inputFile() const { return path(QStringLiteral("input.jsonl")); }
    // The FIFO the stand-in core reads commands from (LUMIVANE_SIM_CONTROL).
    QString controlFile() const { return path(QStringLiteral("control.fifo")); }
    // Hands the running program's stand-in core a command, as the world outside the program
    // would act ({"hook": "change_theme", "dark": "dark"}, {"hook": "cm", "command": {...}},
    // ...); false when no program read it within the timeout.
    bool control(const QJsonObject &command, int timeoutMs = 10000) const;

    // The stand-in core's scenario (LUMIVANE_SIM_SCENARIO) for the starts that follow.
    bool setScenario(const QByteArray &json);
    // The local options the core keeps from an earlier start (its option file's
    // "local_options"), as a user who signed in or chose them before has them.
    bool setLocalOptions(const QJsonObject &local);
    // The program's environment on that display: this process's, with the home's folders.
    QProcessEnvironment environment(const QString &display) const;
    // A variable the starts that follow get on top of that.
    void setEnvironment(const QString &name, const QString &value)
    {
        m_extraEnvironment.insert(name, value);
    }
    // The lines the stand-in core wrote to its input file so far.
    QList<QJsonObject> inputLog() const;

private:
    QTemporaryDir m_dir;
    QMap<QString, QString> m_extraEnvironment;
};

// One start of the program. Its output goes to files of the home, so that a chatty program
// never blocks on a full pipe; when the test failed, its end is printed.
class ProgramRun
{
public:
    // The program of this build: LV_PROGRAM, else lumivane next to the test's executable.
    static QString executable();

    ProgramRun(const ProgramHome &home, const QString &display, const QString &name);
    ~ProgramRun();
    ProgramRun(const ProgramRun &) = delete;
    ProgramRun &operator=(const ProgramRun &) = delete;

    // Starts it with these arguments; answers what failed, or an empty text.
    QString start(const QStringList &arguments);
    // Its process ID, kept after it ended.
    qint64 pid() const { return m_pid; }
    // Waits until it ended (within the timeout); true when it did.
    bool waitForExit(int timeoutMs);
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // Milliseconds since it started, for timing what happens to it against its end.
    qint64 runningMs() const { return m_sinceStart.elapsed(); }
    // When its end was seen (by a wait for it, or by the test's event loop), in runningMs();
    // none while it runs.
    std::optional<qint64> endedAtMs() const { return m_endedAtMs; }
    // How it ended: "exit code N" or "crashed"; for comparisons with "exit code 0".
    QString ending() const;
    // The last lines of its output, for a failure message.
    QString outputTail(int lines = 300) const;
    // The leaks LeakSanitizer reported when it ended, one text (with its stack) each.
    QStringList leakReports() const;

private:
    QProcess m_process;
    QString m_output;
    qint64 m_pid = 0;
    QElapsedTimer m_sinceStart;
    std::optional<qint64> m_endedAtMs;
};

// ---- Reading windows and the input file ----

// The brand's accent: the main window's Connect button and the dialogs' default buttons are
// filled with it.
inline const QColor kAccentColour(0xb8, 0x89, 0x2a);

// Waits until the program shows one window and that window has painted: its main window after
// a start. Answers it, or a window of id 0 when none came in time.
VirtualX::Window waitForFirstWindow(const VirtualX &x, const ProgramRun &program, int timeoutMs);

// Windows as short texts ("'title' 960x860+320+70, ..."), for failure messages.
QString describeWindows(const QList<VirtualX::Window> &windows);
// The program's window whose title names the peer, as a session window names the peer of its
// current tab: with the peer's host name once the core has it ("700100200@sim-700100200 - ..."),
// a peer met for the first time without ("700100200 - ..."). None (id 0) when no window does.
VirtualX::Window windowShowingPeer(const VirtualX &x, const ProgramRun &program,
                                   const QString &peer);
// The ID of the first session the core opened for the peer, or an empty text.
QString openedSession(const QList<QJsonObject> &log, const QString &peer);
// The IDs of every session the core opened, in order.
QStringList openedSessions(const QList<QJsonObject> &log);
bool closedSession(const QList<QJsonObject> &log, const QString &session);

// ---- A session window's toolbar ----

// The stand-in peer paints its (first) display in this colour.
inline const QColor kSimPictureColour(0x1d, 0x4e, 0x6e);
// A session window's tab bar; the toolbar stands within the band below it.
inline constexpr int kSessionTabBar = 30;
inline constexpr int kSessionToolbarBand = 90;
// Each button of the toolbar's row takes 36 across: 32 and 2 on either side.
inline constexpr int kSessionRowButton = 36;
// The toolbar's menus: entries 32 high below 12 of space (the toolbar's menu padding).
inline constexpr int kSessionMenuTopSpace = 12;
inline constexpr int kSessionMenuEntry = 32;

// The accent-filled buttons of the toolbar's row (control actions, recording) in a session
// window's frame; empty while the row is not shown.
QRect toolbarAccentButtons(const VirtualX &x, const QRect &window);
QRect toolbarAccentButtons(const QImage &shot, const QRect &window);
// Whether every button's place across the accent row shows the accent: a row still laying out a
// new button shows an empty place in it (and its end cut off) while as wide as the whole row.
bool toolbarRowIsWhole(const QImage &shot, const QRect &buttons);
// Waits (startWaitMs) for the program's window showing peer, then (waitMs) until ready holds
// for the window's frame and the toolbar's accent buttons. The frame is read anew at each look:
// without a window manager a window may still be placed after it shows. Answers what did not
// come (the program's windows, or "no toolbar at the top of the session"), or an empty text;
// frame and buttons as last seen.
QString
waitForSessionToolbar(const VirtualX &x, const ProgramRun &program, const QString &peer,
                      int startWaitMs, int waitMs,
                      const std::function<bool(const QRect &frame, const QRect &buttons)> &ready,
                      QRect &frame, QRect &buttons);
// The common readiness: a row of at least three buttons, at full height.
// The row with the five accent buttons of a peer that records: the row fills in as the
// session's state arrives, and the recording button comes last.
bool showsWholeToolbarRow(const QRect &window, const QRect &buttons);
bool showsToolbarRow(const QRect &frame, const QRect &buttons);

// ---- Reading captures ----

// Waiting for the screen to show something: each capture is looked at once, and the first one
// that shows it ends the wait. QTRY_VERIFY and QTRY_COMPARE look again, at a fresh capture, after
// their expression held; a screen that repaints in parts (a web view in tiles, a row under a
// fading hover) then fails a state it did show.
// Waits (timeoutMs) until shows holds for a capture; answers that capture, or a null image.
QImage waitForCapture(const VirtualX &x, const std::function<bool(const QImage &shot)> &shows,
                      int timeoutMs);
// Waits until what read finds in a capture equals expected; answers nothing once it did, else
// what the last capture read and what was expected (for the failure message).
template <typename Read, typename T>
std::optional<QString> waitForReading(const VirtualX &x, Read read, const T &expected,
                                      int timeoutMs)
{
    const auto text = [](const auto &value) {
        const std::unique_ptr<char[]> printed(QTest::toString(value));
        return QString::fromUtf8(printed.get());
    };
    QString seen = QStringLiteral("no capture");
    const QImage found = waitForCapture(
        x,
        [&](const QImage &shot) {
            const auto value = read(shot);
            if (value == expected)
                return true;
            seen = text(value);
            return false;
        },
        timeoutMs);
    if (!found.isNull())
        return std::nullopt;
    return QStringLiteral("read %1, expected %2").arg(seen, text(expected));
}

// QVERIFY and QCOMPARE over the screen, each capture looked at once; shot names the capture in
// the expression.
#define LV_VERIFY_CAPTURE(x, expression, timeoutMs)                                                \
    QVERIFY2(!::lvtest::waitForCapture((x), [&](const QImage &shot) { return bool(expression); },  \
                                       (timeoutMs))                                                \
                  .isNull(),                                                                       \
             #expression)
#define LV_COMPARE_CAPTURE(x, expression, expected, timeoutMs)                                     \
    do {                                                                                           \
        const std::optional<QString> lvSeen = ::lvtest::waitForReading(                            \
            (x), [&](const QImage &shot) { return (expression); }, (expected), (timeoutMs));       \
        QVERIFY2(!lvSeen,                                                                          \
                 qPrintable(QStringLiteral(#expression ": ") + lvSeen.value_or(QString())));       \
    } while (false)

// The share (0 to 1) of an area's pixels that are dark: most of a window in the dark theme.
double darkShare(const QImage &shot, const QRect &area);
// Whether an area of a capture shows more than one plain fill: a window that has painted.
bool showsContent(const QImage &shot, const QRect &area);
// The smallest rectangle holding every pixel within the area whose colour is within tolerance
// (per channel) of colour; empty when there is none.
QRect areaOfColour(const QImage &shot, const QRect &within, const QColor &colour,
                   int tolerance = 10);
// The pixels within the area whose colour is within tolerance of colour.
int pixelsOfColour(const QImage &shot, const QRect &within, const QColor &colour,
                   int tolerance = 10);
// The area of a capture that differs from an earlier one (empty when none does).
QRect changedArea(const QImage &before, const QImage &after, const QRect &within);
// The rows of a menu that hold text, top and bottom: runs of lines with dark pixels in the
// menu's left half.
QList<QPair<int, int>> textRows(const QImage &shot, const QRect &menu);
// Where to click a window's own close button: the program's frameless windows draw it at the
// right end of their title or tab bar, a square of ActionIcon's box size in the top right corner.
QPoint closeButtonOf(const QRect &window);
// The line under a tab window's selected tab: the lowest row of the accent's colour in the tab
// bar (the brand's mark and the tab's icon share the colour higher up); empty when none shows.
QRect selectedTabLine(const QImage &shot, const QRect &window);
// The selected tab's line once wanted holds for it (and the window's frame) and it stays where it
// is over several captures: `window` is read again with it. Empty when it did not settle within
// timeoutMs.
QRect settledTabLine(const VirtualX &x, VirtualX::Window &window, int timeoutMs,
                     const std::function<bool(const QRect &line, const QRect &window)> &wanted);
// The selected tab's line once it lies under a third tab or one further right and stays where it
// is (the window takes its saved frame a moment after it shows, and its tabs are laid out again):
// `window` is read again with it. Empty when it did not settle within timeoutMs.
QRect settledThirdTabLine(const VirtualX &x, VirtualX::Window &window, int timeoutMs);
// Where a tab's close button is, for a tab `tabs` tab widths right of the selected tab whose
// line is `selected` (negative: left of it); every tab as wide as the selected one.
QPoint tabCloseButton(const QRect &selected, int tabs);
// Where a click selects the tab `tabs` tab widths right of the selected one (negative: left).
QPoint tabMiddle(const QRect &selected, int tabs);
// Closes the program's windows with their close buttons, the last one shown first, until the
// program ends; answers what went wrong (a window that did not go, no end, leaks at the exit, an
// ending other than exit code 0), or an empty text.
QString closeWindowsUntilExit(VirtualX &x, ProgramRun &program, int timeoutMs);

} // namespace lvtest
