// Elevation, waiting and Windows-session dialogs through a real dialog manager and the stand-in
// core: what each choice sends, the refusals in place, when a blocked box stays hidden, and the
// Windows-session choice.

#include "context/native_model.h"
#include "context/window_context.h"
#include "models/common/text_editing_controller.h"
#include "reactive/registry.h"
#include "support/coro_test.h"
#include "support/dialog_host_fixture.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/dialog_text_field.h"
#include "ui/dialogs/msg_box.h"
#include "ui/dialogs/password_widget.h"
#include "ui/dialogs/peer_dialogs.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/widgets/combo_box.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace lv;

namespace {

// Opens each dialog through its show function on the fixture's dialog manager, presses buttons by
// their text, and then looks at two things: the calls the simulated core recorded and the tags
// left in the manager. A session's dialogs carry a tag made of the session id and a word, so the
// cases share this one fixed id and tagOf() rebuilds the tag. init() resets the core and makes a
// new manager before each case or row, which lets the checks expect exact call counts and complete
// tag lists.
const QUuid kElevationSession =
    QUuid::fromString(QStringLiteral("{5a1e0c3b-2d4f-4e6a-9b8c-7d6e5f4a3b2c}"));

// Builds the tag a dialog of this session is filed under, for example
// "5a1e0c3b-2d4f-4e6a-9b8c-7d6e5f4a3b2c-wait-uac". The braces must be left out or no lookup would
// match.
QString tagOf(const QString &word)
{
    return kElevationSession.toString(QUuid::WithoutBraces) + QLatin1Char('-') + word;
}

} // namespace

class TestElevationDialogs : public QObject
{
    Q_OBJECT

private:
    // Made once for the class; only its manager is renewed for each case.
    std::unique_ptr<lvtest::DialogHostFixture> m_host;

    // Gives null both when no dialog has the tag and when its content is another kind of widget.
    // blockedBox() relies on the null to see that a box stayed hidden.
    CustomAlertDialog *dialog(const QString &tag) const
    {
        OverlayDialogEntry *entry = m_host->manager().entryOf(tag);
        return entry ? qobject_cast<CustomAlertDialog *>(entry->content()) : nullptr;
    }
    // For dialogs whose tag the case does not rebuild: takes the last tag in the manager's list,
    // or null when nothing is open.
    CustomAlertDialog *last() const
    {
        return m_host->manager().tags().isEmpty() ? nullptr
                                                  : dialog(m_host->manager().tags().last());
    }
    // Lists the button texts in the order of actions(), so a comparison checks the order as well.
    // Each action has to be a QPushButton.
    static QStringList buttons(CustomAlertDialog *box)
    {
        QStringList out;
        for (QWidget *action : box->actions())
            out << static_cast<QPushButton *>(action)->text();
        return out;
    }
    // Clicks by visible text. A text that no button has clicks nothing, so a missing button shows
    // only in the checks that follow.
    static void press(CustomAlertDialog *box, const QString &text)
    {
        for (QWidget *action : box->actions()) {
            if (static_cast<QPushButton *>(action)->text() == text)
                static_cast<QPushButton *>(action)->click();
        }
    }
    // Finds the message label by its object name; a box without one reads as an empty text.
    static QString boxText(CustomAlertDialog *box)
    {
        auto *label = box->findChild<QLabel *>(QStringLiteral("msgBoxText"));
        return label ? label->text() : QString();
    }

private slots:
    void initTestCase() { m_host = std::make_unique<lvtest::DialogHostFixture>(); }

    void init()
    {
        m_host->sim().reset();
        m_host->newManager();
        // The fixture, and this list with it, lives on between cases, while
        // waitForAcceptanceCancelClosesTheTab() expects exactly one closed tab.
        m_host->tabs().closed.clear();
    }

    void cleanup()
    {
        m_host->dropManager();
        // Let the replies to the calls nobody waits for arrive before the next case.
        QVERIFY(m_host->sim().settle());
    }

    void cleanupTestCase() { m_host.reset(); }

    // Leaves the choice in the dialog as it opens: the account part is hidden, and OK asks for
    // direct elevation without any account.
    void askTheRemoteUser()
    {
        showRequestElevationDialog(kElevationSession, m_host->manager());
        CustomAlertDialog *box = dialog(tagOf("request-elevation"));
        QVERIFY(box);
        QVERIFY(!box->findChild<QWidget *>(QStringLiteral("logonPart"))->isVisible());
        press(box, "OK");
        // The call may reach the core after the click has returned, so it is polled for. Once it
        // is there, the other kind of call can be ruled out with a plain check.
        QTRY_COMPARE(m_host->sim().allCalls("session_elevate_direct").size(), 1);
        QVERIFY(m_host->sim().allCalls("session_elevate_with_logon").isEmpty());
        // Comparing the whole list proves both halves: the waiting dialog is open and the request
        // dialog is gone.
        QCOMPARE(m_host->manager().tags(), QStringList({tagOf("wait-uac")}));
        QCOMPARE(buttons(dialog(tagOf("wait-uac"))), QStringList({"OK"}));
    }

    // Follows the account choice to the end: an empty user name is refused, then an empty
    // password, and only the third OK sends the call.
    void transmitAnAdministratorAccount()
    {
        showRequestElevationDialog(kElevationSession, m_host->manager());
        CustomAlertDialog *box = dialog(tagOf("request-elevation"));
        box->findChild<QRadioButton *>(QStringLiteral("transmitAccount"))->click();
        // The dialog is built again with the account part.
        box = dialog(tagOf("request-elevation"));
        QVERIFY(box->findChild<QWidget *>(QStringLiteral("logonPart"))->isVisible());
        QVERIFY(box->findChild<QRadioButton *>(QStringLiteral("transmitAccount"))->isChecked());
        // Looked up after the rebuild, because the fields must be those of the dialog now open.
        // The title picks the right one, as the type alone does not.
        DialogTextField *user = nullptr;
        for (auto *field : box->findChildren<DialogTextField *>()) {
            if (field->title() == QLatin1String("Username"))
                user = field;
        }
        auto *password = box->findChild<PasswordWidget *>();
        QVERIFY(user && password);

        // Refused in place, one field at a time; nothing is sent.
        press(box, "OK");
        // Compared as an optional, so a message that was never set differs from one that is set
        // but empty.
        QCOMPARE(user->errorText(), std::optional<QString>("Empty Username"));
        // The spaces around the name are there for the check on the sent call, which expects them
        // unchanged.
        user->controller()->setText(QStringLiteral(" admin "));
        press(box, "OK");
        QCOMPARE(password->field()->errorText(), std::optional<QString>("Empty Password"));
        // After two refused presses no call has gone out, and the request dialog is still the only
        // one open.
        QVERIFY(m_host->sim().allCalls("session_elevate_with_logon").isEmpty());
        QCOMPARE(m_host->manager().tags(), QStringList({tagOf("request-elevation")}));

        password->field()->controller()->setText(QStringLiteral(" pw "));
        press(box, "OK");
        QTRY_COMPARE(m_host->sim().allCalls("session_elevate_with_logon").size(), 1);
        // Index 1 of the recorded arguments holds the user name.
        const QJsonArray sent = m_host->sim().lastCall("session_elevate_with_logon");
        // The user name as typed, spaces kept (the password is not recorded in the clear).
        QCOMPARE(sent[1].toString(), QStringLiteral(" admin "));
        QVERIFY(m_host->sim().allCalls("session_elevate_direct").isEmpty());
        QCOMPARE(m_host->manager().tags(), QStringList({tagOf("wait-uac")}));
    }

    // open names the dialog already on screen, and separator is the run of line breaks expected
    // after the message. The rows without a box leave separator empty, since the run returns
    // before using it.
    void blockedBox_data()
    {
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("separator");
        QTest::newRow("uac, nothing open") << ""
                                           << "on-uac" << true << "\n";
        QTest::newRow("elevated window, nothing open")
            << ""
            << "on-foreground-elevated" << true << "\n\n";
        QTest::newRow("while waiting for the UAC") << "wait"
                                                   << "on-uac" << false << "";
        QTest::newRow("while requesting elevation") << "request"
                                                    << "on-uac" << false << "";
    }
    void blockedBox()
    {
        QFETCH(QString, open);
        QFETCH(QString, type);
        QFETCH(bool, shown);
        QFETCH(QString, separator);
        if (open == "wait")
            showWaitUacDialog(kElevationSession, m_host->manager(), QStringLiteral("wait-uac"));
        if (open == "request")
            showRequestElevationDialog(kElevationSession, m_host->manager());
        // Taken after the earlier dialog is open, so a hidden box must leave exactly this list
        // behind.
        const QStringList before = m_host->manager().tags();
        showOnBlockDialog(kElevationSession, type, QStringLiteral("Prompt"),
                          QStringLiteral("Blocked"), m_host->manager());
        // The type serves as the word of the tag too: "on-uac" is looked up as the session id
        // followed by "-on-uac".
        CustomAlertDialog *box = dialog(tagOf(type));
        QCOMPARE(box != nullptr, shown);
        if (!shown) {
            QCOMPARE(m_host->manager().tags(), before);
            return;
        }
        QCOMPARE(buttons(box), QStringList({"Wait", "Request Elevation"}));
        QVERIFY(boxText(box).startsWith("Blocked" + separator));
        // Sets the upper limit on the line breaks. If one is expected and two are there,
        // "Blocked\n" still matches above, but "Blocked\n\n" matches here and fails the row.
        QVERIFY(!boxText(box).startsWith("Blocked" + separator + "\n"));
        press(box, "Request Elevation");
        // The request dialog must have taken the place of the blocked box and not be stacked on
        // top of it.
        QCOMPARE(m_host->manager().tags(), QStringList({tagOf("request-elevation")}));
    }

    void elevationError_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("buttons");
        // Another try helps only with a wrong name or password, so Retry is offered in this row
        // and not when permission is missing.
        QTest::newRow("wrong account")
            << "Wrong username or password" << QStringList({"Cancel", "Retry"});
        QTest::newRow("no permission") << "No permission" << QStringList({"Cancel"});
    }
    void elevationError()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, buttons);
        showElevationError(kElevationSession, QStringLiteral("elevation-error"),
                           QStringLiteral("Elevation Error"), text, m_host->manager());
        CustomAlertDialog *box = dialog(tagOf("elevation-error"));
        QVERIFY(box);
        // this-> is needed because QFETCH declares a local variable named buttons, which hides the
        // helper.
        QCOMPARE(this->buttons(box), buttons);
    }

    void waitForAcceptanceCancelClosesTheTab()
    {
        showWaitAcceptDialog(QStringLiteral("wait-remote-accept-nook"), QStringLiteral("Prompt"),
                             QStringLiteral("Please wait for the remote side to accept"),
                             m_host->manager());
        // The tag given above has no session id in it, so tagOf() cannot build it and the dialog
        // is taken by position.
        CustomAlertDialog *box = last();
        QCOMPARE(buttons(box), QStringList({"Cancel"}));
        press(box, "Cancel");
        QCOMPARE(m_host->tabs().closed.size(), 1);
        QVERIFY(m_host->manager().tags().isEmpty());
    }

    void windowsSessions_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("pick"); // -1: no dialog
        QTest::addColumn<QString>("sent");
        // pick counts from 0, so 1 chooses "RDP alice" and its sid "3" must be sent.
        QTest::newRow("two sessions, second picked")
            << R"([{"sid": "1", "name": "Console"}, {"sid": "3", "name": "RDP alice"}])" << 1
            << "3";
        QTest::newRow("untouched sends the first")
            << R"([{"sid": "7", "name": "Console"}])" << 0 << "7";
        QTest::newRow("not JSON") << "[{" << -1 << "";
        QTest::newRow("empty list") << "[]" << -1 << "";
        // The sid is the number 1 here and not the text "1". That alone is enough for no dialog to
        // open.
        QTest::newRow("sid not a text") << R"([{"sid": 1, "name": "Console"}])" << -1 << "";
    }
    void windowsSessions()
    {
        QFETCH(QString, json);
        QFETCH(int, pick);
        QFETCH(QString, sent);
        // An unrelated box is opened first so that both outcomes can be seen: a bad list must
        // leave it open, and a good one must have cleared it by the end.
        msgBox(kElevationSession, "info", "Earlier", "box", "", m_host->manager());
        const QStringList before = m_host->manager().tags();
        showWindowsSessionsDialog(
            QStringLiteral("Multiple Windows sessions found"),
            QStringLiteral("Please select the session you want to connect to"), m_host->manager(),
            kElevationSession, json);
        if (pick < 0) {
            // The open dialogs stay.
            QCOMPARE(m_host->manager().tags(), before);
            return;
        }
        CustomAlertDialog *box = last();
        QCOMPARE(buttons(box), QStringList({"Connect"}));
        auto *combo = box->findChild<ComboBox *>();
        QVERIFY(combo);
        // For pick 0 the combo box is left alone, which tests the entry selected by default and
        // not a choice of the first one.
        if (pick > 0)
            combo->choose(pick);
        press(box, "Connect");
        QTRY_COMPARE(m_host->sim().allCalls("session_send_selected_session_id").size(), 1);
        QCOMPARE(m_host->sim().lastCall("session_send_selected_session_id")[1].toString(), sent);
        // An empty list means that the earlier box has gone as well as the session dialog.
        QVERIFY(m_host->manager().tags().isEmpty());
    }
};

LV_TEST_MAIN(TestElevationDialogs)
#include "tst_elevation_dialogs.moc"
