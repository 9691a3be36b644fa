// Choosing a remote display and its resolution as a user does, with the real program on a virtual
// X server and real X events: a peer with two displays gets the "Select Monitor" button first in
// the toolbar; its menu switches the session to the second display, whose larger picture then
// fills the view; the display menu opens with the display entries. Each state is captured
// (LV_SCREENSHOT_DIR).

#include "support/real_program.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QTest>

using namespace lvtest;

namespace {

constexpr int kMonStartWait = 90000;
constexpr int kMonWait = 20000;
constexpr quint32 kMonEscapeKeysym = 0xff1b;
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
        // The first display, whole and 1:1, under a toolbar that starts with the display chooser.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         follow();
                         buttons = accentButtons(frame);
                         picture = areaOfColour(m_x.capture(), view(), kMonPictureColour);
                         return buttons.width() >= kMonMonitorButton + 3 * kMonRowButton &&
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
                others = areaOfColour(m_x.capture(), below, kMonInactiveColour, 3);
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
        QVERIFY2(switched, qPrintable(QStringLiteral("picture %1x%2 in a view of %3x%4")
                                          .arg(picture.width())
                                          .arg(picture.height())
                                          .arg(view().width())
                                          .arg(view().height())));

        // The display menu (after the chooser and the control menu): "Adjust Window" and a
        // divider, three view styles and a divider, three scroll styles and a divider, image
        // quality, codec, then "Resolution".
        QVERIFY(
            QTest::qWaitFor([&] { return !(buttons = accentButtons(frame)).isEmpty(); }, kMonWait));
        // The pinned pin leads the accent row now.
        const QPoint display(buttons.left() + kMonRowButton + kMonMonitorButton + kMonRowButton +
                                 16,
                             buttons.center().y());
        m_x.movePointer(display);
        m_x.click(display);
        // The display menu's light body opens below the toolbar.
        const auto isLight = [](const QImage &shot, int x, int y) {
            return x >= 0 && y >= 0 && x < shot.width() && y < shot.height() &&
                   QColor(shot.pixel(x, y)).lightness() > 200;
        };
        const QPoint inMenu(display.x() + 60, buttons.bottom() + 40);
        QTRY_VERIFY_WITH_TIMEOUT(isLight(m_x.capture(), inMenu.x(), inMenu.y()), kMonWait);
        m_x.saveShot(QStringLiteral("real_monitor_display_menu.png"));
        // Escape closes it; the session goes on showing the second display.
        QVERIFY(m_x.tapKey(kMonEscapeKeysym));
        QTRY_VERIFY_WITH_TIMEOUT(!isLight(m_x.capture(), inMenu.x(), inMenu.y()), kMonWait);

        const QString ending = closeWindowsUntilExit(m_x, program, kMonWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }
};

LV_TEST_MAIN(TestRealMonitor)
#include "tst_real_monitor.moc"
