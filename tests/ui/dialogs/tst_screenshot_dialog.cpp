// The "screenshot" event: the message box instead of the dialog when the core sends a message,
// and the action each button sends, with the save picker answered by the test.

#include "context/native_model.h"
#include "context/window_context.h"
#include "platform/file_picker.h"
#include "platform/multi_window.h"
#include "support/coro_test.h"
#include "support/dialog_host_fixture.h"
#include "support/session_harness.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/msg_box.h"
#include "ui/dialogs/screenshot_dialog.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/theme.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace lv;

namespace {

// Passes "screenshot" events straight to handleScreenshot(), presses the buttons of the box that
// appears and compares the actions the simulated core recorded: "0:" and a path to save, "1" to
// copy, "2" to drop the picture. The save picker is replaced for the whole class by a chooser that
// notes what it was asked and answers from m_pickerAnswer, so a case sets that answer before it
// clicks. The core's reply is scripted, or made to fail through the hooks, before the event is
// handled. Host, chooser and call record are shared by the cases, so each one resets the simulator
// first and uses an overlay manager of its own.
const QUuid kScreenshotSession =
    QUuid::fromString(QStringLiteral("{6b5a4c3d-2e1f-4a0b-9c8d-7e6f5a4b3c2d}"));

} // namespace

class TestScreenshotDialog : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<lvtest::DialogHostFixture> m_host;
    // What the replaced picker answers: a path for a chosen file, nullopt for a picker the user
    // cancelled.
    std::optional<QString> m_pickerAnswer;
    // A flat list with three strings for each time the picker opens: title, proposed file name,
    // and the extensions joined by commas. A size of 3 therefore means it opened exactly once,
    // with the name at index 1 and the extensions at index 2.
    QStringList m_pickerAsked;

    // Takes the second argument of each recorded call, in the order of the calls. Comparing the
    // result with a list of one entry thus also shows that nothing else was sent before or after
    // it.
    QStringList actions() const
    {
        QStringList out;
        for (const QJsonValue &call : m_host->sim().allCalls("session_handle_screenshot"))
            out << call.toArray()[1].toString();
        return out;
    }

private slots:
    void initTestCase()
    {
        // Fresh stores give the core's hooks, through which a case makes a call fail.
        m_host = std::make_unique<lvtest::DialogHostFixture>(
            lvtest::DialogHostFixture::Options{.freshStores = true});
        // A failure here stops the whole class, as Qt Test runs no test function after a failed
        // initTestCase().
        QVERIFY(m_host->storesValid());
        // The chooser captures this object but is held by FilePicker, so cleanupTestCase() has to
        // take it out again.
        platform::FilePicker::setSaveChooser([this](QWidget *, const QString &title,
                                                    const QString &fileName,
                                                    const QStringList &extensions) {
            m_pickerAsked << title << fileName << extensions.join(',');
            // A future that is already complete lets the save go on without a real file window.
            // The answer is read when the picker opens, not when the chooser is installed.
            return reactive::Future<std::optional<QString>>::ready(m_pickerAnswer);
        });
    }

    void cleanupTestCase()
    {
        // Without this FilePicker would keep a lambda that points to a destroyed test object.
        platform::FilePicker::setSaveChooser({});
        m_host.reset();
    }

    void messageInsteadOfTheDialog()
    {
        m_host->sim().reset();
        OverlayDialogManager manager(m_host->context());
        handleScreenshot(QJsonObject{{"msg", "Screen capture failed"}}, kScreenshotSession,
                         manager);
        // Title and text are part of the box's tag, so one comparison covers both. The list has a
        // single entry, so no screenshot dialog was opened beside the box.
        QCOMPARE(manager.tags(),
                 QStringList({msgBoxTag(kScreenshotSession, "custom-nook-nocancel-hasclose",
                                        "Take screenshot", "Screen capture failed", "")}));
        QVERIFY(actions().isEmpty());
    }

    // Each row: the button, the picker's answer, the core's answer to saving or copying, what is
    // sent, and whether an error box follows.
    void buttons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("picked"); // "" cancels the picker
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<bool>("errorBox");
        QTest::newRow("copy to clipboard") << "Copy to clipboard"
                                           << ""
                                           << "" << QStringList{"1"} << false;
        QTest::newRow("cancel drops it") << "Cancel"
                                         << ""
                                         << "" << QStringList{"2"} << false;
        // Leaving the picker has to end like the Cancel button: the core is still told "2" and
        // does not wait for a path.
        QTest::newRow("save, picker cancelled drops it") << "Save as..."
                                                         << ""
                                                         << "" << QStringList{"2"} << false;
        QTest::newRow("save to the chosen file") << "Save as..."
                                                 << "/tmp/shot.png"
                                                 << "" << QStringList{"0:/tmp/shot.png"} << false;
        QTest::newRow("a failed save is reported")
            << "Save as..."
            << "/tmp/shot.png"
            << "Permission denied" << QStringList{"0:/tmp/shot.png"} << true;
        // The clipboard does not hold the picture: the core's reason is told as for a save.
        QTest::newRow("a copy without a picture is reported")
            << "Copy to clipboard"
            << ""
            << "No screenshot" << QStringList{"1"} << true;
        QTest::newRow("a refused copy is reported")
            << "Copy to clipboard"
            << ""
            << "Cannot copy the screenshot: there is no clipboard" << QStringList{"1"} << true;
    }
    void buttons()
    {
        QFETCH(QString, button);
        QFETCH(QString, picked);
        QFETCH(QString, answer);
        QFETCH(QStringList, sent);
        QFETCH(bool, errorBox);
        m_host->sim().reset();
        // In the rows with an error box this answer is also the text that box must show, word for
        // word.
        QCOMPARE(m_host->sim().script("session_handle_screenshot",
                                      QJsonDocument(QJsonObject{{"value", answer}}).toJson()),
                 0);
        m_pickerAnswer = picked.isEmpty() ? std::nullopt : std::optional<QString>(picked);
        // The chooser only appends, so without this the count of 3 below would include what
        // earlier rows asked.
        m_pickerAsked.clear();
        OverlayDialogManager manager(m_host->context());
        handleScreenshot(QJsonObject(), kScreenshotSession, manager);
        QCOMPARE(manager.tags(),
                 QStringList({"custom-nook-nocancel-hasclose-Take screenshot-Take screenshot"}));
        auto *box =
            qobject_cast<CustomAlertDialog *>(manager.entryOf(manager.tags().first())->content());
        QStringList labels;
        for (QWidget *action : box->actions())
            labels << static_cast<QPushButton *>(action)->text();
        // The order matters beyond this test: the cases that press by position take first() for
        // saving and at(1) for copying.
        QCOMPARE(labels, QStringList({"Save as...", "Copy to clipboard", "Cancel"}));
        for (QWidget *action : box->actions()) {
            if (static_cast<QPushButton *>(action)->text() == button)
                static_cast<QPushButton *>(action)->click();
        }
        // Retried, as the action need not have reached the core's record when click() returns.
        QTRY_COMPARE(actions(), sent);
        if (button == "Save as...") {
            QCOMPARE(m_pickerAsked.size(), 3);
            // fileName() cuts off the folder, which saveAsStartsInThePicturesFolder() checks by
            // itself. Only the start and end of the name are compared; what stands between them is
            // left open.
            const QString name = QFileInfo(m_pickerAsked[1]).fileName();
            QVERIFY(name.startsWith("screenshot_"));
            QVERIFY(name.endsWith(".png"));
            QCOMPARE(m_pickerAsked[2], QStringLiteral("png"));
        }
        if (errorBox) {
            // The error box must be the only entry, so this waits for the screenshot dialog to be
            // gone as well as for the error to be shown.
            QTRY_COMPARE(
                manager.tags(),
                QStringList({msgBoxTag(kScreenshotSession, "custom-nook-nocancel-hasclose-error",
                                       "Take screenshot", answer, "")}));
        } else {
            // An error box would come only after the core's answer. Checked without settling
            // first, the empty list could pass before such a box had its chance to appear.
            QVERIFY(m_host->sim().settle());
            QVERIFY(manager.tags().isEmpty());
        }
    }

    // The core failing the save after the user picked a file, in each way a call can fail: the
    // user is told in the same error box as for a save the core refused, in the program's words.
    void failedSaveIsTold_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("error reply") << "error";
        QTest::newRow("reply closed without an answer") << "closed";
        QTest::newRow("answer of the wrong kind") << "wrong_kind";
        QTest::newRow("reply of an unknown kind") << "unsupported";
    }
    // Each row makes the same save fail in another form and expects the same result, so a form
    // that was silently ignored or told in other words would stand out.
    void failedSaveIsTold()
    {
        QFETCH(QString, form);
        m_host->sim().reset();
        // For the row "closed" this builds {"fail_operations": {"session_handle_screenshot":
        // "closed"}}; configure() has to return 0 for the row to go on.
        QCOMPARE(
            m_host->hooks().configure(("{\"fail_operations\": {\"session_handle_screenshot\": \"" +
                                       form.toUtf8() + "\"}}")
                                          .constData()),
            0);
        m_pickerAnswer = QStringLiteral("/tmp/shot.png");
        OverlayDialogManager manager(m_host->context());
        handleScreenshot(QJsonObject(), kScreenshotSession, manager);
        auto *box =
            qobject_cast<CustomAlertDialog *>(manager.entryOf(manager.tags().first())->content());
        // The first action is "Save as...", by the order that buttons() checks.
        static_cast<QPushButton *>(box->actions().first())->click();
        // The text is the same for each form of failure, unlike a reason answered by the core,
        // which buttons() expects in the box as it is.
        QTRY_COMPARE(
            manager.tags(),
            QStringList({msgBoxTag(kScreenshotSession, "custom-nook-nocancel-hasclose-error",
                                   "Take screenshot", "Failed to save the screenshot", "")}));
        // A failed save is neither tried again nor followed by "2": the one recorded action is the
        // save itself.
        QCOMPARE(actions(), QStringList{"0:/tmp/shot.png"});
    }

    // The core failing the copy to the clipboard, in each way a call can fail: the user is told
    // in the dialog's error box, as for a failed save, in the program's words.
    void failedCopyIsTold_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("error reply") << "error";
        QTest::newRow("reply closed without an answer") << "closed";
        QTest::newRow("answer of the wrong kind") << "wrong_kind";
        QTest::newRow("reply of an unknown kind") << "unsupported";
    }
    // The counterpart of failedSaveIsTold() for the second button. No picker answer is arranged,
    // as a copy sends "1" without a path.
    void failedCopyIsTold()
    {
        QFETCH(QString, form);
        m_host->sim().reset();
        QCOMPARE(
            m_host->hooks().configure(("{\"fail_operations\": {\"session_handle_screenshot\": \"" +
                                       form.toUtf8() + "\"}}")
                                          .constData()),
            0);
        OverlayDialogManager manager(m_host->context());
        handleScreenshot(QJsonObject(), kScreenshotSession, manager);
        auto *box =
            qobject_cast<CustomAlertDialog *>(manager.entryOf(manager.tags().first())->content());
        static_cast<QPushButton *>(box->actions().at(1))->click();
        QTRY_COMPARE(
            manager.tags(),
            QStringList({msgBoxTag(kScreenshotSession, "custom-nook-nocancel-hasclose-error",
                                   "Take screenshot", "Failed to copy the screenshot", "")}));
        // One entry only: the failed copy is not repeated, and the picture is not dropped by a
        // further "2".
        QCOMPARE(actions(), QStringList{"1"});
    }

    // The picker opens in the user's pictures folder, or the home folder without one; never in
    // the folder the program was started from.
    void saveAsStartsInThePicturesFolder_data()
    {
        QTest::addColumn<bool>("picturesFolder");
        QTest::newRow("pictures folder") << true;
        QTest::newRow("no pictures folder: home") << false;
    }
    // Points HOME at a temporary folder, so that the proposed folder is known, then cancels the
    // picker and looks at the name it was offered.
    void saveAsStartsInThePicturesFolder()
    {
        QFETCH(bool, picturesFolder);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QByteArray savedHome = qgetenv("HOME");
        // Kept apart from the value because qgetenv() returns an empty array both for an unset
        // variable and for one set to nothing.
        const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
        // Without a user-dirs file the pictures folder is "Pictures" in the home folder.
        qputenv("HOME", QFile::encodeName(home.path()));
        // Nothing creates this folder, so the settings of the user who runs the test cannot move
        // the pictures folder elsewhere.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
        // Runs on each way out, also when a failed check returns early; otherwise later cases
        // would inherit the temporary HOME. Being declared after the temporary folder, it puts the
        // variables back before that folder is deleted.
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", savedHome);
            if (hadConfig)
                qputenv("XDG_CONFIG_HOME", savedConfig);
            else
                qunsetenv("XDG_CONFIG_HOME");
        });
        // The only difference between the rows: with the folder on disk it is expected as the
        // start, without it the home folder itself.
        if (picturesFolder)
            QVERIFY(QDir(home.path()).mkdir("Pictures"));
        const QString folder = picturesFolder ? home.filePath("Pictures") : home.path();
        m_host->sim().reset();
        // A cancelled picker is enough, since only the proposed path is of interest; the save then
        // ends with "2".
        m_pickerAnswer.reset();
        m_pickerAsked.clear();
        OverlayDialogManager manager(m_host->context());
        handleScreenshot(QJsonObject(), kScreenshotSession, manager);
        auto *box =
            qobject_cast<CustomAlertDialog *>(manager.entryOf(manager.tags().first())->content());
        static_cast<QPushButton *>(box->actions().first())->click();
        QTRY_COMPARE(actions(), QStringList{"2"});
        QCOMPARE(m_pickerAsked.size(), 3);
        const QFileInfo proposed(m_pickerAsked[1]);
        // A relative name would be resolved against the working directory, which is the place the
        // picker must not open in.
        QVERIFY2(proposed.isAbsolute(), qPrintable(m_pickerAsked[1]));
        QCOMPARE(proposed.absolutePath(), folder);
        QVERIFY(proposed.fileName().startsWith("screenshot_"));
        // The core's answer to dropping the picture reaches the save task before the test ends.
        QVERIFY(m_host->sim().settle());
    }
};

LV_TEST_MAIN(TestScreenshotDialog)
#include "tst_screenshot_dialog.moc"
