// The whole way a new user takes, run as the program runs it against the stand-in core: the main
// window, an ID typed into the connection panel, Connect, a session window whose remote-control
// tab paints the simulated desktop, and the program ending once the tab and the main window are
// closed.

#include "app/program.h"
#include "app/start_modes.h"
#include "context/window_context.h"
#include "desktop/home/connection_page.h"
#include "desktop/session/image_paint.h"
#include "desktop/session/remote_page.h"
#include "desktop/tabs/connection_tab_page.h"
#include "models/display/image_model.h"
#include "models/session/ffi.h"
#include "models/windows/multi_window_manager.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "reactive/registry.h"
#include "support/coro_test.h"
#include "support/program_teardown.h"
#include "support/session_harness.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/gestures/raw_key_focus_scope.h"
#include "ui/gestures/raw_pointer_mouse_region.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace lv;
using lvtest::q;

namespace {

constexpr int kWait = 20000;
const QString kPeer = QStringLiteral("700100200");
// The synthetic desktop's background on its first display.
const QColor kDesktopColour(0x1d, 0x4e, 0x6e);

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) <= 10 && std::abs(a.green() - b.green()) <= 10 &&
           std::abs(a.blue() - b.blue()) <= 10;
}

// The session's mouse presses and releases and its key messages as short lines, in order.
QStringList pressesAndKeys(const QJsonArray &log)
{
    QStringList out;
    for (const QJsonValue &value : log) {
        const QJsonObject entry = value.toObject();
        const QString kind = entry.value("kind").toString();
        if (kind == QLatin1String("mouse")) {
            const QJsonObject msg = entry.value("msg").toObject();
            const QString type = msg.value("type").toString();
            if (!type.isEmpty())
                out << QStringLiteral("mouse %1 %2").arg(type, msg.value("buttons").toString());
        } else if (kind == QLatin1String("vellum_key")) {
            // A release carries no text.
            out << QStringLiteral("key %1 %2 %3")
                       .arg(entry.value("usb_hid").toInt())
                       .arg(entry.value("down").toBool() ? "down" : "up")
                       .arg(entry.value("character").toString())
                       .trimmed();
        }
    }
    return out;
}

} // namespace

class TestMainRoad : public QObject
{
    Q_OBJECT

    std::unique_ptr<lvtest::SimBridge> m_core;
    std::unique_ptr<lvtest::SessionHooks> m_hooks;
    QTemporaryDir m_data;
    std::unique_ptr<Program> m_program;
    int m_quits = 0;
    QList<int> m_shownAtQuit{-1};

private slots:
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        m_core = std::make_unique<lvtest::SimBridge>();
        m_hooks = std::make_unique<lvtest::SessionHooks>(m_core->lib);
        m_hooks->useFreshStores(m_data.path());
        m_core->sim.reset();
        const QByteArray config =
            q("{'frames': {'quality_interval_ms': 0}, 'machine': {'use_texture_render': false, "
              "'input_source': 'Input source 2'}, 'peers': {'" +
              kPeer.toUtf8() + "': {}}}");
        QCOMPARE(m_hooks->configure(config.constData()), 0);
        m_program = std::make_unique<Program>();
    }

    void cleanupTestCase() { QVERIFY(lvtest::endProgram(m_program, m_core->sim)); }

    void connectControlAndQuit()
    {
        lvtest::run(m_program->main({}));
        QTRY_VERIFY_WITH_TIMEOUT(m_program->context(0) && m_program->context(0)->window(), kWait);
        WindowContext &main = *m_program->context(0);
        QTRY_VERIFY_WITH_TIMEOUT(main.controller().isVisible(), kWait);
        // The shutdown rule ends the program through this; the test counts instead of quitting
        // and notes which windows were still shown then. The main window's context, and its
        // window manager with it, goes once the main window has closed: nothing of it is read
        // after the quit.
        LumiVaneMultiWindowManager &manager = main.lumiVaneWinManager();
        manager.setQuitApplication([this, &manager] {
            ++m_quits;
            m_shownAtQuit = manager.activeWindows();
        });

        // The connection panel: the ID typed as a user types it, then Connect.
        ConnectionPage *panel = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((panel = main.window()->findChild<ConnectionPage *>()), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(panel->isVisible(), kWait);
        panel->idField()->setFocus();
        panel->idField()->clear();
        QTest::keyClicks(panel->idField(), kPeer);
        QCOMPARE(QString(panel->idField()->text()).remove(' '), kPeer);
        QTest::mouseClick(panel->connectButton(), Qt::LeftButton);

        // A session window with one remote-control tab for the peer.
        QTRY_VERIFY_WITH_TIMEOUT(!manager.remoteDesktopWindows().isEmpty(), kWait);
        const int windowId = manager.remoteDesktopWindows().first();
        WindowContext *session = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((session = m_program->context(windowId)) && session->window(),
                                 kWait);
        QTRY_VERIFY_WITH_TIMEOUT(session->window()->isVisible(), kWait);
        ConnectionTabPage *tabs = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((tabs = session->window()->findChild<ConnectionTabPage *>()),
                                 kWait);
        QCOMPARE(tabs->kind(), ConnectionTabPage::Kind::remoteControl);
        QCOMPARE(tabs->controller().length(), 1);
        RemotePage *page = qobject_cast<RemotePage *>(tabs->pageOf(kPeer));
        QVERIFY(page);
        QCOMPARE(page->id(), kPeer);
        const QUuid sessionId = page->ffi()->sessionId;

        // Its painted frames come from the simulated peer: the desktop's background shows in
        // the middle of the frame as the window grabs it.
        QTRY_VERIFY_WITH_TIMEOUT(page->ffi()->imageModel->image().has_value(), kWait);
        auto frameColour = [&] {
            const QRectF frame = page->imagePaint()->frameRect();
            if (frame.isEmpty())
                return QColor();
            // Right of the desktop's text and above its moving block: plain background.
            const QPointF at =
                frame.topLeft() + QPointF(frame.width() * 0.45, frame.height() * 0.5);
            const QPoint inWindow = page->imagePaint()->mapTo(session->window(), at.toPoint());
            return session->window()->grab().toImage().pixelColor(inWindow);
        };
        QVERIFY2(QTest::qWaitFor([&] { return near(frameColour(), kDesktopColour); }, kWait),
                 qPrintable(frameColour().name()));
        const QByteArray shots = qgetenv("LV_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            QDir().mkpath(QString::fromLocal8Bit(shots));
            QVERIFY(session->window()->grab().save(
                QDir(QString::fromLocal8Bit(shots)).filePath("main_road_session.png")));
        }

        // A click on the picture and a typed key reach the peer, in that order.
        QWidget *sessionWindow = session->window();
        sessionWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sessionWindow));
        const QPoint at = page->imagePaint()->mapTo(
            sessionWindow, page->imagePaint()->frameRect().center().toPoint());
        QTest::mouseMove(sessionWindow->windowHandle(), at);
        QTest::mouseClick(sessionWindow->windowHandle(), Qt::LeftButton, {}, at);
        QTRY_VERIFY_WITH_TIMEOUT(page->keyScope()->hasFocus(), kWait);
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            // As the window system delivers it: the physical key's code (evdev 30 + 8) and text.
            QKeyEvent key(type, Qt::Key_A, Qt::NoModifier, 30 + 8, 0, 0, QStringLiteral("a"));
            QCoreApplication::sendEvent(sessionWindow->windowHandle(), &key);
        }
        const QStringList expected{QStringLiteral("mouse down left"),
                                   QStringLiteral("mouse up left"), QStringLiteral("key 4 down a"),
                                   QStringLiteral("key 4 up")};
        QTRY_COMPARE_WITH_TIMEOUT(pressesAndKeys(m_hooks->input(sessionId)), expected, kWait);

        // Closing the tab closes the session and hides the window; the program runs on.
        lvtest::run(ConnectionTabPage::closeTab(QPointer<ConnectionTabPage>(tabs), kPeer, {}));
        QTRY_VERIFY_WITH_TIMEOUT(!session->window()->isVisible(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!session->registry().tryFind<FFI>(kPeer), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!manager.activeWindows().contains(windowId), kWait);
        QCOMPARE(m_quits, 0);

        // Closing the main window, as its close button does, is the last: the program quits.
        QPointer<WindowContext> mainGone(&main);
        main.window()->close();
        QTRY_COMPARE_WITH_TIMEOUT(m_quits, 1, kWait);
        QVERIFY(m_shownAtQuit.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!mainGone, kWait);
        QVERIFY(!m_program->context(0));
    }
};

LV_TEST_MAIN(TestMainRoad)
#include "tst_main_road.moc"
