// The whole way a new user takes, with the real program on a virtual X server and real X events:
// the main window, a peer's ID typed into the connection field and Enter, a session window of a
// sensible size in the middle of the screen showing the simulated desktop, a click and typing on
// the picture that reach the peer in order and show on its desktop, the wheel turned over the
// picture reaching the peer as wheel steps, the session window closed with its close button, then
// the main window, and the program ending with exit code 0. And the recent peers' cards, which
// open a session on a left click only; a peer ID the field refuses, which opens nothing and is
// said why; and a tab closed in the background of a session window of three tabs, which leaves
// the selected tab selected and the pointer with its peer.

#include "support/real_program.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace lvtest;

namespace {

// Starting under the sanitizers takes seconds; these only bound a program that hangs.
constexpr int kRoadStartWait = 90000;
constexpr int kRoadWait = 30000;
constexpr quint32 kReturnKeysym = 0xff0d;
// X reports a wheel notch as a click of button 4 (away from the user) or 5 (toward the user).
constexpr int kWheelAway = 4;
constexpr int kWheelToward = 5;
const QString kRoadPeer = QStringLiteral("700100200");
const QString kTyped = QStringLiteral("abc");
// The synthetic desktop's background on the peer's first display (sim_frames.cpp).
const QColor kDesktopColour(0x1d, 0x4e, 0x6e);
// From the Connect button's top edge up to the middle of the ID field above it (36 high).
constexpr int kFieldAboveButton = 24;
// The peer's one display, small enough to show whole in the session window. The stand-in writes
// its lines at a scale of height / 135 units, from 4 units in, 8 units a line and 6 a character
// (5 of ink): the fifth line is "TYPED " and then what was typed.
constexpr int kDisplayWidth = 1024;
constexpr int kDisplayHeight = 576;
constexpr int kUnit = kDisplayHeight / 135;

// The session's presses and key messages as short lines, in order; pointer moves are left out.
QStringList pressesAndKeys(const QList<QJsonObject> &log, const QString &session)
{
    QStringList out;
    for (const QJsonObject &entry : log) {
        if (entry.value("session").toString() != session)
            continue;
        const QString kind = entry.value("kind").toString();
        if (kind == QLatin1String("mouse")) {
            const QJsonObject msg = entry.value("msg").toObject();
            const QString type = msg.value("type").toString();
            if (type == QLatin1String("down") || type == QLatin1String("up"))
                out << QStringLiteral("mouse %1 %2").arg(type, msg.value("buttons").toString());
        } else if (kind == QLatin1String("vellum_key")) {
            // A release carries no character.
            out << QStringLiteral("key %1 %2")
                       .arg(entry.value("down").toBool() ? "down" : "up",
                            entry.value("character").toString())
                       .trimmed();
        } else if (kind == QLatin1String("key") || kind == QLatin1String("raw_key")) {
            out << QStringLiteral("%1 %2 %3")
                       .arg(kind, entry.value("down").toBool() ? "down" : "up",
                            entry.value("name").toString());
        } else if (kind == QLatin1String("text")) {
            out << QStringLiteral("text ") + entry.value("value").toString();
        }
    }
    return out;
}

// The session's wheel messages as "x y", in order.
QStringList wheelSteps(const QList<QJsonObject> &log, const QString &session)
{
    QStringList out;
    for (const QJsonObject &entry : log) {
        const QJsonObject msg = entry.value("msg").toObject();
        if (entry.value("session").toString() == session &&
            entry.value("kind").toString() == QLatin1String("mouse") &&
            msg.value("type").toString() == QLatin1String("wheel"))
            out << msg.value("x").toString() + ' ' + msg.value("y").toString();
    }
    return out;
}

// The place on the screen of character `index` of the typed line ("TYPED " is characters 0 to
// 5), with the desktop's picture shown at `picture`.
QRect typedCell(const QRect &picture, int index)
{
    const double scale = double(picture.width()) / kDisplayWidth;
    const int x = 4 * kUnit + 6 * kUnit * index;
    const int y = 4 * kUnit + 4 * 8 * kUnit;
    return QRectF(picture.left() + x * scale, picture.top() + y * scale, 5 * kUnit * scale,
                  7 * kUnit * scale)
        .toAlignedRect();
}

// The characters of the typed line that show ink, as '#' (ink) and '.' (none).
QString typedLineInk(const QImage &shot, const QRect &picture, int characters)
{
    QString out;
    for (int i = 0; i < characters; ++i)
        out += pixelsOfColour(shot, typedCell(picture, i), Qt::white, 40) > 0 ? '#' : '.';
    return out;
}

// The lowest bar of the accent colour in the lower half of the window, at least 20 pixels high,
// seen at a column left of the middle where no label is; empty when there is none.
QRect connectButtonIn(const QImage &shot, const QRect &window)
{
    const int x = window.center().x() - window.width() / 6;
    QRect bar;
    for (int y = window.bottom(); y >= window.center().y(); --y) {
        const bool accent = pixelsOfColour(shot, QRect(x, y, 1, 1), kAccentColour, 4) == 1;
        if (accent && bar.isNull())
            bar = QRect(x, y, 1, 1);
        else if (accent)
            bar.setTop(y);
        else if (!bar.isNull() && bar.height() >= 20)
            return bar;
        else
            bar = QRect();
    }
    return {};
}

// The light theme's error colour, in which the page says why it refused an ID (theme.cpp).
const QColor kErrorColour(0xb0, 0x00, 0x20);

// A recent peer's card: its dot is brown while the peer is offline (connection_page.cpp).
const QString kRecentPeer = QStringLiteral("700100300");
const QColor kOfflineDotColour(0x8a, 0x5a, 0x3a);
constexpr int kMiddleButton = 2;
constexpr int kRightButton = 3;

// Three peers in tabs of one session window.
const QStringList kTabPeers{QStringLiteral("700100410"), QStringLiteral("700100420"),
                            QStringLiteral("700100430")};

// The first offline dot in the window below the row `below` (within 300 pixels): a patch of the
// dot's colour about 8 pixels across, alone in its rows; empty when there is none.
QRect firstDotBelow(const QImage &shot, const QRect &window, int below)
{
    for (int y = below + 1; y < std::min(window.bottom(), below + 300); ++y) {
        const QRect row(window.left(), y, window.width(), 1);
        if (pixelsOfColour(shot, row, kOfflineDotColour, 6) == 0)
            continue;
        const QRect patch =
            areaOfColour(shot, QRect(window.left(), y, window.width(), 9), kOfflineDotColour, 6);
        if (patch.width() <= 10 && patch.height() >= 5)
            return patch;
    }
    return {};
}

} // namespace

class TestRealMainRoad : public QObject
{
    Q_OBJECT

    VirtualX m_x;
    ProgramHome m_home;

private slots:
    void initTestCase()
    {
        const QString error = m_x.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(m_home.isValid());
        // Under the second input source the front end sends the keys itself.
        QVERIFY(m_home.setScenario(q(
            "{'frames': {'quality_interval_ms': 0}, 'machine': {'input_source': 'Input source "
            "2'}, 'peers': {'" +
            kRoadPeer.toUtf8() + "': {'displays': [{'width': " + QByteArray::number(kDisplayWidth) +
            ", 'height': " + QByteArray::number(kDisplayHeight) + "}]}}}")));
    }

    void connectTypeAndQuit()
    {
        ProgramRun program(m_home, m_x.display(), QStringLiteral("program"));
        const QString error = program.start({});
        QVERIFY2(error.isEmpty(), qPrintable(error));

        // The main window, once it has painted.
        const VirtualX::Window mainWindow = waitForFirstWindow(m_x, program, kRoadStartWait);
        QVERIFY2(mainWindow.id, qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        m_x.saveShot(QStringLiteral("real_main_window.png"));

        // The ID field, right above the Connect button: a click there focuses the window (the
        // X server hands keys to the focused window) and the field; then the ID and Enter.
        QRect connect;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return !(connect = connectButtonIn(m_x.capture(), mainWindow.geometry))
                                     .isNull();
                     },
                     kRoadWait),
                 "no Connect button in the main window");
        m_x.click(QPoint(connect.left(), connect.top() - kFieldAboveButton));
        QTRY_COMPARE_WITH_TIMEOUT(m_x.focusWindow(), mainWindow.id, kRoadWait);
        QVERIFY(m_x.typeText(kRoadPeer));
        QVERIFY(m_x.tapKey(kReturnKeysym));

        // The core is asked for a session with the peer, and a session window shows.
        QString session;
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return !(session = openedSession(m_home.inputLog(), kRoadPeer)).isEmpty(); },
                kRoadWait),
            "the core was not asked for a session with the peer");
        VirtualX::Window sessionWindow;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         for (const VirtualX::Window &w : m_x.windowsOf(program.pid())) {
                             if (w.id != mainWindow.id)
                                 sessionWindow = w;
                         }
                         return sessionWindow.id != 0;
                     },
                     kRoadWait),
                 qPrintable(describeWindows(m_x.windowsOf(program.pid()))));

        // The simulated desktop shows in it, whole: the picture's background spans the size of
        // the peer's display (at whatever scale the view shows it).
        QRect picture;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         picture =
                             areaOfColour(m_x.capture(), sessionWindow.geometry, kDesktopColour);
                         return !picture.isEmpty() &&
                                std::abs(picture.width() * kDisplayHeight -
                                         picture.height() * kDisplayWidth) <= 2 * kDisplayWidth;
                     },
                     kRoadWait),
                 qPrintable(QStringLiteral("the desktop's colour covers %1x%2+%3+%4 of %5")
                                .arg(picture.width())
                                .arg(picture.height())
                                .arg(picture.x())
                                .arg(picture.y())
                                .arg(describeWindows({sessionWindow}))));
        m_x.saveShot(QStringLiteral("real_session_window.png"));

        // It opens at a sensible size, in the middle of the screen.
        for (const VirtualX::Window &w : m_x.windowsOf(program.pid())) {
            if (w.id == sessionWindow.id)
                sessionWindow = w;
        }
        const QRect frame = sessionWindow.geometry;
        const QRect screen(QPoint(0, 0), m_x.screenSize());
        QVERIFY2(frame.width() >= 1280 && frame.height() >= 720,
                 qPrintable(describeWindows({sessionWindow})));
        QVERIFY2(std::abs(frame.center().x() - screen.center().x()) <= 8 &&
                     std::abs(frame.center().y() - screen.center().y()) <= 8,
                 qPrintable(describeWindows({sessionWindow})));

        // Nothing typed yet: the typed line holds its label alone, "TYPED " (the space without
        // ink), so the check after typing is not looking at ink that was always there. The
        // picture may still be settling into its place and scale: read both from one capture.
        const QString label = QStringLiteral("#####.");
        const int cells = int(label.size() + kTyped.size() + 1);
        const QString untyped = label + QString(kTyped.size() + 1, '.');
        QString ink;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QImage shot = m_x.capture();
                         picture = areaOfColour(shot, sessionWindow.geometry, kDesktopColour);
                         ink = typedLineInk(shot, picture, cells);
                         return ink == untyped;
                     },
                     kRoadWait),
                 qPrintable(ink));

        // A click on the picture focuses it, then typing: both reach the peer, in order.
        m_x.click(picture.center());
        QTRY_COMPARE_WITH_TIMEOUT(m_x.focusWindow(), sessionWindow.id, kRoadWait);
        QVERIFY(m_x.typeText(kTyped));
        QStringList expected{QStringLiteral("mouse down left"), QStringLiteral("mouse up left")};
        for (QChar c : kTyped)
            expected << QStringLiteral("key down ") + c << QStringLiteral("key up");
        QTRY_COMPARE_WITH_TIMEOUT(pressesAndKeys(m_home.inputLog(), session), expected, kRoadWait);
        // And the peer's desktop shows what was typed, one character after the label for each.
        LV_COMPARE_CAPTURE(m_x, typedLineInk(shot, picture, cells),
                           label + QString(kTyped.size(), '#') + '.', kRoadWait);
        m_x.saveShot(QStringLiteral("real_session_typed.png"));

        // The wheel over the picture: a notch away from the user is a step toward the start of
        // the page (+1 for the peer), one toward the user a step back.
        m_x.click(picture.center(), kWheelAway);
        m_x.click(picture.center(), kWheelToward);
        QTRY_COMPARE_WITH_TIMEOUT(wheelSteps(m_home.inputLog(), session),
                                  (QStringList{QStringLiteral("0 1"), QStringLiteral("0 -1")}),
                                  kRoadWait);

        // The session window's close button ends the session and hides the window.
        m_x.click(closeButtonOf(sessionWindow.geometry));
        QTRY_VERIFY_WITH_TIMEOUT(closedSession(m_home.inputLog(), session), kRoadWait);
        QTRY_COMPARE_WITH_TIMEOUT(m_x.windowsOf(program.pid()).size(), 1, kRoadWait);
        QVERIFY(program.isRunning());

        // The main window's close button closes the last window: the program ends.
        m_x.click(closeButtonOf(mainWindow.geometry));
        QVERIFY(program.waitForExit(kRoadWait));
        // Nothing is left suspended at the exit: LeakSanitizer would name it.
        const QStringList leaks = program.leakReports();
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(QLatin1String("\n\n"))));
        QCOMPARE(program.ending(), QStringLiteral("exit code 0"));
    }

    // A recent peer's card opens a session on a left click only: a right or middle click, or a
    // left press dragged off the card before its release, opens nothing.
    void recentPeerCardOpensOnALeftClickOnly()
    {
        ProgramHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario(q("{'peers': {'" + kRecentPeer.toUtf8() + "': {}}}")));
        // The peer was met before: the core keeps it as a recent one.
        QVERIFY(QDir().mkpath(home.path(QStringLiteral("data"))));
        QFile options(home.path(QStringLiteral("data/options.json")));
        QVERIFY(options.open(QIODevice::WriteOnly));
        QVERIFY(options.write(
                    QJsonDocument(QJsonObject{{"recent", QJsonArray{kRecentPeer}}}).toJson()) > 0);
        options.close();

        ProgramRun program(home, m_x.display(), QStringLiteral("recent"));
        const QString error = program.start({});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const VirtualX::Window mainWindow = waitForFirstWindow(m_x, program, kRoadStartWait);
        QVERIFY2(mainWindow.id, qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        QRect connect;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return !(connect = connectButtonIn(m_x.capture(), mainWindow.geometry))
                                     .isNull();
                     },
                     kRoadWait),
                 "no Connect button in the main window");
        // The card's online dot, the first one under the button.
        QRect dot;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return !(dot = firstDotBelow(m_x.capture(), mainWindow.geometry,
                                                      connect.bottom()))
                                     .isNull();
                     },
                     kRoadWait),
                 "no recent peer's card under the Connect button");
        m_x.saveShot(QStringLiteral("real_recent_peer.png"));
        const QPoint onCard = dot.center();

        m_x.click(onCard, kRightButton);
        m_x.click(onCard, kMiddleButton);
        m_x.drag(onCard, QPoint(mainWindow.geometry.left() + 12, onCard.y()));
        QVERIFY(openedSessions(home.inputLog()).isEmpty());
        QCOMPARE(int(m_x.windowsOf(program.pid()).size()), 1);

        m_x.click(onCard);
        QString session;
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return !(session = openedSession(home.inputLog(), kRecentPeer)).isEmpty(); },
                kRoadWait),
            "a left click on the card opened no session");
        QTRY_COMPARE_WITH_TIMEOUT(int(m_x.windowsOf(program.pid()).size()), 2, kRoadWait);
        // One session: the gestures before opened none that came late.
        QCOMPARE(openedSessions(home.inputLog()), QStringList{session});
    }

    // A peer ID that links refuse, typed into the connection field as a user types it, with
    // Enter: the page says why in the error colour below the field (the line pushes the Connect
    // button down), no session is asked of the core and the recent list stays empty.
    void refusedIdTypedInTheFieldIsNotSent()
    {
        ProgramHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario(q("{'frames': {'quality_interval_ms': 0}}")));
        ProgramRun program(home, m_x.display(), QStringLiteral("refused-id"));
        const QString error = program.start({});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const VirtualX::Window mainWindow = waitForFirstWindow(m_x, program, kRoadStartWait);
        QVERIFY2(mainWindow.id, qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        QRect connect;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return !(connect = connectButtonIn(m_x.capture(), mainWindow.geometry))
                                     .isNull();
                     },
                     kRoadWait),
                 "no Connect button in the main window");
        m_x.click(QPoint(connect.left(), connect.top() - kFieldAboveButton));
        QTRY_COMPARE_WITH_TIMEOUT(m_x.focusWindow(), mainWindow.id, kRoadWait);
        QVERIFY(m_x.typeText(QStringLiteral("../../etc/passwd")));
        QVERIFY(m_x.tapKey(kReturnKeysym));

        const QRect reasonRow(mainWindow.geometry.left(), connect.top() - 4,
                              mainWindow.geometry.width(), connect.height() + 8);
        int reasonInk = 0;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         reasonInk = pixelsOfColour(m_x.capture(), reasonRow, kErrorColour, 40);
                         return reasonInk >= 10;
                     },
                     kRoadWait),
                 qPrintable(QStringLiteral("no reason in the error colour below the field "
                                           "(%1 pixels of it)")
                                .arg(reasonInk)));
        m_x.saveShot(QStringLiteral("real_refused_id.png"));
        QVERIFY(openedSessions(home.inputLog()).isEmpty());
        QCOMPARE(int(m_x.windowsOf(program.pid()).size()), 1);
        QVERIFY(program.isRunning());
        const QString ending = closeWindowsUntilExit(m_x, program, kRoadWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
        QVERIFY(openedSessions(home.inputLog()).isEmpty());
        // The core's store holds no recent peer.
        QFile store(home.path(QStringLiteral("data/options.json")));
        if (store.open(QIODevice::ReadOnly)) {
            const QJsonObject stored = QJsonDocument::fromJson(store.readAll()).object();
            QVERIFY2(stored.value(QLatin1String("recent")).toArray().isEmpty(),
                     qPrintable(QJsonDocument(stored).toJson()));
        }
    }

    // A session window of three tabs with the middle one selected: closing the tab to its right
    // with its close button keeps the middle one selected, and a click on the picture goes to its
    // peer, not to the first one's. With the first selected, closing the last keeps the first.
    void closingABackgroundTabKeepsTheSelectedOne()
    {
        ProgramHome home;
        QVERIFY(home.isValid());
        QByteArray peers;
        for (const QString &peer : kTabPeers)
            peers += (peers.isEmpty() ? "'" : ", '") + peer.toUtf8() +
                     "': {'displays': [{'width': 800, 'height': 450}]}";
        QVERIFY(home.setScenario(
            q("{'frames': {'quality_interval_ms': 0}, 'peers': {" + peers + "}}")));
        ProgramRun program(home, m_x.display(), QStringLiteral("tabs"));
        QString error = program.start({QStringLiteral("--connect"), kTabPeers.at(0)});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(QTest::qWaitFor([&] { return !openedSessions(home.inputLog()).isEmpty(); },
                                 kRoadStartWait),
                 qPrintable(program.outputTail(40)));
        // Later starts connect to the other two: tabs of the same window, the last selected.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.linkSocket()), kRoadWait);
        for (const QString &peer : kTabPeers.mid(1)) {
            ProgramRun later(home, m_x.display(), QStringLiteral("later"));
            error = later.start({QStringLiteral("--connect"), peer});
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QVERIFY2(later.waitForExit(kRoadWait), qPrintable(later.outputTail(40)));
        }
        QStringList sessions;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         sessions.clear();
                         for (const QString &peer : kTabPeers)
                             sessions << openedSession(home.inputLog(), peer);
                         return !sessions.contains(QString());
                     },
                     kRoadWait),
                 qPrintable(openedSessions(home.inputLog()).join(", ")));
        QTRY_COMPARE_WITH_TIMEOUT(m_x.windowsOf(program.pid()).size(), 1, kRoadWait);
        VirtualX::Window window = m_x.windowsOf(program.pid()).first();
        LV_VERIFY_CAPTURE(m_x, pixelsOfColour(shot, window.geometry, kDesktopColour) > 1000,
                          kRoadWait);
        const auto clicked = [&](int tab) {
            return pressesAndKeys(home.inputLog(), sessions.at(tab))
                .contains(QStringLiteral("mouse down left"));
        };

        // The third tab is selected; a click selects the middle one.
        const QRect third = settledThirdTabLine(m_x, window, kRoadWait);
        QVERIFY2(!third.isEmpty(), "the third tab was not selected, or its place did not settle");
        m_x.click(tabMiddle(third, -1));
        const QRect middle = third.translated(-third.width(), 0);
        LV_COMPARE_CAPTURE(m_x, selectedTabLine(shot, window.geometry), middle, kRoadWait);

        // The third tab's close button: its session ends, the middle tab stays selected and the
        // picture's click goes to the middle peer. The two tabs left are laid out again (a label
        // can take its peer's host then), so the middle one is known by its place after the
        // first: a line that starts right of where the first tab starts.
        const int firstLeft = third.left() - 2 * third.width();
        m_x.click(tabCloseButton(middle, 1));
        QTRY_VERIFY_WITH_TIMEOUT(closedSession(home.inputLog(), sessions.at(2)), kRoadWait);
        QRect kept;
        LV_VERIFY_CAPTURE(m_x,
                          (kept = selectedTabLine(shot, window.geometry),
                           !kept.isEmpty() && kept.left() > firstLeft + third.width() / 2),
                          kRoadWait);
        m_x.saveShot(QStringLiteral("real_session_right_tab_closed.png"));
        m_x.click(window.geometry.center());
        QTRY_VERIFY_WITH_TIMEOUT(clicked(1), kRoadWait);
        QVERIFY(!clicked(0));

        // The first tab selected, the last one (the middle peer's) closed: the first stays.
        m_x.click(QPoint((firstLeft + kept.left()) / 2, kept.bottom() - 13));
        QRect first;
        LV_VERIFY_CAPTURE(m_x,
                          (first = selectedTabLine(shot, window.geometry),
                           !first.isEmpty() && qAbs(first.left() - firstLeft) <= 2),
                          kRoadWait);
        m_x.click(tabCloseButton(kept, 0));
        QTRY_VERIFY_WITH_TIMEOUT(closedSession(home.inputLog(), sessions.at(1)), kRoadWait);
        LV_VERIFY_CAPTURE(m_x,
                          (first = selectedTabLine(shot, window.geometry),
                           !first.isEmpty() && qAbs(first.left() - firstLeft) <= 2),
                          kRoadWait);
        m_x.click(window.geometry.center());
        QTRY_VERIFY_WITH_TIMEOUT(clicked(0), kRoadWait);

        error = closeWindowsUntilExit(m_x, program, kRoadWait);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
};

LV_TEST_MAIN(TestRealMainRoad)
#include "tst_real_main_road.moc"
