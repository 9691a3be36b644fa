// Signing in to simulated peers through the real dialogs: the peer's password (wrong, then
// right after Retry), the OS account, the second factor with a trusted device, and Cancel at
// each step. The test plays the session's message-box router: each "msgbox" event of the core
// opens the dialog its type asks for.

#include "context/native_model.h"
#include "context/window_context.h"
#include "models/display/image_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"
#include "support/coro_test.h"
#include "support/dialog_host_fixture.h"
#include "support/session_harness.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/dialog_2fa_field.h"
#include "ui/dialogs/dialog_text_field.h"
#include "ui/dialogs/dialog_verification_code_field.h"
#include "ui/dialogs/password_widget.h"
#include "ui/dialogs/peer_dialogs.h"
#include "ui/overlays/overlay_dialog_manager.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace lv;
using lvtest::q;

namespace {

// Opens the sign-in dialog each box type asks for, as the session's router does.
class SignInRouter : public SessionEventSink
{
public:
    // Owns neither the session nor the manager; both may be destroyed while the router is still
    // held.
    SignInRouter(FFI *ffi, OverlayDialogManager *manager)
        : m_ffi(ffi)
        , m_manager(manager)
    {}

    // The box types in the order they arrived, including those that open no dialog here, such as
    // "success". Tests wait on this list and compare it.
    QStringList boxes;

    // Takes two kinds of event and ignores the rest. "peer_info" goes to the session's model;
    // "msgbox" is noted in boxes and then opens the dialog for its type on the manager.
    QCoro::Task<void> handleEvent(QJsonObject e) override
    {
        const QString name = e.value(QLatin1String("name")).toString();
        if (name == QLatin1String("peer_info") && m_ffi) {
            // The peer's displays, so that its frames can be shown.
            co_await m_ffi->ffiModel->handlePeerInfo(e, m_ffi->id, false);
            co_return;
        }
        // Either pointer is null once its object is gone, and a late event is then dropped.
        if (name != QLatin1String("msgbox") || !m_manager || !m_ffi)
            co_return;
        const QString type = e.value(QLatin1String("type")).toString();
        const QString title = e.value(QLatin1String("title")).toString();
        const QString text = e.value(QLatin1String("text")).toString();
        // Noted before any dialog is opened, so a test that sees the type here may still have to
        // wait for the dialog itself.
        boxes << type;
        const QUuid id = m_ffi->sessionId;
        // A type without a branch opens nothing. "session-re-login" is compared on its own because
        // it does not begin with "session-login", the prefix that covers the other account
        // prompts.
        if (type == QLatin1String("input-password"))
            co_await enterPasswordDialog(id, *m_manager);
        else if (type == QLatin1String("re-input-password"))
            wrongPasswordDialog(id, *m_manager, type, title, text);
        else if (type == QLatin1String("input-2fa"))
            co_await enter2FaDialog(id, *m_manager);
        else if (type.startsWith(QLatin1String("session-login")) ||
                 type == QLatin1String("session-re-login"))
            co_await enterUserLoginDialog(id, *m_manager, QStringLiteral("login_linux_tip"), true);
    }
    QCoro::Task<bool> replayCachedData(QString, QString) override { co_return false; }

private:
    // QPointer turns null when the object is destroyed, which the checks in handleEvent() rely on.
    QPointer<FFI> m_ffi;
    QPointer<OverlayDialogManager> m_manager;
};

using lvtest::waitFor;

} // namespace

// Each test starts a session to a peer whose configuration decides which prompts come. The core's
// events reach the dialogs through SignInRouter, and the test answers them with key presses and
// clicks, as a user would. The helpers look only at the dialog opened last, and each new prompt is
// a new dialog, so widgets found in one must be looked up again in the next. The outcome is read
// from the core's recorded calls, the router's boxes and the list of closed tabs.
class TestPeerSignIn : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<lvtest::DialogHostFixture> m_host;
    // Shared with the session, which holds it as its event sink; the test keeps its own reference
    // to read boxes.
    std::shared_ptr<SignInRouter> m_router;

    lvtest::SimControl &sim() { return m_host->sim(); }

    // Configures the peer, opens the session, installs the router and only then starts. The peer
    // must be known before the session asks for it, and the router must be in place before the
    // first prompt. peerConfig is a JSON object, put under the peer's id: {"peers": {"710000001":
    // {"password": "opensesame"}}}.
    void startSession(const QString &peer, const QByteArray &peerConfig)
    {
        QCOMPARE(m_host->hooks().configure("{\"peers\": {\"" + peer.toUtf8() + "\": " + peerConfig +
                                           "}}"),
                 0);
        FFI &ffi = m_host->openSession(peer);
        // A new router for each session starts with an empty list of boxes. It needs the manager
        // that init() has made.
        m_router = std::make_shared<SignInRouter>(&ffi, m_host->managerOrNull());
        ffi.setEventSink(m_router);
        ffi.start(peer);
    }

    // The core counts the session as connected and its frames reach the session's image.
    bool connected() const
    {
        // Both parts are needed: the phase comes from the core, while an image appears only after
        // the router has passed "peer_info" on to the model.
        return m_host->hooks()
                       .sessionState(m_host->session()->sessionId)
                       .value("phase")
                       .toString() == QLatin1String("connected") &&
               m_host->session()->imageModel->image().has_value();
    }

    // Null when nothing is open, when the entry is gone, or when its content is another kind of
    // widget. Callers that poll depend on this, because one dialog closes before the next one
    // opens.
    CustomAlertDialog *topDialog() const
    {
        const QStringList tags = m_host->manager().tags();
        if (tags.isEmpty())
            return nullptr;
        OverlayDialogEntry *entry = m_host->manager().entryOf(tags.last());
        return entry ? qobject_cast<CustomAlertDialog *>(entry->content()) : nullptr;
    }

    // Waits for a dialog holding a child of type T named name (any name when empty).
    template <typename T> T *waitForPart(const QString &name = {})
    {
        // Looked up afresh on each try, because the dialog on top may change while waiting.
        T *found = nullptr;
        waitFor([&] {
            CustomAlertDialog *dialog = topDialog();
            found = dialog ? dialog->findChild<T *>(name) : nullptr;
            // A child can exist before it is shown, and keys or focus are of use only once it is
            // visible.
            return found && found->isVisible();
        });
        return found;
    }

    // Null when there is no dialog or no button with this label, so it serves as a condition to
    // wait for, as with "Retry", and as a check that a button is absent.
    QPushButton *button(const QString &text) const
    {
        CustomAlertDialog *dialog = topDialog();
        if (!dialog)
            return nullptr;
        for (QWidget *action : dialog->actions()) {
            auto *b = qobject_cast<QPushButton *>(action);
            if (b && b->text() == text)
                return b;
        }
        return nullptr;
    }

    // Recognises the loading dialog by its label, searching the whole entry on top, so the kind of
    // content does not matter.
    bool loadingShown() const
    {
        const QStringList tags = m_host->manager().tags();
        if (tags.isEmpty())
            return false;
        OverlayDialogEntry *entry = m_host->manager().entryOf(tags.last());
        if (!entry)
            return false;
        for (QLabel *label : entry->findChildren<QLabel *>()) {
            if (label->text() == QLatin1String("Logging in..."))
                return true;
        }
        return false;
    }

    // Sends real key presses, so filters and change handlers run as they do for a user. The keys
    // are added to what the field already holds: "   " followed by "admin" leaves "   admin".
    static void type(DialogTextField *field, const QString &text)
    {
        field->lineEdit()->setFocus();
        QTest::keyClicks(field->lineEdit(), text);
    }

private slots:
    void initTestCase()
    {
        m_host = std::make_unique<lvtest::DialogHostFixture>(
            lvtest::DialogHostFixture::Options{.freshStores = true});
        QVERIFY(m_host->storesValid());
        // The window has to be active for its fields to take the focus, which
        // wrongPasswordThenRetry() checks.
        QVERIFY(m_host->activate());
    }

    void init()
    {
        // The tests below count recorded calls from zero, without noting a starting number, so the
        // record of the test before must be gone.
        sim().reset();
        // Comes after the reset, so that the setting holds for the session this test starts.
        QCOMPARE(m_host->hooks().configure(q("{'frames': {'quality_interval_ms': 0}}")), 0);
        m_host->newManager();
        m_host->tabs().closed.clear();
    }

    // The session closes first, while its router and manager still exist; then the test's
    // reference to the router goes, and the manager last.
    void cleanup()
    {
        m_host->closeSession();
        m_router.reset();
        m_host->dropManager();
    }

    void cleanupTestCase() { m_host.reset(); }

    // Goes through an empty, a wrong and a right password in one session, the last one with the
    // remember box ticked and sent by Return.
    void wrongPasswordThenRetry()
    {
        startSession(QStringLiteral("710000001"), q("{'password': 'opensesame'}"));
        auto *password = waitForPart<PasswordWidget>(QStringLiteral("peerPassword"));
        QVERIFY(password);
        // Only the password part: no account fields, and the password field has the focus.
        QVERIFY(!topDialog()->findChild<PasswordWidget *>(QStringLiteral("osPassword")));
        // The field takes the focus some time after the dialog is shown, so the check is repeated.
        QTRY_COMPARE(QApplication::focusWidget(), password->field()->lineEdit());
        // An empty password is refused without a word: the dialog stays.
        button(QStringLiteral("OK"))->click();
        // The same widget as before, so the dialog stayed open and was not replaced by a new one.
        QCOMPARE(topDialog()->findChild<PasswordWidget *>(QStringLiteral("peerPassword")),
                 password);
        QVERIFY(sim().allCalls("session_login").isEmpty());

        type(password->field(), QStringLiteral("guess"));
        button(QStringLiteral("OK"))->click();
        // Checked without waiting: the loading dialog must be there as soon as the click returns.
        QVERIFY(loadingShown());
        // The core says the password was wrong; Retry asks again.
        QVERIFY(waitFor([&] { return button(QStringLiteral("Retry")) != nullptr; }));
        // The wrong-password box offers Retry, not OK; this also shows that the first dialog is no
        // longer on top.
        QVERIFY(!button(QStringLiteral("OK")));
        button(QStringLiteral("Retry"))->click();
        // Retry opens a new dialog, so the old pointer must not be used any more.
        password = waitForPart<PasswordWidget>(QStringLiteral("peerPassword"));
        QVERIFY(password);
        // The refused password is not filled in again.
        QVERIFY(password->field()->lineEdit()->text().isEmpty());
        type(password->field(), QStringLiteral("opensesame"));
        topDialog()->findChild<QCheckBox *>()->setChecked(true);
        // Return in the field must do the same as pressing OK.
        QTest::keyClick(password->field()->lineEdit(), Qt::Key_Return);
        QVERIFY(waitFor([&] { return connected(); }));
        // The full order of boxes: one question, one refusal, one success. Retry itself brings no
        // further box from the core.
        QCOMPARE(m_router->boxes, QStringList({"input-password", "re-input-password", "success"}));
        const QJsonArray logins = sim().allCalls("session_login");
        QCOMPARE(logins.size(), 2);
        // The last argument is remember-password.
        QCOMPARE(logins[0].toArray().last().toBool(), false);
        QCOMPARE(logins[1].toArray().last().toBool(), true);
        // A refused password followed by Retry must not close the session's tab.
        QCOMPARE(m_host->tabs().closed.size(), 0);
    }

    // Signs in with an OS account only, first with a user name of spaces and then with the right
    // one, and has the account remembered.
    void osAccountWithRememberedAccount()
    {
        startSession(QStringLiteral("710000002"),
                     q("{'os_login': {'username': 'admin', 'password': 'hunter2'}}"));
        auto *osPassword = waitForPart<PasswordWidget>(QStringLiteral("osPassword"));
        QVERIFY(osPassword);
        CustomAlertDialog *dialog = topDialog();
        QVERIFY(!dialog->findChild<PasswordWidget *>(QStringLiteral("peerPassword")));
        DialogTextField *user = nullptr;
        // The password's field is a DialogTextField as well, so the user name's is picked by its
        // title.
        for (auto *field : dialog->findChildren<DialogTextField *>()) {
            if (field->title() == QLatin1String("Username"))
                user = field;
        }
        QVERIFY(user);
        auto *error = dialog->findChild<QLabel *>(QStringLiteral("usernameError"));
        QVERIFY(!error->isVisible());

        // A user name of spaces only is refused under the field; typing removes the message.
        type(user, QStringLiteral("   "));
        button(QStringLiteral("OK"))->click();
        QVERIFY(error->isVisible());
        QCOMPARE(error->text(), QStringLiteral("Empty Username"));
        // Added after the three spaces, so the field now holds "   admin". The checks at the end
        // expect "admin" and so cover the trimming.
        type(user, QStringLiteral("admin"));
        QVERIFY(!error->isVisible());
        // The refused user name must not have reached the core.
        QVERIFY(sim().allCalls("session_login").isEmpty());

        type(osPassword->field(), QStringLiteral("hunter2"));
        auto *remember = dialog->findChild<QCheckBox *>();
        QVERIFY(remember);
        remember->setChecked(true);
        button(QStringLiteral("OK"))->click();
        QVERIFY(waitFor([&] { return connected(); }));

        // The account was stored for the peer, trimmed, before signing in.
        const QJsonArray options = sim().allCalls("session_peer_option");
        QStringList keys;
        for (const QJsonValue &call : options)
            keys << call.toArray()[1].toString();
        // Exactly two writes, the user name before the password; any other option stored here
        // would fail the test.
        QCOMPARE(keys, QStringList({"os-username", "os-password"}));
        QCOMPARE(options[0].toArray()[2].toString(), QStringLiteral("admin"));
        // Argument 1 is the OS user name, trimmed like the stored one.
        const QJsonArray login = sim().lastCall("session_login");
        QCOMPARE(login[1].toString(), QStringLiteral("admin"));
    }

    // Leaves the remember box alone and needs two attempts, so neither the refused nor the
    // accepted account may be stored.
    void osAccountNotRememberedStoresNothing()
    {
        startSession(QStringLiteral("710000003"),
                     q("{'os_login': {'username': 'admin', 'password': 'hunter2'}}"));
        auto *osPassword = waitForPart<PasswordWidget>(QStringLiteral("osPassword"));
        QVERIFY(osPassword);
        for (auto *field : topDialog()->findChildren<DialogTextField *>()) {
            if (field->title() == QLatin1String("Username"))
                type(field, QStringLiteral("admin"));
        }
        // A wrong OS password first: the core asks again, and the dialog comes back.
        type(osPassword->field(), QStringLiteral("wrong"));
        button(QStringLiteral("OK"))->click();
        // Waiting for the new box type first makes sure that the part found next belongs to the
        // second prompt and not to the first.
        QVERIFY(waitFor([&] { return m_router->boxes.contains("session-re-login"); }));
        osPassword = waitForPart<PasswordWidget>(QStringLiteral("osPassword"));
        QVERIFY(osPassword);
        // The second prompt is a new dialog with fields of its own, so the user name has to be
        // found and typed again.
        for (auto *field : topDialog()->findChildren<DialogTextField *>()) {
            if (field->title() == QLatin1String("Username"))
                type(field, QStringLiteral("admin"));
        }
        type(osPassword->field(), QStringLiteral("hunter2"));
        button(QStringLiteral("OK"))->click();
        QVERIFY(waitFor([&] { return connected(); }));
        QVERIFY(sim().allCalls("session_peer_option").isEmpty());
    }

    // Password first, then the code. The OK button follows the number of digits, and the ticked
    // box must arrive with the code.
    void secondFactorWithTrustedDevice()
    {
        startSession(QStringLiteral("710000004"),
                     q("{'password': 'pw1', 'second_factor_code': '135790',"
                       " 'trusted_devices': true}"));
        auto *password = waitForPart<PasswordWidget>(QStringLiteral("peerPassword"));
        QVERIFY(password);
        type(password->field(), QStringLiteral("pw1"));
        button(QStringLiteral("OK"))->click();

        auto *code = waitForPart<Dialog2FaField>();
        QVERIFY(code);
        QLineEdit *edit = code->codeField()->field()->lineEdit();
        QPushButton *ok = button(QStringLiteral("OK"));
        // Nothing is typed yet, so OK is off; it comes on with the sixth digit.
        QVERIFY(!ok->isEnabled());
        // Six keys but five digits: the letter is dropped, which leaves "13579", and OK stays off.
        QTest::keyClicks(edit, QStringLiteral("13a579"));
        QCOMPARE(code->text(), QStringLiteral("13579"));
        QVERIFY(!ok->isEnabled());
        // The sixth digit completes "135790", the code this peer was configured with.
        QTest::keyClicks(edit, QStringLiteral("0"));
        QVERIFY(ok->isEnabled());
        auto *trust = topDialog()->findChild<QCheckBox *>();
        QVERIFY(trust);
        QCOMPARE(trust->text(), QStringLiteral("Trust this device"));
        trust->setChecked(true);
        ok->click();
        // As with the password, the loading dialog must be there as soon as the click returns.
        QVERIFY(loadingShown());
        QVERIFY(waitFor([&] { return connected(); }));
        const QJsonArray sent = sim().lastCall("session_send2fa");
        // Argument 2 says whether to trust this device.
        QCOMPARE(sent[2].toBool(), true);
    }

    // Return sends the code even when it is too short for the OK button; the core then decides.
    void secondFactorEnterSendsWhatWasTyped()
    {
        startSession(QStringLiteral("710000005"), q("{'second_factor_code': '246810',"
                                                    " 'trusted_devices': false}"));
        auto *code = waitForPart<Dialog2FaField>();
        QVERIFY(code);
        // The peer offers no trusted devices, so the dialog has no box to tick.
        QVERIFY(!topDialog()->findChild<QCheckBox *>());
        QLineEdit *edit = code->codeField()->field()->lineEdit();
        QTest::keyClicks(edit, QStringLiteral("246"));
        // Only "246" has been typed. OK needs six digits, but Return does not wait for them.
        QTest::keyClick(edit, Qt::Key_Return);
        // The core refuses the short code and asks again.
        QVERIFY(waitFor([&] { return m_router->boxes.count("input-2fa") == 2; }));
        // The first prompt sent exactly one code, and the second has sent nothing yet.
        QCOMPARE(sim().allCalls("session_send2fa").size(), 1);
        code = waitForPart<Dialog2FaField>();
        QVERIFY(code);
        QTest::keyClicks(code->codeField()->field()->lineEdit(), QStringLiteral("246810"));
        button(QStringLiteral("OK"))->click();
        QVERIFY(waitFor([&] { return connected(); }));
        // Without a box in the dialog, the flag goes out as false.
        QCOMPARE(sim().lastCall("session_send2fa")[2].toBool(), false);
    }

    // The core cannot say whether to remember, in each way a call can fail: the prompt the peer
    // asks for opens all the same, its box unticked, and signing in goes on from there.
    void refusedRememberStillAsks_data()
    {
        QTest::addColumn<QByteArray>("peerConfig");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("form");
        // Three ways of failing for two kinds of prompt make six rows. "prompt" is the object name
        // of the password widget to wait for.
        for (const char *form : {"error", "closed", "unsupported"}) {
            QTest::newRow(qPrintable(QStringLiteral("password, %1").arg(form)))
                << q("{'password': 'opensesame'}") << "peerPassword" << QString::fromLatin1(form);
            QTest::newRow(qPrintable(QStringLiteral("OS account, %1").arg(form)))
                << q("{'os_login': {'username': 'admin', 'password': 'hunter2'}}") << "osPassword"
                << QString::fromLatin1(form);
        }
    }
    void refusedRememberStillAsks()
    {
        QFETCH(QByteArray, peerConfig);
        QFETCH(QString, prompt);
        QFETCH(QString, form);
        // In force before the session starts, because the dialog asks for the remembered state
        // when it opens.
        QCOMPARE(m_host->hooks().configure(("{\"fail_operations\": {\"session_get_remember\": \"" +
                                            form.toUtf8() + "\"}}")
                                               .constData()),
                 0);
        startSession(QStringLiteral("710000007"), peerConfig);
        auto *password = waitForPart<PasswordWidget>(prompt);
        // On failure the message lists the tags that are open, which shows what came up instead.
        QVERIFY2(password, qPrintable(m_host->manager().tags().join(QLatin1Char(','))));
        // Shows that the failing call was really made; otherwise an unticked box would prove
        // nothing.
        QVERIFY(!sim().allCalls("session_get_remember").isEmpty());
        auto *remember = topDialog()->findChild<QCheckBox *>();
        QVERIFY(remember);
        QVERIFY(!remember->isChecked());
        // The OS account prompt refuses an empty user name, so that field is filled in as well.
        if (prompt == QLatin1String("osPassword")) {
            for (auto *field : topDialog()->findChildren<DialogTextField *>()) {
                if (field->title() == QLatin1String("Username"))
                    type(field, QStringLiteral("admin"));
            }
            type(password->field(), QStringLiteral("hunter2"));
        } else {
            type(password->field(), QStringLiteral("opensesame"));
        }
        button(QStringLiteral("OK"))->click();
        QVERIFY(waitFor([&] { return connected(); }));
    }

    // "step" names the point at which the user gives up. The peer's configuration only has to
    // bring the session that far.
    void cancelClosesTheTab_data()
    {
        QTest::addColumn<QByteArray>("peerConfig");
        QTest::addColumn<QString>("step");
        QTest::newRow("password dialog") << q("{'password': 'pw'}") << "password";
        QTest::newRow("logging in") << q("{'password': 'pw'}") << "loading";
        QTest::newRow("wrong password box") << q("{'password': 'pw'}") << "wrong";
        // No password is configured, so the code is the first thing asked for.
        QTest::newRow("second factor") << q("{'second_factor_code': '111111'}") << "2fa";
        QTest::newRow("OS account by Esc")
            << q("{'os_login': {'username': 'u', 'password': 'p'}}") << "os";
    }
    // Takes the session to the row's step and cancels there, by button or by Esc. Each way must
    // close one tab and leave no dialog open.
    void cancelClosesTheTab()
    {
        QFETCH(QByteArray, peerConfig);
        QFETCH(QString, step);
        startSession(QStringLiteral("710000006"), peerConfig);
        if (step == QLatin1String("2fa")) {
            QVERIFY(waitForPart<Dialog2FaField>());
            button(QStringLiteral("Cancel"))->click();
        } else if (step == QLatin1String("os")) {
            auto *os = waitForPart<PasswordWidget>(QStringLiteral("osPassword"));
            QVERIFY(os);
            // Esc pressed inside the field must count as Cancel.
            QTest::keyClick(os->field()->lineEdit(), Qt::Key_Escape);
        } else {
            auto *password = waitForPart<PasswordWidget>(QStringLiteral("peerPassword"));
            QVERIFY(password);
            if (step == QLatin1String("password")) {
                button(QStringLiteral("Cancel"))->click();
            } else {
                type(password->field(), QStringLiteral("nope"));
                button(QStringLiteral("OK"))->click();
                // "wrong" waits until the refusal has replaced the loading dialog. "loading" goes
                // straight on, and as no events run between the two clicks, the Cancel found below
                // is the loading dialog's.
                if (step == QLatin1String("wrong"))
                    QVERIFY(waitFor([&] { return button(QStringLiteral("Retry")) != nullptr; }));
                // Searches the whole entry instead of using button(), which finds nothing unless
                // the content is a CustomAlertDialog. The same search then serves the loading
                // dialog and the wrong-password box.
                auto *entry = m_host->manager().entryOf(m_host->manager().tags().last());
                QPushButton *cancel = nullptr;
                for (auto *b : entry->findChildren<QPushButton *>()) {
                    if (b->text() == QLatin1String("Cancel"))
                        cancel = b;
                }
                QVERIFY(cancel);
                cancel->click();
            }
        }
        // Checked without waiting, so the tab must close within the click or the key press itself,
        // and only once.
        QCOMPARE(m_host->tabs().closed.size(), 1);
        QVERIFY(m_host->manager().tags().isEmpty());
    }
};

LV_TEST_MAIN(TestPeerSignIn)
#include "tst_peer_sign_in.moc"
