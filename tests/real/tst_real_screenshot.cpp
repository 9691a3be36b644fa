// A remote display's screenshot and the session's recording as a user meets them, with the real
// program on a virtual X server and real X events: "Take screenshot" at the end of the
// toolbar's control menu asks what to do with the picture; "Save as..." opens the file picker,
// where the user types a path without an extension; the file written there, with the picker's
// extension, is a PNG of the remote display. The toolbar's recording button (the last accent
// one) starts a recording, turns red while it runs and back when it is pressed again. Each state
// is captured (LV_SCREENSHOT_DIR). The control menu's "Note" files a note the user writes with
// the session. A print job the peer sends asks the user, and prints on the default printer.

#include "support/real_program.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QTest>

using namespace lvtest;

namespace {

constexpr int kShotStartWait = 90000;
constexpr int kShotWait = 30000;
constexpr quint32 kShotReturnKeysym = 0xff0d;
constexpr quint32 kShotControlKeysym = 0xffe3;
constexpr quint32 kShotAKeysym = 0x61;
const QString kShotPeer = QStringLiteral("700100640");
// A peer that sends a print job as soon as it is connected.
const QString kPrintPeer = QStringLiteral("700100650");
constexpr QSize kShotDisplay(1024, 576);
// The recording button shows the recording in the toolbar's red, a deeper one under the pointer.
const QColor kRecordingRed(0xff, 0x52, 0x52);
const QColor kRecordingRedHovered(0xf4, 0x43, 0x36);

int redPixels(const QImage &shot, const QRect &area)
{
    return pixelsOfColour(shot, area, kRecordingRed, 12) +
           pixelsOfColour(shot, area, kRecordingRedHovered, 12);
}

QList<QJsonObject> linesOfKind(const QList<QJsonObject> &log, const char *kind)
{
    QList<QJsonObject> out;
    for (const QJsonObject &line : log)
        if (line.value(QLatin1String("kind")).toString() == QLatin1String(kind))
            out << line;
    return out;
}

} // namespace

class TestRealScreenshot : public QObject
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
            "{\"frames\": {\"quality_interval_ms\": 0}, \"recording_dir\": \"" +
            m_home.path(QStringLiteral("recordings")).toUtf8() + "\", \"peers\": {\"" +
            kShotPeer.toUtf8() +
            "\": {\"platform\": \"Linux\", \"version\": \"1.3.0\", \"displays\": [{\"width\": "
            "1024, \"height\": 576}]}, \"" +
            kPrintPeer.toUtf8() +
            "\": {\"platform\": \"Linux\", \"version\": \"1.3.0\", \"displays\": [{\"width\": "
            "1024, \"height\": 576}], \"print_jobs\": [\"C:/Users/ann/report.pdf\"]}}, "
            "\"machine\": {\"printers\": [\"Office\", \"Lab\"]}}"));
        // Signed in at an earlier start: the toolbar's note needs no sign-in first.
        QVERIFY(
            m_home.setLocalOptions({{QLatin1String("access_token"), QLatin1String("shot-token")}}));
    }

    void screenshotSavedAndRecordingToggled()
    {
        ProgramRun program(m_home, m_x.display(), QStringLiteral("program"));
        const QString error = program.start({QStringLiteral("--connect"), kShotPeer});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QRect frame;
        QRect buttons;
        const QString shown =
            waitForSessionToolbar(m_x, program, kShotPeer, kShotStartWait, kShotWait,
                                  showsWholeToolbarRow, frame, buttons);
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
        // The user rests on the toolbar, which then stays expanded.
        m_x.movePointer(QPoint(frame.center().x(), buttons.bottom() + 1 + 6 + 1 + 10));
        const QRect view(frame.left(), frame.top() + kSessionTabBar, frame.width(),
                         frame.height() - kSessionTabBar);
        LV_VERIFY_CAPTURE(m_x, !areaOfColour(shot, view, kSimPictureColour).isEmpty(), kShotWait);

        // The recording button, the last of the accent row, turns red while recording.
        const QPoint record(buttons.right() - 16, buttons.center().y());
        const QRect recordButton(record.x() - 16, buttons.top(), 32, buttons.height());
        QCOMPARE(redPixels(m_x.capture(), recordButton), 0);
        m_x.movePointer(record);
        m_x.click(record);
        QTRY_VERIFY_WITH_TIMEOUT(!linesOfKind(m_home.inputLog(), "record").isEmpty(), kShotWait);
        QCOMPARE(
            linesOfKind(m_home.inputLog(), "record").last().value(QLatin1String("start")).toBool(),
            true);
        LV_VERIFY_CAPTURE(m_x, redPixels(shot, recordButton) > 200, kShotWait);
        m_x.saveShot(QStringLiteral("real_screenshot_recording.png"));
        m_x.click(record);
        QTRY_VERIFY_WITH_TIMEOUT(linesOfKind(m_home.inputLog(), "record").size() == 2, kShotWait);
        QCOMPARE(
            linesOfKind(m_home.inputLog(), "record").last().value(QLatin1String("start")).toBool(),
            false);
        LV_VERIFY_CAPTURE(m_x, redPixels(shot, recordButton) == 0, kShotWait);
        const QStringList recordings =
            QDir(m_home.path(QStringLiteral("recordings"))).entryList(QDir::Files);
        QCOMPARE(recordings.size(), 1);

        // "Take screenshot" ends the control menu (the first accent button).
        const QPoint control(buttons.left() + 16, buttons.center().y());
        const QRect menuColumn(control.x() + 30, buttons.bottom() + 1 + 6, 1,
                               frame.bottom() - buttons.bottom() - 10);
        m_x.movePointer(control);
        m_x.click(control);
        int menuBottom = -1;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The menu covers the picture from below the row down to its last entry.
                const QImage shot = m_x.capture();
                const int top = menuColumn.top() + 4;
                if (pixelsOfColour(shot, QRect(menuColumn.left(), top, 1, 40), kSimPictureColour,
                                   6) > 0)
                    return false;
                for (int y = top; y <= menuColumn.bottom(); ++y) {
                    if (pixelsOfColour(shot, QRect(menuColumn.left(), y, 1, 3), kSimPictureColour,
                                       6) == 3) {
                        menuBottom = y - 1;
                        return true;
                    }
                }
                return false;
            },
            kShotWait));
        m_x.saveShot(QStringLiteral("real_screenshot_menu.png"));
        const QPoint take(control.x() + 40, menuBottom - 12 - kSessionMenuEntry / 2);
        m_x.movePointer(take);
        m_x.click(take);
        QTRY_VERIFY_WITH_TIMEOUT(!linesOfKind(m_home.inputLog(), "screenshot").isEmpty(),
                                 kShotWait);
        QCOMPARE(
            linesOfKind(m_home.inputLog(), "screenshot").last().value(QLatin1String("display")),
            QJsonValue(0));

        // The dialog asks what to do; its first button is "Save as...".
        QRect dialogButtons;
        const QRect below(frame.left(), buttons.bottom() + 40, frame.width(),
                          frame.bottom() - buttons.bottom() - 40);
        LV_VERIFY_CAPTURE(
            m_x, (dialogButtons = areaOfColour(shot, below, kAccentColour, 6)).width() > 100,
            kShotWait);
        m_x.saveShot(QStringLiteral("real_screenshot_dialog.png"));
        const QPoint saveAs(dialogButtons.left() + 20, dialogButtons.center().y());
        const int windowsBefore = int(m_x.windowsOf(program.pid()).size());
        m_x.movePointer(saveAs);
        m_x.click(saveAs);

        // The file picker: a window of its own, its name field holding the proposed name.
        QTRY_VERIFY_WITH_TIMEOUT(m_x.windowsOf(program.pid()).size() > windowsBefore, kShotWait);
        // Keys typed before the picker holds the focus would reach the session window.
        const quint32 picker = m_x.windowsOf(program.pid()).last().id;
        QTRY_COMPARE_WITH_TIMEOUT(m_x.focusWindow(), picker, kShotWait);
        m_x.saveShot(QStringLiteral("real_screenshot_picker.png"));
        // The name is typed without its extension: the picker adds the one it offers.
        const QString path = m_home.path(QStringLiteral("remote.png"));
        QVERIFY(m_x.tapChord({kShotControlKeysym, kShotAKeysym}));
        QVERIFY(m_x.typeText(m_home.path(QStringLiteral("remote"))));
        QVERIFY(m_x.tapKey(kShotReturnKeysym));

        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path) && !QImage(path).isNull(), kShotWait);
        const QImage saved(path);
        QCOMPARE(saved.size(), kShotDisplay);
        // Mostly the display's colour, as the peer paints it.
        QVERIFY(pixelsOfColour(saved, saved.rect(), kSimPictureColour, 2) >
                saved.width() * saved.height() / 2);
        const QList<QJsonObject> actions = linesOfKind(m_home.inputLog(), "screenshot_action");
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions[0].value(QLatin1String("path")).toString(), path);
        // The picker's last picture leaves the screen before the menu is opened: on a loaded
        // machine it stayed there seconds after the picker closed, its buttons passed for the
        // note dialog's, and the clicks meant for the menu went to the session below.
        LV_VERIFY_CAPTURE(m_x, areaOfColour(shot, below, kAccentColour, 6).isEmpty(), kShotWait);

        // "Note" (the control menu's seventh entry) opens the note dialog; its OK files the
        // note with the session.
        m_x.movePointer(control);
        m_x.click(control);
        const QPoint note(control.x() + 40, buttons.bottom() + 1 + 6 + kSessionMenuTopSpace +
                                                6 * kSessionMenuEntry + kSessionMenuEntry / 2);
        LV_VERIFY_CAPTURE(
            m_x, pixelsOfColour(shot, QRect(note, QSize(60, 1)), kSimPictureColour, 6) == 0,
            kShotWait);
        m_x.movePointer(note);
        m_x.click(note);
        QRect ok;
        LV_VERIFY_CAPTURE(m_x, (ok = areaOfColour(shot, below, kAccentColour, 6)).width() > 20,
                          kShotWait);
        // The field (250 wide) stands above the buttons, OK at its right end.
        const QPoint field(ok.right() - 125, ok.top() - 60);
        m_x.movePointer(field);
        m_x.click(field);
        QVERIFY(m_x.typeText(QStringLiteral("checked the backup")));
        m_x.saveShot(QStringLiteral("real_screenshot_note.png"));
        m_x.movePointer(ok.center());
        m_x.click(ok.center());
        QTRY_VERIFY_WITH_TIMEOUT(!linesOfKind(m_home.inputLog(), "note").isEmpty(), kShotWait);
        QCOMPARE(linesOfKind(m_home.inputLog(), "note").last().value(QLatin1String("text")),
                 QJsonValue(QStringLiteral("checked the backup")));
        // Nothing typed in the picker or the note reached the peer's desktop.
        for (const char *typed : {"key", "vellum_key", "raw_key", "text"})
            QVERIFY2(linesOfKind(m_home.inputLog(), typed).isEmpty(), typed);
        LV_VERIFY_CAPTURE(m_x, areaOfColour(shot, below, kAccentColour, 6).isEmpty(), kShotWait);

        const QString ending = closeWindowsUntilExit(m_x, program, kShotWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }

    // The peer's print job asks the user; OK with the default printer chosen prints it there.
    void printJobFromThePeer()
    {
        ProgramRun program(m_home, m_x.display(), QStringLiteral("program"));
        const QString error = program.start({QStringLiteral("--connect"), kPrintPeer});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The job may come before the toolbar is first drawn; the dialog then dims the toolbar
        // with the rest of the window, so only the window is waited for here.
        QRect frame;
        QRect buttons;
        const QString shown = waitForSessionToolbar(
            m_x, program, kPrintPeer, kShotStartWait, kShotWait,
            [](const QRect &, const QRect &) { return true; }, frame, buttons);
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
        QTRY_VERIFY_WITH_TIMEOUT(!linesOfKind(m_home.inputLog(), "print_job").isEmpty(), kShotWait);
        // The dialog's filled button is its OK, below the toolbar.
        const int belowToolbar = frame.top() + kSessionTabBar + kSessionToolbarBand;
        const QRect below(frame.left(), belowToolbar, frame.width(), frame.bottom() - belowToolbar);
        QRect ok;
        LV_VERIFY_CAPTURE(m_x, (ok = areaOfColour(shot, below, kAccentColour, 6)).width() > 20,
                          kShotWait);
        m_x.saveShot(QStringLiteral("real_print_job.png"));
        m_x.movePointer(ok.center());
        m_x.click(ok.center());
        QTRY_VERIFY_WITH_TIMEOUT(!linesOfKind(m_home.inputLog(), "print").isEmpty(), kShotWait);
        const QJsonObject printed = linesOfKind(m_home.inputLog(), "print").last();
        QCOMPARE(printed.value(QLatin1String("path")).toString(),
                 QStringLiteral("C:/Users/ann/report.pdf"));
        QCOMPARE(printed.value(QLatin1String("requested")).toString(), QString());
        QCOMPARE(printed.value(QLatin1String("printer")).toString(), QStringLiteral("Office"));
        QVERIFY(!printed.contains(QLatin1String("error")));

        const QString ending = closeWindowsUntilExit(m_x, program, kShotWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }
};

LV_TEST_MAIN(TestRealScreenshot)
#include "tst_real_screenshot.moc"
