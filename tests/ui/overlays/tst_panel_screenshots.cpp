// Renders a popup menu and the session page panels (quality monitor, mobile-actions bar, chat
// window) over a stand-in remote image and writes them as PNG files for a person to look at
// (LV_SCREENSHOT_DIR, else the working directory).

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/menus/menu_entry_button.h"
#include "desktop/menus/menu_entry_divider.h"
#include "desktop/menus/menu_entry_switch.h"
#include "desktop/menus/popup_menu_route.h"
#include "platform/multi_window.h"
#include "support/coro_test.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/overlays/blockable_overlay.h"
#include "ui/overlays/blockable_overlay_state.h"
#include "ui/overlays/draggable_chat_window.h"
#include "ui/overlays/draggable_positions.h"
#include "ui/overlays/mobile_actions_overlay.h"
#include "ui/overlays/quality_monitor.h"
#include "ui/theme.h"

#include <QDir>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>
#include <QTextEdit>

using namespace lv;
using lvtest::run;

namespace {

// A stand-in for the remote image: a gradient desktop.
class FakeRemoteImage : public QWidget
{
protected:
    // The gradient is rebuilt from the current size at each paint, from the top left to the bottom
    // right corner, so it fills the widget whatever size the overlay gives it.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(0x1e, 0x3a, 0x5f));
        g.setColorAt(1, QColor(0x4a, 0x7b, 0x9d));
        p.fillRect(rect(), g);
    }
};

// MenuEntrySwitch is given its getter and setter as coroutines. This getter answers with a fixed
// true, which popupMenu() waits for before it takes the picture.
QCoro::Task<bool> alwaysOn()
{
    co_return true;
}

// Drops the value. The test never flips the switch, but the entry is still built with a setter.
QCoro::Task<void> ignoreWrite(bool)
{
    co_return;
}

} // namespace

// Qt Test calls initTestCase() once before the other slots and runs popupMenu() once for each row
// of popupMenu_data(). Both picture tests build their window on the stack, wait until it is
// exposed, check its texts and only then grab it. sessionPanels() also draws on the context shared
// by the whole class.
class TestPanelScreenshots : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order: the context goes before the facility it was built
    // with, and the bridge, created first, goes last.
    std::unique_ptr<lvtest::SimBridge> m_core;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_context;

private slots:
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_context = std::make_unique<WindowContext>(m_facility, 1, QStringList());
        m_context->currentDesktopType = DesktopType::remote;
        run(m_context->platformFFI().init(QStringLiteral("remote")));
    }

    void popupMenu_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void popupMenu()
    {
        QFETCH(bool, dark);
        QWidget window;
        window.resize(360, 240);
        MyTheme::applyTo(&window, dark ? MyTheme::darkTheme() : MyTheme::lightTheme());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Holds false and is handed to the second button alone; the first button leaves that
        // argument out.
        auto disabled = std::make_shared<reactive::Rx<bool>>(false);
        // The order matters: the wait below takes entries[3] and casts it to MenuEntrySwitch
        // without a check, so an entry added above the switch means a new index there.
        MenuEntries entries{
            std::make_shared<MenuEntryButton>(
                menuEntryText(QStringLiteral("Insert Lock")), [] {}, QMargins(8, 0, 5, 0), true),
            std::make_shared<MenuEntryButton>(
                menuEntryText(QStringLiteral("Insert Ctrl + Alt + Del")), [] {},
                QMargins(8, 0, 5, 0), true, std::function<void()>(), disabled),
            std::make_shared<MenuEntryDivider>(),
            std::make_shared<MenuEntrySwitch>(
                [] { return alwaysOn(); }, [](bool v) { return ignoreWrite(v); },
                QStringLiteral("Show Hidden Files"), QMargins(8, 0, 5, 0))};
        MenuConfig config;
        config.dividerHeight = 12;
        config.boxWidth = 220;
        auto future = showMenu(&window, buildMenuItems(entries, config), QRectF(40, 30, 0, 0));
        auto *route = PopupMenuRoute::openIn(&window);
        QVERIFY(route);
        // Keeps the event loop running until the switch holds the true from alwaysOn(); a grab
        // made earlier could show it in its state before the answer.
        QTRY_VERIFY(std::static_pointer_cast<MenuEntrySwitch>(entries[3])->curOption().value());
        QCOMPARE(lvtest::keyLikeTexts(&window), QStringList());
        const QImage shot = window.grab().toImage();
        // Each row has its own file name, so the dark run does not overwrite the light picture.
        const QString path =
            lvtest::screenshotDir() + (dark ? QStringLiteral("/popup_menu_dark.png")
                                            : QStringLiteral("/popup_menu_light.png"));
        QVERIFY(shot.save(path));
        // Must equal config.boxWidth, and is read before pop() closes the route.
        QCOMPARE(route->body()->width(), 220);
        // The future from showMenu() finishes once the route is popped. Waiting for it here lets
        // the menu end while the window and the entries still exist.
        route->pop();
        QTRY_VERIFY(future.isFinished());
    }

    void sessionPanels()
    {
        QWidget window;
        window.resize(800, 520);
        MyTheme::applyTo(&window, MyTheme::lightTheme());
        DraggablePositions::of(*m_context).load(*m_context);
        // Comes after load(), so that whatever positions it brought in are replaced and the
        // picture does not depend on them.
        DraggablePositions::of(*m_context).mobileActions.update(DraggableKeyPosition::kInvalid);
        DraggablePositions::of(*m_context).chat.update(DraggableKeyPosition::kInvalid);

        auto state = std::make_shared<BlockableOverlayState>(m_context.get());
        auto *overlay = new BlockableOverlay(new FakeRemoteImage, state, &window);
        overlay->setGeometry(window.rect());

        QualityMonitorSnapshot data;
        data.show = true;
        data.speed = QStringLiteral("1.24MB/s");
        data.fps = QStringLiteral("30");
        data.delay = QStringLiteral("35");
        data.targetBitrate = QStringLiteral("2048");
        data.codecFormat = QStringLiteral("VP9");
        data.chroma = QStringLiteral("4:2:0");
        // The lambda captures a copy of the snapshot, so each field has to be filled in before
        // this line.
        auto *monitor = new QualityMonitor([data] { return data; }, overlay);
        overlay->insertEntry(monitor);
        // Leaves 10 pixels to the right edge: a monitor 200 wide would get x = 800 - 200 - 10 =
        // 590.
        monitor->move(window.width() - monitor->width() - 10, 10);

        MobileActionsSession session{[] { return 0.5; }, [] {}, [] {},
                                     [] {
                                     }};
        auto *bar = makeMobileActionsOverlayEntry(
            *m_context, [] {}, session, overlay);

        auto *page = new QTextEdit;
        page->setPlainText(QStringLiteral("Peer: привет!\nMe: hello"));
        ChatWindowBinding chat{page, std::make_shared<reactive::Rx<bool>>(true), [] {}, {}};
        auto *chatWindow =
            new DraggableChatWindow(*m_context, QPointF(20, 60), 250, 350, chat, overlay);
        overlay->insertEntry(chatWindow);
        // The chat window was inserted after the bar was made, so the bar is raised to be drawn
        // above it.
        bar->raise();

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(monitor->height() > 0);
        QCOMPARE(lvtest::keyLikeTexts(&window), QStringList());
        const QImage shot = window.grab().toImage();
        QVERIFY(shot.save(lvtest::screenshotDir() + QStringLiteral("/session_panels.png")));
        // The quality panel is translucent over the remote image.
        const QColor panel = shot.pixelColor(monitor->geometry().topLeft() + QPoint(3, 3));
        // This is the light theme's window colour. Finding it 3 pixels inside the monitor would
        // mean that neither the panel nor the remote image was drawn there. The overlay starts at
        // the window's origin, so the monitor's geometry can be used on the window's picture.
        QVERIFY(panel != QColor(0xFFF3EFE6));
    }
};

// The .moc file is included at the end because the Q_OBJECT class is defined in this source file,
// and the generated code needs the full class before it.
LV_TEST_MAIN(TestPanelScreenshots)
#include "tst_panel_screenshots.moc"
