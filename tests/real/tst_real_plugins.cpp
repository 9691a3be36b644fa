// Plug-ins as a user meets them, with the real program on a virtual X server and real X events:
// the entry that a plug-in's native code registers shows on the home page, and the plug-in's
// button and switch show at the end of a session's display menu. The switch's new state goes to
// the plug-in, which keeps it in the core's option store and tells the window, so the menu shows
// it switched on when it opens again; the button's message makes the plug-in raise a message box.
// Each state is captured (LV_SCREENSHOT_DIR).

#include "support/real_program.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QFile>
#include <QJsonDocument>
#include <QTest>

using namespace lvtest;

namespace {

constexpr int kPluginStartWait = 90000;
constexpr int kPluginWait = 30000;
const QString kPluginPeer = QStringLiteral("700100620");
// X's wheel turns are presses of these buttons.
constexpr int kWheelDown = 5;

// Reads the core's persisted document from the program's data folder.
QJsonObject storedDocument(const ProgramHome &home)
{
    QFile file(home.path(QStringLiteral("data/options.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QString storedSwitch(const ProgramHome &home)
{
    return storedDocument(home)
        .value(QStringLiteral("plugin_options"))
        .toObject()
        .value(QStringLiteral("clip-keeper"))
        .toObject()
        .value(QStringLiteral("peers"))
        .toObject()
        .value(kPluginPeer)
        .toObject()
        .value(QStringLiteral("sync"))
        .toString();
}

// Waits until the screen stops changing, so that a capture shows what was just laid out (the
// latest capture when it never does).
QImage steadyCapture(const VirtualX &x)
{
    QImage last = x.capture();
    QImage now;
    (void)QTest::qWaitFor(
        [&] {
            now = x.capture();
            const bool same = now == last;
            last = now;
            return same;
        },
        kPluginWait);
    return now;
}

} // namespace

class TestRealPlugins : public QObject
{
    Q_OBJECT

    VirtualX m_x;
    ProgramHome m_home;

    // The rows of the open menu below its top: the first row from which the picture shows again
    // across the menu's width.
    int menuBottom(const QImage &shot, int left, int top) const
    {
        for (int y = top + 20; y < shot.height(); ++y) {
            if (pixelsOfColour(shot, QRect(left + 10, y, 100, 1), kSimPictureColour, 6) > 90)
                return y;
        }
        return -1;
    }

private slots:
    void initTestCase()
    {
        const QString error = m_x.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(m_home.isValid());
        QVERIFY(m_home.setScenario(QStringLiteral(
                                       R"({"frames": {"quality_interval_ms": 0},
                "peers": {"%1": {"platform": "Linux", "version": "1.3.0",
                                 "displays": [{"width": 2600, "height": 1600}]}},
                "plugin_list": [{"source": {"name": "main"},
                                 "meta": {"id": "clip-keeper", "name": "Хранитель буфера",
                                          "version": "1.2.0", "author": "Lab"},
                                 "installed_version": "1.2.0"}],
                "plugin_ui": {"remote": [{"id": "clip-keeper",
                                          "location": "client|remote|toolbar|display",
                                          "ui": [{"t": "Button", "c": {"key": "snap",
                                                  "text": "Снимок буфера"}},
                                                 {"t": "Checkbox", "c": {"key": "sync",
                                                  "text": "Синхронизация буфера"}}]}]},
                "plugin_options": {"clip-keeper": {"peers": {"%1": {"sync": "0"}}}},
                "plugin_events": {"clip-keeper": {"snap": {"t": "MsgBox",
                    "c": {"type": "info", "title": "Хранитель буфера",
                          "text": "Снимок буфера сохранён", "link": ""}}}},
                "native_ui": [{"action": "register_ui_entry", "title": "Журнал буфера обмена",
                               "on_tap_cb": 4096, "user_data": 1}]})")
                                       .arg(kPluginPeer)
                                       .toUtf8()));
    }

    void homePageShowsTheRegisteredEntry()
    {
        ProgramRun program(m_home, m_x.display(), QStringLiteral("home"));
        const QString error = program.start({});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const VirtualX::Window window = waitForFirstWindow(m_x, program, kPluginStartWait);
        QVERIFY2(window.id != 0, qPrintable(program.outputTail()));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return program.outputTail(100000).contains(
                             QStringLiteral("register_ui_entry: \"Журнал буфера обмена\""));
                     },
                     kPluginWait),
                 qPrintable(program.outputTail()));
        // The entries stand at the end of the page: the wheel brings them into view.
        const QPoint page = window.geometry.center();
        m_x.movePointer(page);
        for (int turn = 0; turn < 12; ++turn)
            m_x.click(page, kWheelDown);
        steadyCapture(m_x);
        m_x.saveShot(QStringLiteral("real_plugins_home.png"));
        const QString ending = closeWindowsUntilExit(m_x, program, kPluginWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }

    void displayMenuCarriesThePluginControls()
    {
        ProgramRun program(m_home, m_x.display(), QStringLiteral("session"));
        const QString error = program.start({QStringLiteral("--connect"), kPluginPeer});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QRect frame;
        QRect buttons;
        const QString shown = waitForSessionToolbar(m_x, program, kPluginPeer, kPluginStartWait,
                                                    kPluginWait, showsToolbarRow, frame, buttons);
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
        const QPoint display(buttons.left() + kSessionRowButton + 16, buttons.center().y());
        const int menuTop = buttons.bottom() + 1 + 6;

        // Opens the display menu and answers where its last two entries (the plug-in's button
        // and switch) are.
        const QRect underMenu(display.x() + 10, menuTop + 20, 100, 1);
        // The menu stands over the picture, which shows again below it.
        const auto menuOpen = [&](const QImage &shot, int &bottom) {
            bottom = menuBottom(shot, display.x(), menuTop);
            return bottom > menuTop + 6 * kSessionMenuEntry &&
                   pixelsOfColour(shot, underMenu, kSimPictureColour, 6) < 20;
        };
        const auto openMenu = [&](QPoint &button, QPoint &toggle) {
            int bottom = -1;
            // A menu still closing after the entry clicked in it would take this click as one
            // outside it and close, not open: it has gone first.
            if (!QTest::qWaitFor([&] { return !menuOpen(m_x.capture(), bottom); }, kPluginWait))
                return false;
            m_x.movePointer(display);
            m_x.click(display);
            const bool open =
                QTest::qWaitFor([&] { return menuOpen(m_x.capture(), bottom); }, kPluginWait);
            const QImage shot = steadyCapture(m_x);
            bottom = menuBottom(shot, display.x(), menuTop);
            toggle = QPoint(display.x() + 60, bottom - 8 - kSessionMenuEntry / 2);
            button = QPoint(display.x() + 60, toggle.y() - kSessionMenuEntry);
            return open;
        };
        const auto switchInk = [&](QPoint toggle) {
            const QRect row(display.x(), toggle.y() - kSessionMenuEntry / 2, 60, kSessionMenuEntry);
            return pixelsOfColour(m_x.capture(), row, kAccentColour, 12);
        };

        QPoint button;
        QPoint toggle;
        QVERIFY2(openMenu(button, toggle), qPrintable(program.outputTail()));
        m_x.saveShot(QStringLiteral("real_plugins_display_menu.png"));
        // The switch shows the plug-in's option as the core reads it: off.
        QCOMPARE(storedSwitch(m_home), QString());
        QVERIFY2(switchInk(toggle) < 10, qPrintable(QString::number(switchInk(toggle))));

        // Switching it on sends the plug-in the new state; the plug-in keeps it in the store.
        m_x.movePointer(toggle);
        m_x.click(toggle);
        QTRY_COMPARE_WITH_TIMEOUT(storedSwitch(m_home), QStringLiteral("1"), kPluginWait);
        QVERIFY2(openMenu(button, toggle), qPrintable(program.outputTail()));
        m_x.saveShot(QStringLiteral("real_plugins_switched_on.png"));
        QVERIFY2(switchInk(toggle) >= 20, qPrintable(QString::number(switchInk(toggle))));

        // The button's message makes the plug-in raise a message box over the session.
        m_x.movePointer(button);
        m_x.click(button);
        const QRect centre(frame.center().x() - 200, frame.center().y() - 150, 400, 300);
        const bool boxShown = QTest::qWaitFor(
            [&] {
                return pixelsOfColour(m_x.capture(), centre, kSimPictureColour, 6) <
                       centre.width() * centre.height() / 2;
            },
            kPluginWait);
        steadyCapture(m_x);
        m_x.saveShot(QStringLiteral("real_plugins_message_box.png"));
        QVERIFY2(boxShown, qPrintable(program.outputTail(60)));

        const QString ending = closeWindowsUntilExit(m_x, program, kPluginWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }
};

LV_TEST_MAIN(TestRealPlugins)
#include "tst_real_plugins.moc"
