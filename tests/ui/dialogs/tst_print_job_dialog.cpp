// The incoming print job: the list's size, what OK answers the core and stores, what Cancel
// stores, a malformed job that answers nothing, and the session's capture events reaching their
// dialogs.

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/session_event_targets.h"
#include "platform/multi_window.h"
#include "support/coro_test.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/msg_box.h"
#include "ui/dialogs/print_job_dialog.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using namespace lv;

namespace {

// Drives the incoming print job dialog against a simulated core, checking both the answer the core
// records and the local options left behind. One core and one window serve the whole run, while
// the core's state, the four printer options and the dialog manager are renewed for each test or
// data row. A typical test hands a job to handlePrinterRequest, works the widgets of the topmost
// dialog by object name, presses a button, then drains the simulator and reads its recorded calls.
// Failures are injected by configuring the core before the dialog opens.
const QUuid kPrintSession =
    QUuid::fromString(QStringLiteral("{5e4d3c2b-1a0f-4e9d-8c7b-6a5f4e3d2c1b}"));

} // namespace

class TestPrintJobDialog : public QObject
{
    Q_OBJECT

private:
    // Declared first, so it is destroyed last: the window and dialogs that call into the core are
    // gone before it.
    std::unique_ptr<lvtest::SimBridge> m_core;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_window;
    std::unique_ptr<QWidget> m_topLevel;
    // Lives for one test or data row only, so a dialog left open by one cannot become the topmost
    // dialog of the next.
    std::unique_ptr<OverlayDialogManager> m_manager;
    // Found by name in the simulator's library at run time. It takes a JSON text and returns 0
    // when the configuration is accepted.
    int (*m_configure)(const char *) = nullptr;

    bridge::LumivaneImpl &bind() { return m_window->platformFFI().ffiBind(); }
    // The last tag belongs to the dialog opened most recently. Null comes back when no dialog is
    // open, and also when the topmost content is not a CustomAlertDialog.
    CustomAlertDialog *shown() const
    {
        const QStringList tags = m_manager->tags();
        return tags.isEmpty()
                   ? nullptr
                   : qobject_cast<CustomAlertDialog *>(m_manager->entryOf(tags.last())->content());
    }
    // Finds the button by its visible text in the topmost dialog, which must exist. A text that
    // matches no button clicks nothing, so callers check the effect afterwards.
    void press(const QString &text)
    {
        for (QWidget *action : shown()->actions())
            if (static_cast<QPushButton *>(action)->text() == text)
                static_cast<QPushButton *>(action)->click();
    }
    // Reads the option back through the bridge, so the tests compare what the core holds and not
    // what the dialog shows. An unset option reads as empty text.
    QString local(const char *key) { return bind().mainGetLocalOption(QString::fromLatin1(key)); }

private slots:
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_configure =
            reinterpret_cast<int (*)(const char *)>(m_core->lib.lookup("lvsim_configure"));
        // Checked before anything else is built, because init() calls through this pointer for
        // each test.
        QVERIFY(m_configure);
        m_window = std::make_unique<WindowContext>(m_facility, 1, QStringList());
        // Run to completion here, so later bridge calls find an initialised bridge.
        lvtest::run(m_window->platformFFI().init(QStringLiteral("remote")));
        m_topLevel = std::make_unique<QWidget>();
        m_topLevel->resize(900, 800);
        // The dialogs need a real, sized and themed top-level widget: the list geometry and row
        // colours are compared further down.
        m_window->attachWindow(m_topLevel.get());
        MyTheme::applyTo(m_topLevel.get(), MyTheme::lightTheme());
        m_topLevel->show();
    }

    // Qt Test runs this before each data row as well as each plain test, so no row sees the stored
    // choices or recorded calls of an earlier one.
    void init()
    {
        m_core->sim.reset();
        // Follows the reset, which would otherwise drop it. The order matters to the tests: row 0
        // of the list is Office and row 1 is Home.
        QCOMPARE(m_configure(lvtest::q("{'machine': {'printers': ['Office', 'Home']}}")), 0);
        // Writing empty text is how an option is unset. Each write is awaited so that it has
        // landed before a dialog reads it.
        for (const char *key : {"printer-incomming-job-action", "printer-selected-name",
                                "allow-printer-dialog-save", "allow-printer-auto-print"})
            lvtest::await(bind().mainSetLocalOption(QString::fromLatin1(key), QString()));
        m_manager = std::make_unique<OverlayDialogManager>(*m_window);
    }

    void cleanup() { m_manager.reset(); }

    void cleanupTestCase()
    {
        // The manager is already gone through cleanup(), and the widget goes before the window
        // context it was attached to.
        m_topLevel.reset();
        m_window.reset();
    }

    // The expected heights follow 30 pixels a row, held between three and eight rows: 0 and 1
    // printers give 3 * 30 = 90, 5 give 150, and 12 stop at 8 * 30 = 240.
    void listHeight_data()
    {
        QTest::addColumn<int>("printers");
        QTest::addColumn<int>("height");
        QTest::newRow("none still three rows") << 0 << 90;
        QTest::newRow("one") << 1 << 90;
        QTest::newRow("five") << 5 << 150;
        QTest::newRow("twelve scroll in eight rows") << 12 << 240;
    }
    void listHeight()
    {
        QFETCH(int, printers);
        QFETCH(int, height);
        QCOMPARE(printerListHeight(printers), height);
    }

    // Each row: the mode chosen, the row tapped, the two boxes, the button, then the printer
    // answered ("-" for no answer) and the stored action, name and auto-print flag.
    void answers_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("tap");
        QTest::addColumn<bool>("save");
        QTest::addColumn<bool>("dontShow");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("printer");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("autoPrint");
        // Home is tapped while the default printer is chosen, so the tap must leave no trace: the
        // answer carries an empty printer name.
        QTest::newRow("default printer, nothing stored") << ""
                                                         << "Home" << false << false << "OK"
                                                         << ""
                                                         << ""
                                                         << ""
                                                         << "";
        QTest::newRow("chosen printer, saved") << "selected"
                                               << "Home" << true << false << "OK"
                                               << "Home"
                                               << "selected"
                                               << "Home"
                                               << "";
        // The save box stays clear here, yet the action and name are stored: automatic printing
        // next time needs to know which printer to use.
        QTest::newRow("don't show again stores and prints automatically")
            << "selected"
            << "Office" << false << true << "OK"
            << "Office"
            << "selected"
            << "Office"
            << "Y";
        // Cancel stores the dismissal but not the tapped Home, since no printer was agreed to.
        QTest::newRow("cancel with don't show again dismisses from now on")
            << "selected"
            << "Home" << false << true << "Cancel"
            << "-"
            << "dismiss"
            << ""
            << "";
        QTest::newRow("cancel alone stores nothing") << ""
                                                     << "" << false << false << "Cancel"
                                                     << "-"
                                                     << ""
                                                     << ""
                                                     << "";
    }
    // The widgets are set in the order a user would: mode first, because a tap counts only in
    // selected mode, then the row, the boxes and the button.
    void answers()
    {
        QFETCH(QString, mode);
        QFETCH(QString, tap);
        QFETCH(bool, save);
        QFETCH(bool, dontShow);
        QFETCH(QString, button);
        QFETCH(QString, printer);
        QFETCH(QString, action);
        QFETCH(QString, name);
        QFETCH(QString, autoPrint);
        handlePrinterRequest(QJsonObject{{"id", 7}, {"path", "/spool/job 7.pdf"}}, kPrintSession,
                             *m_manager);
        QVERIFY(shown());
        auto *list = shown()->findChild<QListWidget *>(QStringLiteral("printers"));
        // Two printers would need 60 pixels, so 90 shows the three-row minimum reaching the real
        // widget.
        QCOMPARE(list->height(), 90);
        QCOMPARE(list->count(), 2);
        // A click, not setChecked, so that handlers tied to the user's click run too.
        shown()
            ->findChild<QRadioButton *>(mode.isEmpty() ? QStringLiteral("defaultPrinter")
                                                       : QStringLiteral("selectedPrinter"))
            ->click();
        if (!tap.isEmpty()) {
            const auto items = list->findItems(tap, Qt::MatchExactly);
            // Emitting the signal stands in for a mouse click and needs no row position. The name
            // must be in the list, as first() requires a match.
            emit list->itemClicked(items.first());
        }
        shown()->findChild<QCheckBox *>(QStringLiteral("saveSettings"))->setChecked(save);
        shown()->findChild<QCheckBox *>(QStringLiteral("dontShowAgain"))->setChecked(dontShow);
        press(button);
        QVERIFY(m_manager->tags().isEmpty());
        // The answer goes before the dialog's task first waits, so it is recorded by now.
        m_core->sim.drain();
        const QJsonArray answers = m_core->sim.allCalls("session_printer_response");
        // "-" is kept apart from empty text because an empty printer is a real answer, meaning the
        // default one.
        if (printer == QLatin1String("-")) {
            QVERIFY(answers.isEmpty());
        } else {
            QCOMPARE(answers.size(), 1);
            // The arguments are the session id without braces, the job id, the path and the
            // printer. The saved row, for example, ends in 7, "/spool/job 7.pdf", "Home".
            QCOMPARE(answers[0].toArray(), QJsonArray({kPrintSession.toString(QUuid::WithoutBraces),
                                                       7, "/spool/job 7.pdf", printer}));
        }
        // Stores may finish after the dialog has closed, so these comparisons poll until the value
        // arrives or the wait runs out.
        QTRY_COMPARE(local("printer-incomming-job-action"), action);
        QTRY_COMPARE(local("printer-selected-name"), name);
        QTRY_COMPARE(local("allow-printer-auto-print"), autoPrint);
        // Follows the save box alone: "don't show again" stores the choice without turning this
        // option on.
        QCOMPARE(local("allow-printer-dialog-save"), save ? QStringLiteral("Y") : QString());
    }

    // With the default printer, tapping a row chooses nothing.
    void rowsOnlyChosenInSelectedMode()
    {
        // Makes Office, row 0, the remembered printer while the stored action stays empty, so the
        // dialog opens in default mode with a name already known.
        lvtest::await(bind().mainSetLocalOption("printer-selected-name", "Office"));
        handlePrinterRequest(QJsonObject{{"id", 1}, {"path", "p"}}, kPrintSession, *m_manager);
        auto *list = shown()->findChild<QListWidget *>(QStringLiteral("printers"));
        const QColor before = list->item(1)->background().color();
        emit list->itemClicked(list->item(1));
        QCOMPARE(list->item(1)->background().color(), before);
        // In default mode the remembered row is drawn translucent, showing that the list has no
        // effect.
        QVERIFY(list->item(0)->background().color().alphaF() < 1.0);
        shown()->findChild<QRadioButton *>(QStringLiteral("selectedPrinter"))->click();
        // Switching mode alone makes the remembered row opaque, without a tap.
        QCOMPARE(list->item(0)->background().color().alphaF(), 1.0);
        emit list->itemClicked(list->item(1));
        QCOMPARE(list->item(1)->background().color().alphaF(), 1.0);
        // Both rows can be opaque, so the differing colours are what show that the highlight sits
        // on one of them.
        QVERIFY(list->item(0)->background().color() != list->item(1)->background().color());
    }

    // Printer names that fit are shown without a sideways scroll bar, each row across the list.
    void printerRowsFitTheList()
    {
        handlePrinterRequest(QJsonObject{{"id", 1}, {"path", "p"}}, kPrintSession, *m_manager);
        auto *list = shown()->findChild<QListWidget *>(QStringLiteral("printers"));
        // Geometry is settled only once the list is shown and laid out, so both waits come before
        // the measurements.
        QTRY_VERIFY(list->isVisible());
        QTRY_VERIFY(list->viewport()->width() > 0);
        // A maximum of 0 means there is nothing to scroll to, which is stricter than the bar
        // merely being hidden.
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
        QVERIFY(!list->horizontalScrollBar()->isVisible());
        QCOMPARE(list->visualItemRect(list->item(0)).width(), list->viewport()->width());
    }

    // The dialog reads the stored choice and the printers as it opens. What the core cannot
    // give counts as unset (no stored choice, no printers named): the dialog opens and OK prints
    // on the default printer.
    void unreadableChoiceOpensWithTheDefault_data()
    {
        QTest::addColumn<QByteArray>("operation");
        QTest::addColumn<QByteArray>("form");
        QTest::addColumn<int>("printers");
        // Four ways to fail for each of two reads, eight rows in all. A failed option read still
        // lists both printers; a failed printer read leaves the list empty.
        for (const char *form : {"error", "closed", "wrong_kind", "unsupported"}) {
            QTest::addRow("main_get_local_option %s", form)
                << QByteArray("main_get_local_option") << QByteArray(form) << 2;
            QTest::addRow("main_get_printer_names %s", form)
                << QByteArray("main_get_printer_names") << QByteArray(form) << 0;
        }
    }
    void unreadableChoiceOpensWithTheDefault()
    {
        QFETCH(QByteArray, operation);
        QFETCH(QByteArray, form);
        QFETCH(int, printers);
        // Stored before the failure is switched on, and deliberately not the default: if a failing
        // option were still honoured, the answer would name Home instead of being empty.
        lvtest::await(bind().mainSetLocalOption(QStringLiteral("printer-incomming-job-action"),
                                                QStringLiteral("selected")));
        lvtest::await(bind().mainSetLocalOption(QStringLiteral("printer-selected-name"),
                                                QStringLiteral("Home")));
        // Gives, for example, {"fail_operations": {"main_get_local_option": "error"}}. The
        // printers configured in init() stay in force beside it.
        const QByteArray config =
            "{\"fail_operations\": {\"" + operation + "\": \"" + form + "\"}}";
        QCOMPARE(m_configure(config.constData()), 0);
        handlePrinterRequest(QJsonObject{{"id", 7}, {"path", "/spool/job 7.pdf"}}, kPrintSession,
                             *m_manager);
        QVERIFY(shown());
        // Grabbing renders the window, so painting with a missing choice or an empty list is
        // exercised as well.
        QVERIFY(!m_topLevel->grab().isNull());
        QCOMPARE(shown()->findChild<QListWidget *>(QStringLiteral("printers"))->count(), printers);
        press(QStringLiteral("OK"));
        QVERIFY(m_manager->tags().isEmpty());
        m_core->sim.drain();
        const QJsonArray answers = m_core->sim.allCalls("session_printer_response");
        QCOMPARE(answers.size(), 1);
        // The printer is the last argument, and empty text asks for the default one.
        QCOMPARE(answers[0].toArray().last().toString(), QString());
    }

    // The core refusing the answer, in each way a call can fail: the job is not printed, and the
    // user is told in the dialog's error box, in the program's words; the choices to keep are
    // kept all the same.
    void refusedAnswerIsTold_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("error reply") << "error";
        QTest::newRow("reply closed without an answer") << "closed";
        QTest::newRow("reply of an unknown kind") << "unsupported";
    }
    // Nothing but the answer is made to fail, so the option writes still go through and can be
    // checked after the error box appears.
    void refusedAnswerIsTold()
    {
        QFETCH(QString, form);
        QCOMPARE(m_configure(("{\"fail_operations\": {\"session_printer_response\": \"" +
                              form.toUtf8() + "\"}}")
                                 .constData()),
                 0);
        handlePrinterRequest(QJsonObject{{"id", 7}, {"path", "/spool/job 7.pdf"}}, kPrintSession,
                             *m_manager);
        shown()->findChild<QCheckBox *>(QStringLiteral("saveSettings"))->setChecked(true);
        press(QStringLiteral("OK"));
        // A box's tag is built from its session, type, title and text, so matching the tag checks
        // the wording too.
        const QString box =
            msgBoxTag(kPrintSession, QStringLiteral("custom-nook-nocancel-hasclose-error"),
                      QStringLiteral("Incoming Print Job"),
                      QStringLiteral("Failed to print the job"), QString());
        // The list must hold this box alone: the print dialog has closed and the error was raised
        // once. It polls because the refusal arrives after the click.
        QTRY_COMPARE(m_manager->tags(), QStringList{box});
        // The refused call is still recorded, and a count of one shows it was not tried again.
        QCOMPARE(m_core->sim.allCalls("session_printer_response").size(), 1);
        // The default printer is stored as an empty action, so the "Y" on the next line is what
        // proves the choices were saved.
        QTRY_COMPARE(local("printer-incomming-job-action"), QString());
        QTRY_COMPARE(local("allow-printer-dialog-save"), QStringLiteral("Y"));
    }

    void malformedJobAnswersNothing_data()
    {
        QTest::addColumn<QJsonValue>("id");
        QTest::addColumn<QJsonValue>("path");
        QTest::newRow("id as text") << QJsonValue("7") << QJsonValue("p");
        QTest::newRow("fractional id") << QJsonValue(7.5) << QJsonValue("p");
        QTest::newRow("path missing") << QJsonValue(7) << QJsonValue(QJsonValue::Undefined);
    }
    // A malformed job still opens the dialog, and OK still closes it; only the answer to the core
    // is held back.
    void malformedJobAnswersNothing()
    {
        QFETCH(QJsonValue, id);
        QFETCH(QJsonValue, path);
        QJsonObject event{{"id", id}};
        // The key is left out altogether, as it would be in an event that never carried a path.
        if (!path.isUndefined())
            event.insert("path", path);
        handlePrinterRequest(event, kPrintSession, *m_manager);
        press(QStringLiteral("OK"));
        QVERIFY(m_manager->tags().isEmpty());
        m_core->sim.drain();
        QVERIFY(m_core->sim.allCalls("session_printer_response").isEmpty());
    }

    // A session shown by a page (its prompts' presenter installed) hands its capture events to
    // these dialogs in its own dialog manager; the screenshot ends the toolbar's wait for it.
    void sessionCaptureEvents()
    {
        // This session has a dialog manager of its own, so the checks below read that one and not
        // m_manager.
        FFI ffi(*m_window, kPrintSession);
        // The capture target is empty until SessionDialogs::of installs it, so the handler calls
        // below depend on that step.
        QVERIFY(!ffi.eventTargets.capture);
        SessionDialogs::of(ffi);
        QVERIFY(ffi.eventTargets.capture);
        // A guarded pointer, because the handler may delete the timer: it then turns null instead
        // of dangling.
        const QPointer<QTimer> waiting = new QTimer(&ffi);
        // Thirty seconds is far longer than the test needs, so an inactive timer means it was
        // stopped, not that it ran out.
        waiting->start(30000);
        ffi.ffiModel->setScreenshotTimer(waiting);
        ffi.eventTargets.capture->handleScreenshot(QJsonObject{{"msg", "No display"}},
                                                   kPrintSession);
        QVERIFY(!ffi.ffiModel->screenshotTimer());
        // Either outcome ends the wait: the timer deleted, or still there but stopped.
        QVERIFY(!waiting || !waiting->isActive());
        // The event's "msg" becomes the text of the box under the title "Take screenshot".
        QCOMPARE(sessionDialogManager(ffi).tags(),
                 QStringList({msgBoxTag(kPrintSession, "custom-nook-nocancel-hasclose",
                                        "Take screenshot", "No display", "")}));
        ffi.eventTargets.capture->handlePrinterRequest(QJsonObject{{"id", 2}, {"path", "p"}},
                                                       kPrintSession);
        // The print dialog is added beside the screenshot box and does not replace it, so two are
        // open.
        QCOMPARE(sessionDialogManager(ffi).tags().size(), 2);
        // Closes both while the session object still exists, since it leaves scope right after.
        sessionDialogManager(ffi).dismissAll();
    }
};

LV_TEST_MAIN(TestPrintJobDialog)
#include "tst_print_job_dialog.moc"
