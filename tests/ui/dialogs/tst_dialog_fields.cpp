// The input fields of the session and sign-in dialogs: the hidden password text and its eye
// button, focus after the delay, the error line, and the rules of the two code fields as the user
// types or pastes.

#include "context/native_model.h"
#include "context/window_context.h"
#include "models/common/text_editing_controller.h"
#include "platform/multi_window.h"
#include "support/coro_test.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/dialogs/dialog_2fa_field.h"
#include "ui/dialogs/dialog_email_code_field.h"
#include "ui/dialogs/dialog_text_field.h"
#include "ui/dialogs/dialog_verification_code_field.h"
#include "ui/dialogs/password_widget.h"
#include "ui/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace lv;

// Puts each field under test into a fresh host window, drives it with key presses, the clipboard
// or its TextEditingController, and reads back the text, the signals, the error label and the
// keyboard focus. The simulated bridge and the WindowContext are made once and shared by the
// cases, while the host goes after each one and takes the field with it. A method ending in _data
// fills the rows for the method of the same name, which then runs once per row. Spies and
// read-only flags are set before host(), because showing the window already moves the focus.
class TestDialogFields : public QObject
{
    Q_OBJECT

private:
    // Outlives m_window: cleanupTestCase() drops the window context, and the bridge goes only with
    // the test object.
    std::unique_ptr<lvtest::SimBridge> m_core;
    // Handed to the WindowContext, so it stands before m_window and is destroyed after it.
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_window;
    // Owns the whole widget tree of the running case. The cases create their fields with plain new
    // and never delete them.
    std::unique_ptr<QWidget> m_host;

    // A fresh window content holding widget, shown and active.
    QWidget *host(QWidget *widget)
    {
        // Assigning a new host deletes the former one together with its children, so widget
        // pointers from an earlier call are dead from here on.
        m_host = std::make_unique<QWidget>();
        MyTheme::applyTo(m_host.get(), MyTheme::lightTheme());
        auto *layout = new QVBoxLayout(m_host.get());
        // The layout is already installed on the host, so adding the widget also makes the host
        // its parent and owner.
        layout->addWidget(widget);
        m_host->resize(420, 300);
        m_host->show();
        m_host->activateWindow();
        // The result is dropped on purpose: a case that needs the focus waits for it with its own
        // QTRY_COMPARE, and the others can run in an inactive window.
        [[maybe_unused]] bool active = QTest::qWaitForWindowActive(m_host.get());
        return widget;
    }

    // Folds visibility and text into one value: the message if the label shows, an empty string if
    // it is hidden. A case can then compare a single string, whatever text a hidden label still
    // holds.
    static QString errorShown(DialogVerificationCodeField *field)
    {
        // The error label belongs to the text field inside the code field, hence the extra step
        // through field().
        QLabel *error = field->field()->errorLabel();
        // isVisibleTo() asks whether the label would show if the field did, so the answer does not
        // depend on the window being on screen.
        return error->isVisibleTo(field) ? error->text() : QString();
    }

private slots:
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_window = std::make_unique<WindowContext>(m_facility, 0, QStringList());
        // The cases pass *m_window to the fields, so the platform part is initialised here, once,
        // ahead of the first of them.
        lvtest::run(m_window->platformFFI().init(QStringLiteral("main")));
    }

    // Runs after each row as well as after each plain case, so no field of one row is left to take
    // the focus or the keys of the next.
    void cleanup() { m_host.reset(); }

    void cleanupTestCase() { m_window.reset(); }

    // Checks the link in both directions: keys typed into the line edit reach the controller, and
    // text set on the controller reaches the line edit, cut to maxLength.
    void textFieldFollowsItsController()
    {
        auto controller = std::make_shared<TextEditingController>();
        auto *field = new DialogTextField(QStringLiteral("Username"), controller, std::nullopt,
                                          {.obscureText = true, .maxLength = 8});
        host(field);
        QTest::keyClicks(field->lineEdit(), QStringLiteral("secret"));
        QCOMPARE(controller->text(), QStringLiteral("secret"));
        // displayText() is what the user sees: six masking characters for the six letters of
        // "secret", while the controller holds the plain word.
        QCOMPARE(field->lineEdit()->displayText(),
                 QString(6, DialogTextField::kObscuringCharacter));
        controller->setText(QStringLiteral("set from outside, too long"));
        // With maxLength 8 the 26 characters set from outside are cut to the first eight, "set
        // from", the space included.
        QCOMPARE(field->lineEdit()->text(), QStringLiteral("set from"));
        // No error text was given at construction, so the label must be hidden until
        // setErrorText() is called.
        QVERIFY(!field->errorLabel()->isVisibleTo(field));
        field->setErrorText(QStringLiteral("Empty Username"));
        QVERIFY(field->errorLabel()->isVisibleTo(field));
        QCOMPARE(field->errorLabel()->text(), QStringLiteral("Empty Username"));
        // The colour comes from the theme that host() applied, which is why the comparison uses
        // lightTheme() too.
        QCOMPARE(field->errorLabel()->palette().color(QPalette::WindowText),
                 MyTheme::lightTheme().error);
    }

    // Covers two things on one widget: the password field pulls the focus away from an earlier
    // field, and the eye button switches the masking without touching the text.
    void passwordEyeAndDelayedFocus()
    {
        auto other = std::make_shared<TextEditingController>();
        auto password = std::make_shared<TextEditingController>();
        auto *box = new QWidget;
        auto *layout = new QVBoxLayout(box);
        auto *first = new DialogTextField(QStringLiteral("Username"), other, std::nullopt);
        // The true asks for the focus; passwordWithoutAutoFocusLeavesTheFocus() builds the same
        // pair with false.
        auto *widget = new PasswordWidget(*m_window, password, true,
                                          {.errorText = QStringLiteral("Empty Password")});
        // The plain field is placed first so that it is the natural owner of the focus, and the
        // password field has to take it over.
        layout->addWidget(first);
        layout->addWidget(widget);
        host(box);
        // The first input takes the focus when shown; the password takes it after its delay.
        QTRY_COMPARE(QApplication::focusWidget(), widget->field()->lineEdit());
        QCOMPARE(widget->field()->errorLabel()->text(), QStringLiteral("Empty Password"));

        QTest::keyClicks(widget->field()->lineEdit(), QStringLiteral("pw"));
        // obscureText() and isTextShown() are opposite views of one state, so both are checked
        // before and after the eye is pressed.
        QVERIFY(widget->field()->obscureText());
        QVERIFY(!widget->isTextShown());
        widget->visibilityButton()->click();
        QVERIFY(widget->isTextShown());
        QCOMPARE(widget->field()->lineEdit()->displayText(), QStringLiteral("pw"));
        widget->visibilityButton()->click();
        QVERIFY(widget->field()->obscureText());
        // The controller must still hold what was typed after the text was shown and hidden again.
        QCOMPARE(password->text(), QStringLiteral("pw"));
    }

    void passwordWithoutAutoFocusLeavesTheFocus()
    {
        auto other = std::make_shared<TextEditingController>();
        auto *box = new QWidget;
        auto *layout = new QVBoxLayout(box);
        auto *first = new DialogTextField(QStringLiteral("Username"), other, std::nullopt);
        auto *widget =
            new PasswordWidget(*m_window, std::make_shared<TextEditingController>(), false);
        layout->addWidget(first);
        layout->addWidget(widget);
        host(box);
        // Waits until the first field really has the focus. Otherwise the last check could not
        // tell a focus that stayed from one that had not arrived yet.
        QTRY_COMPARE(QApplication::focusWidget(), first->lineEdit());
        // Well past the delay the focus is still where it was.
        QVERIFY(lvtest::runTimersDueWithin(
            std::chrono::milliseconds(4 * PasswordWidget::kAutoFocusDelayMs)));
        // A plain compare, because the focus must be right at this moment and may not become right
        // later.
        QCOMPARE(QApplication::focusWidget(), first->lineEdit());
    }

    // Each row: whether the first of two fields only shows a value, and which field then has
    // the keys once both are shown (a field that only shows a value is never typed into).
    void firstEditableFieldTakesTheFocus_data()
    {
        QTest::addColumn<bool>("firstReadOnly");
        // An index into the list of fields: 0 for "Email", 1 for "Verification code".
        QTest::addColumn<int>("focused");
        QTest::newRow("both editable: the first") << false << 0;
        QTest::newRow("the first read-only: the second") << true << 1;
    }
    void firstEditableFieldTakesTheFocus()
    {
        QFETCH(bool, firstReadOnly);
        QFETCH(int, focused);
        auto *box = new QWidget;
        auto *layout = new QVBoxLayout(box);
        QList<DialogTextField *> fields;
        for (const char *title : {"Email", "Verification code"}) {
            fields << new DialogTextField(QLatin1String(title),
                                          std::make_shared<TextEditingController>(), std::nullopt);
            layout->addWidget(fields.last());
        }
        // Set before host(), since the focus is given out when the fields are shown.
        fields.first()->lineEdit()->setReadOnly(firstReadOnly);
        host(box);
        QTRY_COMPARE(QApplication::focusWidget(), fields.at(focused)->lineEdit());
        // Nothing moves it later: these fields have no delayed focus of their own.
        QVERIFY(lvtest::runTimersDueWithin(std::chrono::milliseconds(200)));
        QCOMPARE(QApplication::focusWidget(), fields.at(focused)->lineEdit());
    }

    // Each row: what the user types, then pastes; the text kept, readiness, the error shown and
    // how often the code became complete.
    void secondFactorField_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("error");
        QTest::addColumn<int>("readyCalls");
        QTest::newRow("sixth digit makes it ready") << "123456"
                                                    << ""
                                                    << "123456" << true << false << 1;
        QTest::newRow("five digits are not ready") << "12345"
                                                   << ""
                                                   << "12345" << false << false << 0;
        // The letters are dropped as they are typed: "12a3b4" leaves "1234", four digits, which is
        // neither ready nor an error.
        QTest::newRow("letters cannot be entered") << "12a3b4"
                                                   << ""
                                                   << "1234" << false << false << 0;
        // The paste is not cut to six. It arrives as one change from empty to seven digits, so the
        // code is never complete on the way and readyCalls stays 0.
        QTest::newRow("pasting seven digits is refused with the message")
            << ""
            << "1234567"
            << "1234567" << false << true << 0;
        QTest::newRow("pasted letters are dropped") << ""
                                                    << "12x34y56"
                                                    << "123456" << true << false << 1;
        QTest::newRow("other scripts' digits are not digits")
            << "" << QStringLiteral("12\u0663456") << "12456" << false << false << 0;
    }
    void secondFactorField()
    {
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QFETCH(QString, text);
        QFETCH(bool, ready);
        QFETCH(bool, error);
        QFETCH(int, readyCalls);
        auto controller = std::make_shared<TextEditingController>();
        auto *field = new Dialog2FaField(*m_window, controller);
        // Both spies are attached before the field is shown or typed into, so the counts below
        // cover its whole life on screen.
        QSignalSpy changes(field, &ValidationField::codeChanged);
        QSignalSpy completed(field, &ValidationField::codeCompleted);
        host(field);
        QLineEdit *edit = field->codeField()->field()->lineEdit();
        // In the rows that paste, typed is empty and this sends no keys.
        QTest::keyClicks(edit, typed);
        if (!pasted.isEmpty()) {
            // Going through the clipboard puts the text in as one insertion, where keyClicks()
            // would feed it character by character.
            QApplication::clipboard()->setText(pasted);
            edit->paste();
        }
        QCOMPARE(field->text(), text);
        QCOMPARE(field->isReady(), ready);
        QCOMPARE(completed.count(), readyCalls);
        // No row leaves the field empty, so at least one change must have been reported, whether
        // or not the code became ready.
        QVERIFY(changes.count() > 0);
        QCOMPARE(errorShown(field->codeField()),
                 error ? QStringLiteral("2FA code must be 6 digits.") : QString());
    }

    // Walks the code down from seven digits to six to five. The message appears at seven, is still
    // there at six and goes at five.
    void secondFactorErrorClearsWhenShortAgain()
    {
        auto controller = std::make_shared<TextEditingController>();
        auto *field = new Dialog2FaField(*m_window, controller);
        host(field);
        controller->setText(QStringLiteral("1234567"));
        QVERIFY(!errorShown(field->codeField()).isEmpty());
        controller->setText(QStringLiteral("123456"));
        // Complete again, but the message stays until the code is short of six.
        QVERIFY(!errorShown(field->codeField()).isEmpty());
        controller->setText(QStringLiteral("12345"));
        QVERIFY(errorShown(field->codeField()).isEmpty());
    }

    // An error text passed in from outside must not be replaced by the field's own message, not
    // even when the field's rule is broken.
    void outsideErrorWinsOverTheFieldsOwn()
    {
        auto controller = std::make_shared<TextEditingController>();
        auto *field = new Dialog2FaField(*m_window, controller,
                                         {.errorText = QStringLiteral("Wrong 2FA Code")});
        host(field);
        QCOMPARE(errorShown(field->codeField()), QStringLiteral("Wrong 2FA Code"));
        // Eight digits would bring up "2FA code must be 6 digits." if no outside error were set.
        controller->setText(QStringLiteral("12345678"));
        QCOMPARE(errorShown(field->codeField()), QStringLiteral("Wrong 2FA Code"));
    }

    void emailCodeField_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("error");
        QTest::addColumn<int>("readyCalls");
        QTest::newRow("six characters with letters are ready")
            << QStringList{"ab12CD"} << true << false << 1;
        // The first step completes the code and counts once; the seventh character then takes
        // readiness away and shows the message, but the count stays at 1.
        QTest::newRow("a seventh character shows the message")
            << QStringList{"ab12CD", "ab12CDe"} << false << true << 1;
        // The text goes from seven characters straight to five, so it is never exactly six and
        // completion is not reported at all.
        QTest::newRow("deleting back to five clears it")
            << QStringList{"ab12CDe", "ab12C"} << false << false << 0;
    }
    void emailCodeField()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, ready);
        QFETCH(bool, error);
        QFETCH(int, readyCalls);
        auto controller = std::make_shared<TextEditingController>();
        auto *field = new DialogEmailCodeField(*m_window, controller);
        QSignalSpy completed(field, &ValidationField::codeCompleted);
        host(field);
        // Only the presence of the helper label is checked, not its wording.
        QVERIFY(field->codeField()->field()->helperLabel());
        // Each step is the complete new text and not an addition to the one before.
        for (const QString &step : steps)
            controller->setText(step);
        QCOMPARE(field->isReady(), ready);
        QCOMPARE(completed.count(), readyCalls);
        QCOMPARE(errorShown(field->codeField()),
                 error ? QStringLiteral("Email verification code must be 6 characters.")
                       : QString());
    }

    // The rule runs on the text without its outer spaces: " abc " and "abc  " both still mean
    // "abc", so the count stays at 1 until "abcd" raises it to 2.
    void spacesAtTheEndsDoNotRunTheRule()
    {
        auto controller = std::make_shared<TextEditingController>();
        auto *field = new DialogEmailCodeField(*m_window, controller);
        QSignalSpy changes(field, &ValidationField::codeChanged);
        host(field);
        controller->setText(QStringLiteral("abc"));
        QCOMPARE(changes.count(), 1);
        controller->setText(QStringLiteral(" abc "));
        controller->setText(QStringLiteral("abc  "));
        QCOMPARE(changes.count(), 1);
        controller->setText(QStringLiteral("abcd"));
        QCOMPARE(changes.count(), 2);
    }
};

// The moc output is included after this because a Q_OBJECT class defined in a source file needs
// its generated code in the same file.
LV_TEST_MAIN(TestDialogFields)
#include "tst_dialog_fields.moc"
