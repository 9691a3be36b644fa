// The session toolbar as a user meets it, with the real program on a virtual X server and real X
// events: it shows at the top centre of a session once the session is up; the bar's chevron
// collapses it to the bar and brings it back; the control button opens its menu below it; the
// display menu's "adaptive" style fits a desktop larger than the window into it; shown 1:1, such
// a desktop pans with the pointer even when its peer grants no control, down to its last rows when
// the pointer reaches the window's last rows, and after a jump from the toolbar the picture and
// the peer's pointer follow the pointer's last position. Each state is captured
// (LV_SCREENSHOT_DIR).

#include "support/real_program.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace lvtest;

namespace {

constexpr int kToolbarStartWait = 90000;
constexpr int kToolbarWait = 30000;
constexpr quint32 kEscapeKeysym = 0xff1b;
const QString kToolbarPeer = QStringLiteral("700100600");
// A desktop wider than any window here, shown 1:1 at first.
const QString kWidePeer = QStringLiteral("700100610");
constexpr double kWideAspect = 2400.0 / 1000.0;
// "Scale adaptive" is the display menu's second entry.
// The show/hide bar's buttons are 20 wide with 2 between them and 6 at each end; the chevron
// is the last while the window is not full screen.
constexpr int kChevronFromBarCentre = 22;
constexpr int kBarHeight = 20;
// The session window's size where a click on the collapsed bar's chevron is on the chat button
// of the expanded row.
constexpr QSize kSessionWindow(1300, 740);
// Desktops larger than any window here, shown 1:1 and panned by the pointer: one peer grants
// keyboard and mouse control, the other only lets the picture be watched.
const QString kLargePeer = QStringLiteral("700100630");
const QString kWatchOnlyPeer = QStringLiteral("700100631");
// A watch-only peer whose desktop's last rows carry a mark of their own colour.
const QString kMarkedWatchOnlyPeer = QStringLiteral("700100632");
constexpr int kBottomMarkRows = 6;
const QColor kBottomMark(0xff, 0x00, 0xff);
// The block that walks along the stand-in desktop's bottom, 60 to 180 rows above its bottom edge
// on a desktop 1440 high.
const QColor kWalkingBlock(0xf0, 0xc0, 0x30);
constexpr QSize kLargeDesktop(2560, 1440);
// The stand-in peer's text (white) stands in the desktop's top-left corner, well within its
// first 900 columns and 500 rows.
const QColor kSimText(0xff, 0xff, 0xff);
const QColor kBlack(0, 0, 0);

// The mouse messages the core's input file holds for a peer, oldest first.
QList<QJsonObject> mouseMessagesOf(const QList<QJsonObject> &log, const QString &peer)
{
    QList<QJsonObject> out;
    for (const QJsonObject &entry : log) {
        if (entry.value(QLatin1String("peer")).toString() == peer &&
            entry.value(QLatin1String("kind")).toString() == QLatin1String("mouse"))
            out << entry.value(QLatin1String("msg")).toObject();
    }
    return out;
}

// The session's view in a window's frame: below the tab bar's 28 (the canvas leaves that above
// the view).
QRect viewOf(const QRect &frame)
{
    return QRect(frame.left(), frame.top() + 28, frame.width(), frame.height() - 28);
}
// Pointer positions keep this far from the window's edges, which resize the frameless window.
constexpr int kInset = 10;

} // namespace

class TestRealToolbar : public QObject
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
        QVERIFY(m_home.setScenario(
            q("{'frames': {'quality_interval_ms': 0}, 'peers': {'" + kToolbarPeer.toUtf8() +
              "': {'platform': 'Linux', 'version': '1.3.0', 'displays': [{'width': 1024, "
              "'height': 576}]}, '" +
              kWidePeer.toUtf8() +
              "': {'platform': 'Windows', 'version': '1.3.0', 'displays': [{'width': 2400, "
              "'height': 1000}]}, '" +
              kLargePeer.toUtf8() +
              "': {'platform': 'Linux', 'version': '1.3.0', 'displays': [{'width': 2560, "
              "'height': 1440}]}, '" +
              kWatchOnlyPeer.toUtf8() +
              "': {'platform': 'Linux', 'version': '1.3.0', 'displays': [{'width': 2560, "
              "'height': 1440}], 'permissions': {'keyboard': false}}, '" +
              kMarkedWatchOnlyPeer.toUtf8() +
              "': {'platform': 'Linux', 'version': '1.3.0', 'displays': [{'width': 2560, "
              "'height': 1440}], 'permissions': {'keyboard': false}, 'bottom_mark_rows': " +
              QByteArray::number(kBottomMarkRows) + "}}}")));
    }

    void expandCollapseAndOpenTheControlMenu()
    {
        ProgramRun program(m_home, m_x.display(), QStringLiteral("program"));
        const QString error = program.start({QStringLiteral("--connect"), kToolbarPeer});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Expanded: the accent buttons at the top, centred in the window.
        QRect frame;
        QRect buttons;
        const auto centred = [&] {
            return std::abs(buttons.center().x() - frame.center().x()) <= 60;
        };
        const QString shown = waitForSessionToolbar(
            m_x, program, kToolbarPeer, kToolbarStartWait, kToolbarWait,
            [&](const QRect &, const QRect &row) {
                return row.width() >= 60 && row.height() >= 28 && centred();
            },
            frame, buttons);
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
        m_x.saveShot(QStringLiteral("real_toolbar_expanded.png"));
        QVERIFY2(centred(), qPrintable(QStringLiteral("buttons at x %1, window centre %2")
                                           .arg(buttons.center().x())
                                           .arg(frame.center().x())));

        // The chevron of the bar right below the row collapses it to the bar.
        const int barTop = buttons.bottom() + 1 + 6 + 1;
        m_x.movePointer(QPoint(frame.center().x(), barTop + kBarHeight / 2));
        m_x.click(QPoint(frame.center().x() + kChevronFromBarCentre, barTop + kBarHeight / 2));
        QTRY_VERIFY_WITH_TIMEOUT(toolbarAccentButtons(m_x, frame).isEmpty(), kToolbarWait);
        m_x.saveShot(QStringLiteral("real_toolbar_collapsed.png"));

        // The bar now stands at the top of the picture; its chevron brings the row back.
        const QRect picture = areaOfColour(m_x.capture(), frame, kSimPictureColour);
        QVERIFY(!picture.isEmpty());
        const QPoint chevron(frame.center().x() + kChevronFromBarCentre,
                             buttons.top() - 6 - 1 + kBarHeight / 2);
        m_x.click(chevron);
        QTRY_VERIFY_WITH_TIMEOUT(toolbarAccentButtons(m_x, frame).width() >= 60, kToolbarWait);

        // The control button (the first accent one) opens its menu over the picture below it.
        const QRect below(buttons.left(), buttons.bottom() + 30, 200, 200);
        const int pictureBefore = pixelsOfColour(m_x.capture(), below, kSimPictureColour, 6);
        m_x.click(QPoint(buttons.left() + 16, buttons.center().y()));
        LV_VERIFY_CAPTURE(m_x,
                          pixelsOfColour(shot, below, kSimPictureColour, 6) < pictureBefore / 4,
                          kToolbarWait);
        m_x.saveShot(QStringLiteral("real_toolbar_menu.png"));
        QVERIFY(m_x.tapKey(kEscapeKeysym));
        LV_VERIFY_CAPTURE(m_x,
                          pixelsOfColour(shot, below, kSimPictureColour, 6) > pictureBefore * 3 / 4,
                          kToolbarWait);

        // The program ends with its windows, cleanly.
        const QString ending = closeWindowsUntilExit(m_x, program, kToolbarWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }

    // The display menu (the accent button after the control menu) offers the view styles;
    // "Scale adaptive" shrinks a desktop wider than the window until all of it shows, at its
    // own proportions.
    void adaptiveShowsTheWholeDesktop()
    {
        ProgramRun program(m_home, m_x.display(), QStringLiteral("program"));
        const QString error = program.start({QStringLiteral("--connect"), kWidePeer});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QRect frame;
        QRect buttons;
        const QString shown = waitForSessionToolbar(m_x, program, kWidePeer, kToolbarStartWait,
                                                    kToolbarWait, showsToolbarRow, frame, buttons);
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
        // 1:1 the picture runs past the window's sides: it fills the view's whole width.
        const QRect view(frame.left(), frame.top() + kSessionTabBar, frame.width(),
                         frame.height() - kSessionTabBar);
        QRect picture;
        QVERIFY(QTest::qWaitFor(
            [&] {
                picture = areaOfColour(m_x.capture(), view, kSimPictureColour);
                return picture.width() >= view.width() - 4;
            },
            kToolbarWait));
        m_x.saveShot(QStringLiteral("real_toolbar_original.png"));

        const QPoint display(buttons.left() + kSessionRowButton + 16, buttons.center().y());
        m_x.movePointer(display);
        m_x.click(display);
        const int menuTop = buttons.bottom() + 1 + 6;
        const QPoint adaptive(display.x() + 40, menuTop + kSessionMenuTopSpace + kSessionMenuEntry +
                                                    kSessionMenuEntry / 2);
        const QRect menuArea(display.x(), menuTop + kSessionMenuTopSpace, 120,
                             3 * kSessionMenuEntry);
        LV_VERIFY_CAPTURE(m_x,
                          pixelsOfColour(shot, menuArea, kSimPictureColour, 6) <
                              menuArea.width() * menuArea.height() / 4,
                          kToolbarWait);
        m_x.saveShot(QStringLiteral("real_toolbar_display_menu.png"));
        m_x.movePointer(adaptive);
        m_x.click(adaptive);

        // The whole desktop shows: narrower than the view, at the desktop's proportions.
        const auto fitted = [&] {
            picture = areaOfColour(m_x.capture(), view, kSimPictureColour);
            const double aspect =
                picture.height() > 0 ? double(picture.width()) / picture.height() : 0;
            return picture.width() <= view.width() && picture.height() < view.height() - 20 &&
                   std::abs(aspect - kWideAspect) < 0.08;
        };
        QVERIFY2(QTest::qWaitFor(fitted, kToolbarWait),
                 qPrintable(QStringLiteral("picture %1x%2 in a view of %3x%4")
                                .arg(picture.width())
                                .arg(picture.height())
                                .arg(view.width())
                                .arg(view.height())));
        // The walking block at the desktop's bottom edge is inside the window too.
        const QRect bottomBand(picture.left(), picture.bottom() - picture.height() / 8,
                               picture.width(), picture.height() / 8);
        QVERIFY(pixelsOfColour(m_x.capture(), bottomBand, QColor(0xf0, 0xc0, 0x30), 12) > 0);
        m_x.saveShot(QStringLiteral("real_toolbar_adaptive.png"));

        const QString ending = closeWindowsUntilExit(m_x, program, kToolbarWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }

    // Collapsed, the toolbar is its bar at the top centre; a click on the bar's chevron brings the
    // row back under the pointer. That click belongs to the chevron alone: no button of the row
    // that lands under the pointer takes it, so no menu opens, and the next click on a button of
    // the row opens that button's menu at once.
    void expandingFromTheBarOpensNoMenu()
    {
        ProgramRun program(m_home, m_x.display(), QStringLiteral("program"));
        const QString error = program.start({QStringLiteral("--connect"), kToolbarPeer});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QRect frame;
        QRect buttons;
        QString shown = waitForSessionToolbar(m_x, program, kToolbarPeer, kToolbarStartWait,
                                              kToolbarWait, showsToolbarRow, frame, buttons);
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
        // The session window at the size the fault was seen at.
        VirtualX::Window window;
        for (const VirtualX::Window &w : m_x.windowsOf(program.pid())) {
            if (w.geometry == frame)
                window = w;
        }
        QVERIFY(window.id != 0);
        if (frame.size() != kSessionWindow) {
            m_x.resizeWindow(window.id, kSessionWindow);
            shown = waitForSessionToolbar(
                m_x, program, kToolbarPeer, kToolbarStartWait, kToolbarWait,
                [&](const QRect &now, const QRect &row) {
                    return now.size() == kSessionWindow && showsToolbarRow(now, row) &&
                           std::abs(row.center().x() - now.center().x()) <= 60;
                },
                frame, buttons);
            QVERIFY2(shown.isEmpty(), qPrintable(shown));
        }
        const QRect row = buttons;

        // Collapsed with the chevron of the bar below the row.
        const int barTop = row.bottom() + 1 + 6 + 1;
        const QPoint below(frame.center().x() + kChevronFromBarCentre, barTop + kBarHeight / 2);
        m_x.movePointer(below);
        m_x.click(below);
        QTRY_VERIFY_WITH_TIMEOUT(toolbarAccentButtons(m_x, frame).isEmpty(), kToolbarWait);
        // Where a menu of the row would open, below the row and the bar under it.
        const QRect band(row.left() - 2 * kSessionRowButton, row.bottom() + 1 + 6 + kBarHeight + 4,
                         row.width() + 4 * kSessionRowButton, 3 * kSessionMenuEntry);
        const int bandBefore = pixelsOfColour(m_x.capture(), band, kSimPictureColour, 6);
        QVERIFY(bandBefore > band.width() * band.height() / 2);

        // Expanded with the chevron of the bar at the top: the row comes back under the pointer.
        const QPoint chevron(below.x(), row.top() - 6 - 1 + kBarHeight / 2);
        m_x.movePointer(chevron);
        m_x.click(chevron);
        QTRY_COMPARE_WITH_TIMEOUT(toolbarAccentButtons(m_x, frame), row, kToolbarWait);
        m_x.saveShot(QStringLiteral("real_toolbar_expanded_from_bar.png"));
        // Below the row the picture shows as before: no menu is open.
        QVERIFY(pixelsOfColour(m_x.capture(), band, kSimPictureColour, 6) > bandBefore * 9 / 10);

        // One click on the display button (the second accent one) opens its menu.
        const QPoint display(row.left() + kSessionRowButton + 16, row.center().y());
        const int menuTop = row.bottom() + 1 + 6;
        const QRect menuArea(display.x(), menuTop + kSessionMenuTopSpace, 120,
                             3 * kSessionMenuEntry);
        m_x.movePointer(display);
        m_x.click(display);
        LV_VERIFY_CAPTURE(m_x,
                          pixelsOfColour(shot, menuArea, kSimPictureColour, 6) <
                              menuArea.width() * menuArea.height() / 4,
                          kToolbarWait);
        m_x.saveShot(QStringLiteral("real_toolbar_display_menu_after_expand.png"));
        QVERIFY(m_x.tapKey(kEscapeKeysym));

        const QString ending = closeWindowsUntilExit(m_x, program, kToolbarWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }

    // Without keyboard and mouse control the picture of a desktop larger than the window still
    // follows the pointer: at the view's left edge the desktop's left part shows, at its right
    // edge the right part. The peer gets no mouse message.
    void picturePansWithoutControl()
    {
        ProgramRun program(m_home, m_x.display(), QStringLiteral("program"));
        // Centred: the window opens where the last one was saved, a little further down and right
        // with each start, and the view has to be on the screen whole.
        QVERIFY(m_home.setLocalOptions({}));
        const QString error = program.start({QStringLiteral("--connect"), kWatchOnlyPeer});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        VirtualX::Window window;
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return (window = windowShowingPeer(m_x, program, kWatchOnlyPeer)).id != 0; },
                kToolbarStartWait),
            qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        QRect view;
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (const VirtualX::Window now = windowShowingPeer(m_x, program, kWatchOnlyPeer);
                    now.id != 0)
                    view = viewOf(now.geometry);
                const QRect picture = areaOfColour(m_x.capture(), view, kSimPictureColour);
                return picture.width() >= view.width() - 4 && picture.height() >= view.height() - 4;
            },
            kToolbarWait));
        QVERIFY(view.width() < kLargeDesktop.width() - 900);
        // The view's left part, away from the toolbar in the middle and the monitor at the right.
        const QRect leftPart(view.left(), view.top(), view.width() / 2 - 150, view.height());

        m_x.movePointer(QPoint(view.left() + kInset, view.top() + kInset));
        LV_VERIFY_CAPTURE(m_x, pixelsOfColour(shot, leftPart, kSimText, 20) > 100, kToolbarWait);
        m_x.saveShot(QStringLiteral("real_toolbar_watch_only_left.png"));
        m_x.movePointer(QPoint(view.right() - kInset, view.top() + kInset));
        LV_VERIFY_CAPTURE(m_x,
                          pixelsOfColour(shot, leftPart, kSimText, 20) == 0 &&
                              pixelsOfColour(shot, leftPart, kSimPictureColour, 6) >
                                  leftPart.width() * leftPart.height() / 2,
                          kToolbarWait);
        m_x.saveShot(QStringLiteral("real_toolbar_watch_only_right.png"));

        // Everything before the close was handled once the program ended.
        const QString ending = closeWindowsUntilExit(m_x, program, kToolbarWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
        // No pointer message: no move, press or release (the switch of relative mouse mode is no
        // pointer input).
        for (const QJsonObject &msg : mouseMessagesOf(m_home.inputLog(), kWatchOnlyPeer))
            QVERIFY2(!msg.contains(QLatin1String("x")) && !msg.contains(QLatin1String("buttons")),
                     qPrintable(QJsonDocument(msg).toJson(QJsonDocument::Compact)));
    }
    // Watched only, the picture follows the pointer all the way to the desktop's last rows: the
    // pointer coming down to the window's last rows (the frameless window's resize border, where
    // the picture sees it no more) brings the desktop's bottom edge to the window's bottom, as
    // in a session with control. The peer gets no mouse message.
    void watchOnlyPansToTheLastRows()
    {
        ProgramRun program(m_home, m_x.display(), QStringLiteral("program"));
        QVERIFY(m_home.setLocalOptions({}));
        const QString error = program.start({QStringLiteral("--connect"), kMarkedWatchOnlyPeer});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        VirtualX::Window window;
        QVERIFY2(
            QTest::qWaitFor(
                [&] {
                    return (window = windowShowingPeer(m_x, program, kMarkedWatchOnlyPeer)).id != 0;
                },
                kToolbarStartWait),
            qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        QRect frame;
        QRect view;
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (const VirtualX::Window now =
                        windowShowingPeer(m_x, program, kMarkedWatchOnlyPeer);
                    now.id != 0) {
                    frame = now.geometry;
                    view = viewOf(frame);
                }
                const QRect picture = areaOfColour(m_x.capture(), view, kSimPictureColour);
                return picture.width() >= view.width() - 4 && picture.height() >= view.height() - 4;
            },
            kToolbarWait));
        QVERIFY(view.height() < kLargeDesktop.height() - 400);
        // The view's bottom rows, left of the middle (away from the monitor at the top right).
        const QRect bottomRows(view.left() + kInset, view.bottom() - 2 * kBottomMarkRows,
                               view.width() / 2 - 2 * kInset, 2 * kBottomMarkRows + 1);
        const int x = view.left() + view.width() / 4;

        // Down to a little above the view's bottom, as a hand slows before the edge: the picture
        // is nearly at its end (the block walking above the desktop's bottom edge shows), the
        // mark not yet in the view. The picture has seen the pointer then: its leaving is the
        // picture's to see.
        m_x.movePointer(QPoint(x, view.center().y()));
        m_x.movePointer(QPoint(x, view.bottom() - 20));
        const QRect lowerPart(view.left(), view.bottom() - 200, view.width(), 200);
        LV_VERIFY_CAPTURE(m_x, pixelsOfColour(shot, lowerPart, kWalkingBlock, 12) > 0,
                          kToolbarWait);
        QCOMPARE(pixelsOfColour(m_x.capture(), bottomRows, kBottomMark, 12), 0);
        // Onto the window's last rows: the desktop's last rows come into the view.
        m_x.movePointer(QPoint(x, frame.bottom() - 1));
        LV_VERIFY_CAPTURE(m_x,
                          pixelsOfColour(shot, bottomRows, kBottomMark, 12) >=
                              bottomRows.width() * (kBottomMarkRows - 1),
                          kToolbarWait);
        m_x.saveShot(QStringLiteral("real_toolbar_watch_only_bottom.png"));

        const QString ending = closeWindowsUntilExit(m_x, program, kToolbarWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
        for (const QJsonObject &msg : mouseMessagesOf(m_home.inputLog(), kMarkedWatchOnlyPeer))
            QVERIFY2(!msg.contains(QLatin1String("x")) && !msg.contains(QLatin1String("buttons")),
                     qPrintable(QJsonDocument(msg).toJson(QJsonDocument::Compact)));
    }

    // The pointer goes to the picture's bottom-right corner, to the collapsed toolbar's chevron
    // (a click brings the row back) and from there straight to the picture's middle, where it
    // rests: the picture follows that last position, without a black band at its top, and the
    // peer's pointer is under the local one.
    void pictureAndPointerFollowAJumpFromTheToolbar()
    {
        ProgramRun program(m_home, m_x.display(), QStringLiteral("program"));
        // Centred: the window opens where the last one was saved, a little further down and right
        // with each start, and the view has to be on the screen whole.
        QVERIFY(m_home.setLocalOptions({}));
        const QString error = program.start({QStringLiteral("--connect"), kLargePeer});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QRect frame;
        QRect buttons;
        const QString shown = waitForSessionToolbar(m_x, program, kLargePeer, kToolbarStartWait,
                                                    kToolbarWait, showsToolbarRow, frame, buttons);
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
        const QRect view = viewOf(frame);
        const QRect row = buttons;

        // Collapsed with the chevron of the bar below the row.
        const int barTop = row.bottom() + 1 + 6 + 1;
        const QPoint below(frame.center().x() + kChevronFromBarCentre, barTop + kBarHeight / 2);
        m_x.movePointer(below);
        m_x.click(below);
        QTRY_VERIFY_WITH_TIMEOUT(toolbarAccentButtons(m_x, frame).isEmpty(), kToolbarWait);

        const auto moves = [&] {
            return mouseMessagesOf(m_home.inputLog(), kLargePeer).size();
        };
        const qsizetype before = moves();
        m_x.movePointer(QPoint(view.right() - kInset, view.bottom() - kInset));
        QTRY_VERIFY_WITH_TIMEOUT(moves() > before, kToolbarWait);

        const QPoint chevron(below.x(), row.top() - 6 - 1 + kBarHeight / 2);
        m_x.movePointer(chevron);
        m_x.click(chevron);
        QTRY_COMPARE_WITH_TIMEOUT(toolbarAccentButtons(m_x, frame), row, kToolbarWait);

        const QPoint middle = view.center();
        m_x.movePointer(middle);
        // The top of the view shows the desktop's upper part, no black band.
        const QRect top(view.left() + kInset, view.top() + 2, view.width() / 2 - 200, 8);
        LV_VERIFY_CAPTURE(m_x,
                          pixelsOfColour(shot, top, kSimPictureColour, 6) >
                                  top.width() * top.height() / 2 &&
                              pixelsOfColour(shot, top, kBlack, 8) == 0,
                          kToolbarWait);
        m_x.saveShot(QStringLiteral("real_toolbar_jump_from_toolbar.png"));

        // The last position the peer got is under the local pointer: with the picture following
        // the pointer, a view point maps to the same share of the desktop.
        const QPointF expected(
            double(middle.x() - view.left()) * kLargeDesktop.width() / view.width(),
            double(middle.y() - view.top()) * kLargeDesktop.height() / view.height());
        QPointF sent;
        const auto underPointer = [&] {
            const QList<QJsonObject> mouse = mouseMessagesOf(m_home.inputLog(), kLargePeer);
            if (mouse.isEmpty())
                return false;
            sent = QPointF(mouse.last().value(QLatin1String("x")).toString().toDouble(),
                           mouse.last().value(QLatin1String("y")).toString().toDouble());
            return std::abs(sent.x() - expected.x()) <= 2 && std::abs(sent.y() - expected.y()) <= 2;
        };
        const auto lastMessages = [&] {
            QStringList texts;
            const QList<QJsonObject> mouse = mouseMessagesOf(m_home.inputLog(), kLargePeer);
            for (const QJsonObject &msg : mouse.mid(std::max<qsizetype>(0, mouse.size() - 4)))
                texts << QString::fromUtf8(QJsonDocument(msg).toJson(QJsonDocument::Compact));
            return texts.join(QLatin1Char(' '));
        };
        QVERIFY2(
            QTest::qWaitFor(underPointer, kToolbarWait),
            qPrintable(QStringLiteral("sent %1,%2, expected about %3,%4; the last messages: %5")
                           .arg(sent.x())
                           .arg(sent.y())
                           .arg(expected.x())
                           .arg(expected.y())
                           .arg(lastMessages())));

        const QString ending = closeWindowsUntilExit(m_x, program, kToolbarWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }
};

LV_TEST_MAIN(TestRealToolbar)
#include "tst_real_toolbar.moc"
