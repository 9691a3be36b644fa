// The main session dialogs drawn in a light and a dark window, written as PNG files for a person
// to look at (LV_SCREENSHOT_DIR, else the working directory).

#include "context/native_model.h"
#include "context/window_context.h"
#include "models/common/text_editing_controller.h"
#include "platform/multi_window.h"
#include "support/coro_test.h"
#include "support/dialog_host_fixture.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/dialogs/custom_image_quality_widget.h"
#include "ui/dialogs/dialog_button.h"
#include "ui/dialogs/msg_box.h"
#include "ui/dialogs/peer_dialogs.h"
#include "ui/dialogs/print_job_dialog.h"
#include "ui/dialogs/trackpad_speed_widget.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/theme.h"

#include <QDir>
#include <QRadioButton>
#include <QTest>

using namespace lv;

namespace {

// Keeps one simulated core, window context and top-level window for the whole run, and gives each
// row a new overlay manager through init() and cleanup(). A row applies its theme, opens the
// dialog it names and hands over to save(), which waits for the window to come to rest, writes the
// picture and checks where the dialog lies. The pictures are not compared with anything; a row
// fails only on the checks around them.
const QUuid kDialogSession =
    QUuid::fromString(QStringLiteral("{0d1c2b3a-4e5f-4a6b-8c7d-9e8f7a6b5c4d}"));

} // namespace

class TestSessionDialogScreenshots : public QObject
{
    Q_OBJECT

private:
    // Declared first and so destroyed last, after the window context and the manager that are used
    // with it.
    std::unique_ptr<lvtest::SimBridge> m_core;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_window;
    std::unique_ptr<QWidget> m_topLevel;
    std::unique_ptr<OverlayDialogManager> m_manager;
    QString m_dir;

    // Expects exactly one open dialog, which dialogs() checks before the call. A failed check
    // returns only from this function, so the call has to stay the last step of its caller.
    void save(const QString &name)
    {
        // What the dialog put off is done: its posted steps, and the focus its fields take late.
        QVERIFY(lvtest::processPostedEvents());
        // Without this wait the same dialog could be drawn with or without its focused field from
        // one run to the next.
        QVERIFY(lvtest::waitFor([this] { return !lvtest::focusPending(m_topLevel.get()); }));
        // Checked before the grab, so a window in which the helper finds such a text is not drawn
        // at all.
        QCOMPARE(lvtest::keyLikeTexts(m_topLevel.get()), QStringList());
        // Grabs the whole window and not just the dialog, so the picture also shows how the dialog
        // sits in it.
        const QImage image = m_topLevel->grab().toImage();
        const QString path = m_dir + QLatin1Char('/') + name + QStringLiteral(".png");
        QVERIFY2(image.save(path), qPrintable(path));
        // The dialog is on screen, inside the window.
        QWidget *dialog = m_manager->entryOf(m_manager->tags().last())->content();
        QVERIFY(dialog->isVisible());
        // The dialog's own position is relative to its parent, so its corner is mapped to the
        // window first. In the 900 by 680 window a dialog 300 wide at x = 700 would reach 1000 and
        // fail the next check.
        const QRect frame(dialog->mapTo(m_topLevel.get(), QPoint()), dialog->size());
        QVERIFY(m_topLevel->rect().contains(frame));
        // Catches a dialog that is visible but has shrunk to almost nothing, which the check above
        // would accept.
        QVERIFY(frame.width() > 200);
    }

private slots:
    void initTestCase()
    {
        m_dir = lvtest::screenshotDir();
        m_core = std::make_unique<lvtest::SimBridge>();
        m_window = std::make_unique<WindowContext>(m_facility, 1, QStringList());
        lvtest::run(m_window->platformFFI().init(QStringLiteral("remote")));
        m_topLevel = std::make_unique<QWidget>();
        m_topLevel->resize(900, 680);
        m_window->attachWindow(m_topLevel.get());
        // isVisible() in save() is true only when the parents are shown too, so the window cannot
        // stay hidden.
        m_topLevel->show();
    }

    void init() { m_manager = std::make_unique<OverlayDialogManager>(*m_window); }
    void cleanup()
    {
        // The manager goes first, so that calls still open when its dialogs close are settled
        // before the next row starts.
        m_manager.reset();
        QVERIFY(m_core->sim.settle());
    }
    void cleanupTestCase()
    {
        // The window is deleted before the context it was attached to.
        m_topLevel.reset();
        m_window.reset();
    }

    void dialogs_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<bool>("dark");
        // Nine names with two themes give 18 rows. Each name needs a branch in dialogs(): one
        // without would open nothing and fail the count of open dialogs there.
        for (const char *dialog : {"password", "os-account-and-password", "second-factor",
                                   "wrong-password", "request-elevation", "windows-sessions",
                                   "custom-image-quality", "print-job", "trackpad-speed"}) {
            QTest::newRow(dialog) << dialog << false;
            QTest::newRow(qPrintable(QString::fromLatin1(dialog) + "-dark")) << dialog << true;
        }
    }
    void dialogs()
    {
        QFETCH(QString, dialog);
        QFETCH(bool, dark);
        // Set in each row, since the shared window keeps the theme of the row before, and set
        // before the dialog is built.
        MyTheme::applyTo(m_topLevel.get(), dark ? MyTheme::darkTheme() : MyTheme::lightTheme());
        // run() returns with the dialog still open: these tasks end once it is up, not when it is
        // answered.
        if (dialog == "password") {
            lvtest::run(enterPasswordDialog(kDialogSession, *m_manager));
        } else if (dialog == "os-account-and-password") {
            lvtest::run(enterUserLoginAndPasswordDialog(kDialogSession, *m_manager,
                                                        QStringLiteral("login_linux_tip"), true));
        } else if (dialog == "second-factor") {
            lvtest::run(enter2FaDialog(kDialogSession, *m_manager));
        } else if (dialog == "wrong-password") {
            wrongPasswordDialog(kDialogSession, *m_manager, QStringLiteral("re-input-password"),
                                QStringLiteral("Password Error"), QStringLiteral("Wrong Password"));
        } else if (dialog == "request-elevation") {
            showRequestElevationDialog(kDialogSession, *m_manager);
            // Picks the account choice, so that the picture shows the dialog in that state and not
            // as it first opens.
            m_manager->entryOf(m_manager->tags().last())
                ->findChild<QRadioButton *>(QStringLiteral("transmitAccount"))
                ->click();
        } else if (dialog == "windows-sessions") {
            showWindowsSessionsDialog(
                QStringLiteral("Multiple Windows sessions found"),
                QStringLiteral("Please select the session you want to connect to"), *m_manager,
                kDialogSession,
                QStringLiteral(
                    R"([{"sid": "1", "name": "Console"}, {"sid": "2", "name": "alice"}])"));
        } else if (dialog == "custom-image-quality") {
            // This widget is no dialog by itself, so it is put in a message box here. The
            // callbacks are empty because only the look counts.
            auto *widget = new CustomImageQualityWidget(
                *m_window, [](double) {}, [](double) {}, true, true, 30, 150);
            msgBoxCommon(*m_manager, QStringLiteral("Custom Image Quality"), widget,
                         {dialogButton(*m_window, QStringLiteral("Close"), [] {})});
        } else if (dialog == "print-job") {
            handlePrinterRequest(QJsonObject{{"id", 1}, {"path", "job.pdf"}}, kDialogSession,
                                 *m_manager);
        } else if (dialog == "trackpad-speed") {
            auto *widget = new TrackpadSpeedWidget(
                std::make_shared<SimpleWrapper<int>>(SimpleWrapper<int>{250}));
            msgBoxCommon(*m_manager, QStringLiteral("Trackpad speed"), widget,
                         {dialogButton(*m_window, QStringLiteral("Close"), [] {})});
        }
        QCOMPARE(m_manager->tags().size(), 1);
        // Gives, for example, "session-dialog-print-job-dark" for the row "print-job-dark"; the
        // light rows get "-light", which their row names leave out.
        save(QStringLiteral("session-dialog-") + dialog + (dark ? "-dark" : "-light"));
    }
};

LV_TEST_MAIN(TestSessionDialogScreenshots)
#include "tst_session_dialog_screenshots.moc"
