// Choosing a remote display and its resolution as a user does, with the real program on a virtual
// X server and real X events: a peer with two displays gets the "Select Monitor" button first in
// the toolbar; its menu switches the session to the second display, whose larger picture then
// fills the view; the display menu's "Adjust Window" fits the window to that display; its
// "Resolution" entry, pressed beside its label, opens the display's sizes beside the menu, and a
// smaller one makes the peer send smaller frames, which the window then fits. On another peer the
// chooser's "all monitors" shows both displays side by side, each in its own colour, 1:1. Each
// state is captured (LV_SCREENSHOT_DIR).

#include "support/real_program.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QTest>

#include <utility>

using namespace lvtest;

namespace {

// The area of colour within, by the columns and rows that hold at least least pixels of it: the
// few edge pixels of a menu's rounded corner or of the remote cursor near that colour do not
// widen it.
QRect solidAreaOfColour(const QImage &shot, const QRect &within, const QColor &colour,
                        int tolerance, int least)
{
    const QRect r = within & shot.rect();
    int left = -1, right = -1, top = -1, bottom = -1;
    for (int x = r.left(); x <= r.right(); ++x) {
        if (pixelsOfColour(shot, QRect(x, r.top(), 1, r.height()), colour, tolerance) < least)
            continue;
        if (left < 0)
            left = x;
        right = x;
    }
    for (int y = r.top(); y <= r.bottom(); ++y) {
        if (pixelsOfColour(shot, QRect(r.left(), y, r.width(), 1), colour, tolerance) < least)
            continue;
        if (top < 0)
            top = y;
        bottom = y;
    }
    return left < 0 || top < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

constexpr int kMonStartWait = 90000;
constexpr int kMonWait = 20000;
const QString kMonTwoDisplayPeer = QStringLiteral("700100620");
// The stand-in peer paints each display on a colour of its own.
const QColor kMonPictureColour(0x1d, 0x4e, 0x6e);
const QColor kMonSecondColour(0x2e, 0x5e, 0x3a);
const QColor kMonInactiveColour(0x42, 0x42, 0x42);
constexpr int kMonTabBar = 30;
// The first display fits the window 1:1; the second is larger than the window.
const QSize kMonFirst(1024, 576);
// The "Select Monitor" button pictures both displays 32 high: (1024 + 1366) x 768 scaled by
// 24 / 768, with 4 on either side, plus 2 of margin on either side of the button.
constexpr int kMonMonitorButton = 75 + 8 + 4;
constexpr int kMonRowButton = 36;
// Menu entries are 32 high below 12 of space; a divider takes 8 on either side of its line.
constexpr int kMonMenuTopSpace = 12;
constexpr int kMonEntry = 32;
constexpr int kMonDivider = 17;
const QSize kMonSecond(1366, 768);
// From an entry's left padding onto its text.
const QPoint kMonOnText(40, 0);
const QSize kMonSmaller(1280, 720);
// A peer whose two displays side by side fit the window 1:1 (2390 x 768 in proportion, so that
// its "Select Monitor" button is as wide as the first peer's).
const QString kMonAllDisplaysPeer = QStringLiteral("700100621");
const QSize kMonAllFirst(480, 270);
const QSize kMonAllSecond(640, 360);

} // namespace

class TestRealMonitor : public QObject
{
    Q_OBJECT

    VirtualX m_x;
    ProgramHome m_home;

    QRect accentButtons(const QRect &window) const { return toolbarAccentButtons(m_x, window); }

private slots:
    void initTestCase()
    {
        const QString error = m_x.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(m_home.isValid());
        QVERIFY(m_home.setScenario(
            q("{'frames': {'quality_interval_ms': 0}, 'traits': {'multi_ui_session_from': "
              "'1.2.4'}, 'peers': {'" +
              kMonTwoDisplayPeer.toUtf8() +
              "': {'platform': 'Windows', 'version': '1.3.0', 'displays': [{'width': 1024, "
              "'height': 576}, {'width': 1366, 'height': 768}]}}}")));
    }

    void switchDisplayAndResolution()
    {
        ProgramRun program(m_home, m_x.display(), QStringLiteral("program"));
        const QString error = program.start({QStringLiteral("--connect"), kMonTwoDisplayPeer});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        VirtualX::Window window;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return (window = windowShowingPeer(m_x, program, kMonTwoDisplayPeer)).id !=
                                0;
                     },
                     kMonStartWait),
                 qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        QRect frame = window.geometry;
        auto follow = [&] {
            if (const VirtualX::Window now = windowShowingPeer(m_x, program, kMonTwoDisplayPeer);
                now.id != 0)
                frame = now.geometry;
        };
        auto view = [&] {
            return QRect(frame.left(), frame.top() + kMonTabBar, frame.width(),
                         frame.height() - kMonTabBar);
        };
        QRect buttons;
        QRect picture;
        const auto seen = [&] {
            return QStringLiteral("picture %1x%2 in a view of %3x%4")
                .arg(picture.width())
                .arg(picture.height())
                .arg(view().width())
                .arg(view().height());
        };
        // The first display, whole and 1:1, under a toolbar that starts with the display chooser
        // (read once the row rests: it fills in as the session's state arrives).
        QRect previousRow;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         follow();
                         buttons = accentButtons(frame);
                         picture = areaOfColour(m_x.capture(), view(), kMonPictureColour);
                         return buttons.width() >= kMonMonitorButton + 3 * kMonRowButton &&
                                std::exchange(previousRow, buttons) == buttons &&
                                std::abs(picture.width() - kMonFirst.width()) <= 2 &&
                                std::abs(picture.height() - kMonFirst.height()) <= 2;
                     },
                     kMonWait),
                 qPrintable(QStringLiteral("toolbar %1x%2, picture %3x%4")
                                .arg(buttons.width())
                                .arg(buttons.height())
                                .arg(picture.width())
                                .arg(picture.height())));
        m_x.saveShot(QStringLiteral("real_monitor_first_display.png"));
        // Pinned (the grey button left of the chooser), the toolbar stays while the pointer is
        // over the picture.
        const QPoint pin(buttons.left() - 20, buttons.center().y());
        m_x.movePointer(pin);
        m_x.click(pin);
        // A pinned pin is accent-coloured: the accent row now starts with it.
        QTRY_VERIFY_WITH_TIMEOUT(accentButtons(frame).left() < buttons.left() - 20, kMonWait);

        // "Select Monitor" opens the display buttons below itself; the second one is the first
        // button that is not the current display's.
        const QPoint chooser(buttons.left() + 20, buttons.center().y());
        m_x.movePointer(chooser);
        m_x.click(chooser);
        const QRect below(buttons.left() - 10, buttons.bottom() + 4, 260, 90);
        QRect others;
        QVERIFY(QTest::qWaitFor(
            [&] {
                others = solidAreaOfColour(m_x.capture(), below, kMonInactiveColour, 3, 4);
                return others.width() >= 60 && others.height() >= 24;
            },
            kMonWait));
        m_x.saveShot(QStringLiteral("real_monitor_menu.png"));
        const QPoint second(others.left() + 14, others.center().y());
        m_x.movePointer(second);
        m_x.click(second);

        // The session now shows the second display, larger than the view: it fills it.
        const bool switched = QTest::qWaitFor(
            [&] {
                follow();
                picture = areaOfColour(m_x.capture(), view(), kMonSecondColour);
                return picture.width() >= view().width() - 4 &&
                       picture.height() >= view().height() - 8;
            },
            kMonWait);
        m_x.saveShot(QStringLiteral("real_monitor_second_display.png"));
        QVERIFY2(switched, qPrintable(seen()));

        // The display menu (after the chooser and the control menu): "Adjust Window" and a
        // divider, three view styles and a divider, three scroll styles and a divider, image
        // quality, codec, then "Resolution".
        const auto isLight = [](const QImage &shot, int x, int y) {
            return x >= 0 && y >= 0 && x < shot.width() && y < shot.height() &&
                   QColor(shot.pixel(x, y)).lightness() > 200;
        };
        // Opens the display menu (the pinned pin leads the accent row); answers the centre of its
        // first entry, left in the entry's padding (never on its text).
        const auto openDisplayMenu = [&]() -> QPoint {
            if (!QTest::qWaitFor(
                    [&] {
                        follow();
                        return !(buttons = accentButtons(frame)).isEmpty();
                    },
                    kMonWait))
                return {};
            const int left = buttons.left() + kMonRowButton + kMonMonitorButton + kMonRowButton;
            const QPoint display(left + 16, buttons.center().y());
            m_x.movePointer(display);
            m_x.click(display);
            // The menu opens below the button, or higher when the window is too short for it
            // there (over the row): its top is where its light body ends upwards, from a point
            // surely inside it.
            const int x = left + 6;
            const int inside = buttons.bottom() + 1 + 6 + 4;
            int menuTop = -1;
            if (!QTest::qWaitFor(
                    [&] {
                        const QImage shot = m_x.capture();
                        if (!isLight(shot, x, inside) || !isLight(shot, x, inside + kMonEntry))
                            return false;
                        menuTop = inside;
                        while (isLight(shot, x, menuTop - 1))
                            --menuTop;
                        return true;
                    },
                    kMonWait))
                return {};
            return QPoint(x, menuTop + kMonMenuTopSpace + kMonEntry / 2);
        };
        QPoint first = openDisplayMenu();
        QVERIFY(!first.isNull());
        m_x.saveShot(QStringLiteral("real_monitor_display_menu.png"));

        // "Adjust Window" fits the window to the display at 1:1: the whole picture shows.
        m_x.movePointer(first + kMonOnText);
        m_x.click(first + kMonOnText);
        const auto pictureIs = [&](QSize size) {
            return QTest::qWaitFor(
                [&] {
                    follow();
                    picture = areaOfColour(m_x.capture(), view(), kMonSecondColour);
                    return std::abs(picture.width() - size.width()) <= 2 &&
                           std::abs(picture.height() - size.height()) <= 2;
                },
                kMonWait);
        };
        const bool adjusted = pictureIs(kMonSecond);
        m_x.saveShot(QStringLiteral("real_monitor_adjusted.png"));
        QVERIFY2(adjusted, qPrintable(seen()));

        // "Resolution" opens the display's sizes beside the menu (its own, then 1280x720), pressed
        // anywhere on the entry: here between its label and its arrow.
        first = openDisplayMenu();
        QVERIFY(!first.isNull());
        m_x.saveShot(QStringLiteral("real_monitor_display_menu_adjusted.png"));
        const QPoint resolution(first.x(), first.y() + 9 * kMonEntry + 3 * kMonDivider);
        int menuRight = resolution.x();
        for (const QImage shot = m_x.capture(); isLight(shot, menuRight + 1, resolution.y() - 14);)
            ++menuRight;
        const QPoint besideLabel(menuRight - 40, resolution.y());
        m_x.movePointer(besideLabel);
        m_x.click(besideLabel);
        // Its body starts at the entry's top, at the menu's right edge.
        const QPoint inSubmenu(menuRight + 30, resolution.y() - kMonEntry / 2 + 4);
        const bool opened = QTest::qWaitFor(
            [&] { return isLight(m_x.capture(), inSubmenu.x(), inSubmenu.y()); }, kMonWait);
        m_x.saveShot(QStringLiteral("real_monitor_resolutions.png"));
        QVERIFY2(opened, qPrintable(QStringLiteral("no submenu at %1,%2 (menu entry at %3,%4)")
                                        .arg(inSubmenu.x())
                                        .arg(inSubmenu.y())
                                        .arg(first.x())
                                        .arg(first.y())));
        const QPoint smaller(inSubmenu.x(), resolution.y() + kMonMenuTopSpace + kMonEntry);
        m_x.movePointer(smaller);
        m_x.click(smaller);

        // The peer's display now sends 1280x720 frames, shown 1:1; three seconds later the
        // window fits them.
        const bool changed = pictureIs(kMonSmaller);
        m_x.saveShot(QStringLiteral("real_monitor_resolution_changed.png"));
        QVERIFY2(changed, qPrintable(seen()));
        const bool fitted = QTest::qWaitFor(
            [&] {
                follow();
                return std::abs(view().width() - kMonSmaller.width()) <= 2 &&
                       std::abs(view().height() - kMonSmaller.height()) <= 2;
            },
            kMonWait);
        m_x.saveShot(QStringLiteral("real_monitor_resolution_fitted.png"));
        QVERIFY2(
            fitted,
            qPrintable(QStringLiteral("a view of %1x%2").arg(view().width()).arg(view().height())));

        const QString ending = closeWindowsUntilExit(m_x, program, kMonWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }

    // "All monitors" in the chooser: the session shows both displays at once, each display's
    // own picture at its place (the second to the right of the first, tops aligned), 1:1.
    void allMonitorsShowsEveryDisplay()
    {
        // A home of its own: nothing the other case chose (a pinned toolbar) carries over.
        ProgramHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario(
            q("{'frames': {'quality_interval_ms': 0}, 'traits': {'multi_ui_session_from': "
              "'1.2.4'}, 'peers': {'" +
              kMonAllDisplaysPeer.toUtf8() +
              "': {'platform': 'Windows', 'version': '1.3.0', 'displays': [{'width': 480, "
              "'height': 270}, {'width': 640, 'height': 360}]}}}")));
        ProgramRun program(home, m_x.display(), QStringLiteral("program"));
        const QString error = program.start({QStringLiteral("--connect"), kMonAllDisplaysPeer});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        VirtualX::Window window;
        QVERIFY2(
            QTest::qWaitFor(
                [&] {
                    return (window = windowShowingPeer(m_x, program, kMonAllDisplaysPeer)).id != 0;
                },
                kMonStartWait),
            qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        QRect frame = window.geometry;
        auto follow = [&] {
            if (const VirtualX::Window now = windowShowingPeer(m_x, program, kMonAllDisplaysPeer);
                now.id != 0)
                frame = now.geometry;
        };
        auto view = [&] {
            return QRect(frame.left(), frame.top() + kMonTabBar, frame.width(),
                         frame.height() - kMonTabBar);
        };
        QRect buttons;
        QRect first;
        QRect second;
        const auto seen = [&] {
            return QStringLiteral("first display %1x%2+%3+%4, second %5x%6+%7+%8")
                .arg(first.width())
                .arg(first.height())
                .arg(first.left())
                .arg(first.top())
                .arg(second.width())
                .arg(second.height())
                .arg(second.left())
                .arg(second.top());
        };
        const auto sizeIs = [](const QRect &area, QSize size) {
            return std::abs(area.width() - size.width()) <= 2 &&
                   std::abs(area.height() - size.height()) <= 2;
        };
        // The first display alone, 1:1, under the toolbar with the chooser; the row is read once
        // it rests (it fills in as the session's state arrives, and moves as it grows).
        QRect previousRow;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         follow();
                         buttons = accentButtons(frame);
                         const QImage shot = m_x.capture();
                         first = areaOfColour(shot, view(), kMonPictureColour);
                         second = areaOfColour(shot, view(), kMonSecondColour);
                         return buttons.width() >= kMonMonitorButton + 3 * kMonRowButton &&
                                std::exchange(previousRow, buttons) == buttons &&
                                sizeIs(first, kMonAllFirst) && second.isEmpty();
                     },
                     kMonWait),
                 qPrintable(seen()));
        // Pinned, the toolbar stays while the pointer crosses the picture.
        const QPoint pin(buttons.left() - 20, buttons.center().y());
        m_x.movePointer(pin);
        m_x.click(pin);
        QTRY_VERIFY_WITH_TIMEOUT(accentButtons(frame).left() < buttons.left() - 20, kMonWait);

        // The chooser's buttons: the current display's in the accent, then the second display's
        // and "all monitors" (the widest, picturing the layout), both inactive.
        const QPoint chooser(buttons.left() + 20, buttons.center().y());
        m_x.movePointer(chooser);
        m_x.click(chooser);
        const QRect below(buttons.left() - 10, buttons.bottom() + 4, 260, 90);
        QRect others;
        const bool menuShown = QTest::qWaitFor(
            [&] {
                others = solidAreaOfColour(m_x.capture(), below, kMonInactiveColour, 3, 4);
                return others.width() >= kMonMonitorButton + 24 && others.height() >= 24;
            },
            kMonWait);
        m_x.saveShot(QStringLiteral("real_monitor_all_menu.png"));
        QVERIFY2(
            menuShown,
            qPrintable(
                QStringLiteral("inactive buttons %1x%2").arg(others.width()).arg(others.height())));
        const QPoint all(others.right() - 14, others.center().y());
        m_x.movePointer(all);
        m_x.click(all);

        // Both displays, each in its own colour, side by side at their own sizes.
        const bool both = QTest::qWaitFor(
            [&] {
                follow();
                const QImage shot = m_x.capture();
                first = areaOfColour(shot, view(), kMonPictureColour);
                second = areaOfColour(shot, view(), kMonSecondColour);
                return sizeIs(first, kMonAllFirst) && sizeIs(second, kMonAllSecond) &&
                       std::abs(second.left() - (first.right() + 1)) <= 2 &&
                       std::abs(second.top() - first.top()) <= 2;
            },
            kMonWait);
        m_x.saveShot(QStringLiteral("real_monitor_all_displays.png"));
        QVERIFY2(both, qPrintable(seen()));

        const QString ending = closeWindowsUntilExit(m_x, program, kMonWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }
};

LV_TEST_MAIN(TestRealMonitor)
#include "tst_real_monitor.moc"
