// The sign-in dialogs against a loopback account server and the stand-in core: each way of
// signing in ends with the token stored through the core; refusals, unknown replies and
// cancelling leave the dialog usable; identity providers show their names whole, open only web
// addresses and never lose a completed sign-in; and nothing logged (the program's log, the core's
// call log) carries a password, a code or a token.

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "generated_operations.h"
#include "models/accounts/kavs.h"
#include "models/accounts/user_model.h"
#include "models/common/common.h"
#include "models/session/ffi.h"
#include "platform/multi_window.h"
#include "platform/url_launcher.h"
#include "reactive/tasks.h"
#include "support/account_test_server.h"
#include "support/coro_test.h"
#include "support/log_capture.h"
#include "support/sim_fixture.h"
#include "support/sim_test_support.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/dialogs/dialog_text_field.h"
#include "ui/dialogs/dialog_verification_code_field.h"
#include "ui/dialogs/login_dialog.h"
#include "ui/dialogs/password_widget.h"
#include "ui/dialogs/validation_field.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/theme.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace lv;

namespace {

using SecondStep = lvtest::AccountTestServer::SecondStep;

const QString kViaCore = QStringLiteral("enable-vellum-http-on-core");

// One account as both the server setup and the test rows see it. The code is an empty string where
// no second step follows, and the step decides which code dialog appears.
struct SignInAccount
{
    const char *name;
    const char *password;
    SecondStep step;
    const char *code;
};

// One account for each kind of second step. signInPaths() refers to them by position, while other
// cases repeat the names, passwords and codes as literals, so a change here has to be made there
// too.
constexpr SignInAccount kSignInAccounts[] = {
    {"ann", "pw-ann-7731", SecondStep::none, ""},
    {"eve", "pw-eve-5520", SecondStep::emailCode, "ab12cd"},
    {"kim", "pw-kim-9034", SecondStep::emailCodeWithType, "zq81xw"},
    {"tom", "pw-tom-4418", SecondStep::authenticator, "864209"},
};

} // namespace

class TestLoginDialog : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<lvtest::SimBridge> m_core;
    std::unique_ptr<lvtest::SimExtras> m_extras;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_context;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<lvtest::AccountTestServer> m_server;
    std::unique_ptr<lvtest::LogCapture> m_log;
    // Collects the addresses the program asks to open; the opener set in initTestCase() only
    // records them.
    QStringList m_opened;
    // Grows over the run: the fixed passwords and codes first, then the tokens each case's server
    // issued.
    QStringList m_secrets;
    // The recorded core calls as JSON, gathered in cleanup() before the core is reset for the next
    // case.
    QByteArray m_coreCalls;
    // The opener is set for the whole process, so the former one is kept here and put back at the
    // end.
    platform::UrlLauncher::Opener m_previousOpener;

    bridge::LumivaneImpl &core() { return m_context->platformFFI().ffiBind(); }
    QString local(const QString &key) { return core().mainGetLocalOption(key); }
    // Waits until the write is done, so the code that follows reads the new value.
    void setLocal(const QString &key, const QString &value)
    {
        lvtest::await(core().mainSetLocalOption(key, value));
    }
    // Sets the reply of one core operation, wrapped in an object: false goes in as {"value":
    // false}. A result other than 0 fails the check.
    void script(const char *op, const QJsonValue &value)
    {
        QCOMPARE(m_core->sim.script(
                     op, QJsonDocument(QJsonObject{{"value", value}}).toJson().constData()),
                 0);
    }
    // Searches by object name below m_window only. The cases use a null result as the sign that a
    // dialog is closed.
    template <typename T> T *find(const char *name) const
    {
        return m_window->findChild<T *>(QLatin1String(name));
    }
    // Starts the dialog and returns once its login button exists, so the caller can use the fields
    // at once. The future stays unfinished as long as the dialog is open.
    reactive::Future<std::optional<bool>> open()
    {
        auto result = reactive::toFuture(loginDialog(*m_context));
        // QTRY_VERIFY leaves the function with a bare return when it fails, which does not compile
        // in a function returning a value. The lambda returns void and so can hold it.
        [&] {
            QTRY_VERIFY(find<QPushButton>("loginButton"));
        }();
        return result;
    }
    // Clears both fields before typing, so the arguments become their whole content, and then
    // presses the button. It does not wait for the reply; that is left to the caller.
    void signIn(const QString &name, const QString &password)
    {
        auto *userField = find<DialogTextField>("userNameField");
        auto *passwordField = find<PasswordWidget>("passwordField");
        // A failure here leaves this helper only. The case that called it goes on to its own
        // checks.
        QVERIFY(userField && passwordField);
        userField->lineEdit()->clear();
        QTest::keyClicks(userField->lineEdit(), name);
        passwordField->field()->lineEdit()->clear();
        QTest::keyClicks(passwordField->field()->lineEdit(), password);
        find<QPushButton>("loginButton")->click();
    }
    // Goes from the named code field to the line edit inside it. Null means that no code is being
    // asked for, which several cases check directly.
    QLineEdit *codeEdit() const
    {
        auto *field = find<ValidationField>("codeField");
        auto *inner = field ? field->findChild<DialogVerificationCodeField *>() : nullptr;
        return inner ? inner->field()->lineEdit() : nullptr;
    }
    // Empty both when the field shows no error and when there is no password field, so a value
    // proves that the dialog is open with a message in it.
    std::optional<QString> passwordError() const
    {
        auto *field = find<PasswordWidget>("passwordField");
        return field ? field->field()->errorText() : std::nullopt;
    }
    // Expected messages are translated as well, so the comparisons do not depend on the language
    // in use.
    QString translated(const char *text) { return translate(*m_context, QLatin1String(text)); }
    // Asks for the record of each known operation by name, so a call is included whichever case
    // caused it.
    void collectCoreCalls()
    {
        for (int i = 0; i < lv::ops::kOperationCount; ++i)
            m_coreCalls +=
                QJsonDocument(m_core->sim.allCalls(lv::ops::kOperations[i].name)).toJson();
    }
    // Clicks the close icon if the dialog is still there, then waits for the future, so no dialog
    // is carried over into the next case.
    void closeLoginDialog(const reactive::Future<std::optional<bool>> &result)
    {
        if (auto *close = find<QToolButton>("closeIcon"))
            close->click();
        QTRY_VERIFY(result.isFinished());
    }

private slots:
    void initTestCase()
    {
        // Capturing starts before the core and the context are made, so lines logged while they
        // start are caught too.
        m_log = std::make_unique<lvtest::LogCapture>("*");
        m_core = std::make_unique<lvtest::SimBridge>();
        // Built on the library of m_core, which therefore has to exist first.
        m_extras = std::make_unique<lvtest::SimExtras>(m_core->lib);
        m_context = std::make_unique<WindowContext>(m_facility, 1, QStringList());
        m_context->currentWindowId = 1;
        m_context->currentDesktopType = DesktopType::remote;
        lvtest::run(m_context->platformFFI().init(QStringLiteral("remote")));
        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 700);
        m_context->attachWindow(m_window.get());
        MyTheme::applyTo(m_window.get(), MyTheme::lightTheme());
        m_window->show();
        // Nothing is really opened: the address is noted and true reports success to the caller.
        m_previousOpener = platform::UrlLauncher::setOpener([this](const QUrl &url) {
            m_opened << url.toString();
            return true;
        });
        for (const SignInAccount &account : kSignInAccounts) {
            m_secrets << QLatin1String(account.password);
            if (*account.code)
                m_secrets << QLatin1String(account.code);
        }
        // The token that the scripted provider reply in init() hands out; the server does not
        // issue it, so it is added by hand.
        m_secrets << QStringLiteral("tok-oidc-5150");
    }

    void init()
    {
        // A new server for each case starts with no requests and no issued tokens, so first() and
        // last() below refer to the running case.
        m_server = std::make_unique<lvtest::AccountTestServer>();
        for (const SignInAccount &account : kSignInAccounts)
            m_server->addAccount(
                QLatin1String(account.name),
                {QLatin1String(account.password),
                 QJsonObject{{"name", account.name},
                             {"email", QStringLiteral("%1@example.org").arg(account.name)}},
                 account.step, QLatin1String(account.code)});
        // The part after "oidc/" names the provider in the dialog: "oidc/github" is found as
        // "provider:github".
        m_server->setLoginOptions(QJsonArray{"oidc/github", "oidc/okta", "oidc/weird"});
        // The core forgets its configuration when it is reset after each case.
        m_extras->configureOrFail(lvtest::q(
            "{'sign_in': {"
            " 'github': [{'state_msg': 'Waiting', 'url': 'https://127.0.0.1:9/auth'},"
            "            {'state_msg': 'Waiting', 'auth_body': {'type': 'access_token',"
            "             'access_token': 'tok-oidc-5150', 'user': {'name': 'gh-user'}}}],"
            " 'okta': [{'state_msg': 'Asking'}, {'state_msg': 'Asking', 'failed_msg': 'Denied'}],"
            " 'weird': [{'state_msg': 'Go', 'url': 'file:///etc/passwd'}, {'state_msg': 'Go on'}]"
            "}}"));
        script("is_disable_account", false);
        // The address belongs to the server made above, so this has to follow its creation.
        script("main_get_api_server", m_server->baseUrl());
        // Each case starts signed out, with no stored user and with requests not going through the
        // core.
        setLocal(kAccessTokenOption, QString());
        setLocal(kUserInfoOption, QString());
        setLocal(kViaCore, QString());
        m_opened.clear();
    }

    void cleanup()
    {
        // Read before the server is dropped below, as the tokens are known only to it.
        if (m_server)
            m_secrets << m_server->issuedTokens();
        // The user model belongs to the context, which outlives the case, so a name left by a
        // sign-in is cleared by hand.
        m_context->globalFFI().userModel->accountName.set(QString());
        // Must come before the reset, so that the calls of this case are saved first.
        collectCoreCalls();
        m_core->sim.reset();
        m_server.reset();
    }

    void cleanupTestCase()
    {
        // The opener set in initTestCase() holds a pointer to this object and must not stay behind
        // when it goes.
        platform::UrlLauncher::setOpener(m_previousOpener);
        m_log.reset();
        // The window goes before the context it was attached to.
        m_window.reset();
        m_context.reset();
    }

    void providerNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("asset");
        QTest::newRow("github") << "github"
                                << "GitHub"
                                << "assets/auth-github.svg";
        // Known names are matched without regard to case and shown in their usual spelling:
        // "GITLAB" becomes "GitLab".
        QTest::newRow("GitLab in capitals") << "GITLAB"
                                            << "GitLab"
                                            << "assets/auth-gitlab.svg";
        // Okta is recognised in any case as far as the icon goes, but the name is shown as it was
        // given.
        QTest::newRow("Okta in any case") << "OkTa"
                                          << "OkTa"
                                          << "assets/auth-okta.svg";
        // A name that is not known gets a capital first letter and the default icon.
        QTest::newRow("unknown") << "keycloak"
                                 << "Keycloak"
                                 << "assets/auth-default.svg";
    }
    void providerNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, display);
        QFETCH(QString, asset);
        QCOMPARE(providerDisplayName(name), display);
        QCOMPARE(providerIconAsset(name), asset);
    }

    void missingFields_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("userError");
        QTest::addColumn<QString>("passwordError");
        // The user name is checked first, so the password field shows nothing although it is empty
        // too.
        QTest::newRow("both empty: only the user name is asked for") << ""
                                                                     << "Username missed"
                                                                     << "";
        QTest::newRow("no password") << "ann"
                                     << ""
                                     << "Password missed";
    }
    void missingFields()
    {
        QFETCH(QString, user);
        QFETCH(QString, userError);
        QFETCH(QString, passwordError);
        const auto result = open();
        signIn(user, QString());
        // Turns an empty expected text into "no error set", which differs from an error that is
        // set to an empty string.
        const auto shown = [](const QString &text) {
            return text.isEmpty() ? std::optional<QString>() : std::optional<QString>(text);
        };
        QCOMPARE(
            find<DialogTextField>("userNameField")->errorText(),
            shown(userError.isEmpty() ? QString() : translated(userError.toUtf8().constData())));
        // this-> reaches the helper, because QFETCH has declared a local variable with the same
        // name.
        QCOMPARE(this->passwordError(),
                 shown(passwordError.isEmpty() ? QString()
                                               : translated(passwordError.toUtf8().constData())));
        // The refusal happens in the dialog itself; no request may have gone to the server.
        QVERIFY(m_server->requestsTo("/api/login").isEmpty());
        // Typing clears the message.
        QTest::keyClicks(find<DialogTextField>("userNameField")->lineEdit(), "x");
        QCOMPARE(find<DialogTextField>("userNameField")->errorText(), std::nullopt);
        closeLoginDialog(result);
        // Closing gives false, where a dialog dismissed together with its window gives an empty
        // value.
        QCOMPARE(result.result(), std::optional<bool>(false));
    }

    // The name field takes the keys when the dialog opens and once it has settled; a user who
    // went on to the password by then keeps typing there.
    void settlingLeavesTheFocusWhereTheUserPutIt_data()
    {
        QTest::addColumn<bool>("movedOn");
        QTest::newRow("nothing typed yet: the name field") << false;
        QTest::newRow("the password field reached: it keeps the keys") << true;
    }
    void settlingLeavesTheFocusWhereTheUserPutIt()
    {
        QFETCH(bool, movedOn);
        // Without an active window no widget has the keyboard focus, and hasFocus() below would be
        // false for both fields.
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        const auto result = open();
        QLineEdit *name = find<DialogTextField>("userNameField")->lineEdit();
        QLineEdit *password = find<PasswordWidget>("passwordField")->field()->lineEdit();
        // The first focus has to arrive before the user moves on; otherwise it could come after
        // setFocus() and blur what is being tested.
        QTRY_VERIFY(name->hasFocus());
        if (movedOn) {
            QTest::keyClicks(name, "ann");
            password->setFocus(Qt::TabFocusReason);
        }
        // Runs the timers due within 200 ms, so a late move of the focus would have happened
        // before the check.
        QVERIFY(lvtest::runTimersDueWithin(std::chrono::milliseconds(200)));
        QLineEdit *expected = movedOn ? password : name;
        QVERIFY(expected->hasFocus());
        closeLoginDialog(result);
    }

    // Every account kind signs in, over both routes, a wrong code first where there is one.
    void signInPaths_data()
    {
        // Two routes times four accounts make eight rows, with names such as "eve" and "eve
        // through the core". The account column is an index into kSignInAccounts.
        QTest::addColumn<bool>("viaCore");
        QTest::addColumn<int>("account");
        for (const bool viaCore : {false, true})
            for (int i = 0; i < int(std::size(kSignInAccounts)); ++i)
                QTest::addRow("%s%s", kSignInAccounts[i].name, viaCore ? " through the core" : "")
                    << viaCore << i;
    }
    void signInPaths()
    {
        QFETCH(bool, viaCore);
        QFETCH(int, account);
        const SignInAccount &a = kSignInAccounts[account];
        setLocal(kViaCore, viaCore ? QStringLiteral("Y") : QString());
        const auto result = open();
        signIn(QLatin1String(a.name), QLatin1String(a.password));
        if (a.step != SecondStep::none) {
            QTRY_VERIFY(codeEdit());
            // True for both e-mail kinds. Only they show the field with the address; the
            // authenticator dialog must not have it.
            const bool byEmail = a.step != SecondStep::authenticator;
            auto *email = find<DialogTextField>("emailField");
            QCOMPARE(bool(email), byEmail);
            if (email)
                QCOMPARE(email->lineEdit()->text(), QStringLiteral("%1@example.org").arg(a.name));
            // The sign-in dialog waits behind, no longer busy.
            QVERIFY(!find<QProgressBar>("signInProgress")->isVisible());
            // A wrong code is refused with the server's words and can be typed again.
            QTest::keyClicks(codeEdit(), "000000");
            // Polls for the server's answer on the code field. The wrong code has six characters,
            // so it counts as complete and is sent.
            QTRY_VERIFY(find<ValidationField>("codeField")
                            ->findChild<DialogVerificationCodeField *>()
                            ->shownError() == std::optional<QString>(translated("Wrong code")));
            // The refused code stays in the field, so it is removed before the right one is typed.
            codeEdit()->clear();
            // No button is pressed here: the sixth character alone sends the code, as it did for
            // the wrong one.
            QTest::keyClicks(codeEdit(), QLatin1String(a.code));
        }
        QTRY_VERIFY(result.isFinished());
        QCOMPARE(result.result(), std::optional<bool>(true));
        // Both dialogs must be gone, the code dialog and the sign-in dialog behind it.
        QVERIFY(!find<QPushButton>("loginButton"));
        QVERIFY(!codeEdit());
        QCOMPARE(local(kAccessTokenOption), m_server->issuedTokens().last());
        // The stored user is polled for, as it may be written after the future has finished.
        QTRY_COMPARE(QJsonDocument::fromJson(local(kUserInfoOption).toUtf8())
                         .object()
                         .value("name")
                         .toString(),
                     QLatin1String(a.name));
        // The first request carries the name and password; in the accounts with a second step, the
        // last one carries the accepted code.
        const QJsonObject first =
            QJsonDocument::fromJson(m_server->requestsTo("/api/login").first().body).object();
        QCOMPARE(first.value("type").toString(), QStringLiteral("account"));
        QCOMPARE(first.value("autoLogin"), QJsonValue(true));
        QCOMPARE(first.value("id").toString(), lvtest::await(core().mainGetMyId()));
        if (a.step != SecondStep::none) {
            const QJsonObject last =
                QJsonDocument::fromJson(m_server->requestsTo("/api/login").last().body).object();
            // Both kinds of second step send the type "email_code". What tells them apart is
            // tfaCode, present only for the authenticator.
            QCOMPARE(last.value("type").toString(), QStringLiteral("email_code"));
            QCOMPARE(last.contains("tfaCode"), a.step == SecondStep::authenticator);
        }
    }

    // The server's refusal appears on the password field, and the dialog stays open, no longer
    // busy and ready for another try, with no token stored.
    void refusedPassword()
    {
        const auto result = open();
        signIn(QStringLiteral("ann"), QStringLiteral("wrong-one"));
        QTRY_COMPARE(passwordError(), std::optional<QString>(translated("Wrong credentials")));
        QVERIFY(!find<QProgressBar>("signInProgress")->isVisible());
        QVERIFY(find<QPushButton>("loginButton")->isEnabled());
        QVERIFY(!result.isFinished());
        QCOMPARE(local(kAccessTokenOption), QString());
        closeLoginDialog(result);
        QCOMPARE(result.result(), std::optional<bool>(false));
    }

    void unknownReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown second factor")
            << QByteArray(R"({"type": "email_check", "tfa_type": "sms", "secret": "s"})")
            << "Failed, bad tfa type from server";
        QTest::newRow("unknown reply type")
            << QByteArray(R"({"type": "carrier_pigeon"})") << "Failed, bad response from server";
        // The user is a number where an object is expected. Only the start of the message is
        // fixed, which is why the check uses startsWith().
        QTest::newRow("a user of the wrong kind")
            << QByteArray(R"({"type": "access_token", "user": 5})") << "Unknown Error: ";
    }
    void unknownReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, error);
        // The status is 200, so the request itself succeeds and only the body can cause the error.
        m_server->failPath("/api/login", 200, reply);
        const auto result = open();
        // The password is the right one, which leaves the scripted reply as the only reason for a
        // message.
        signIn(QStringLiteral("ann"), QStringLiteral("pw-ann-7731"));
        QTRY_VERIFY(passwordError().has_value());
        QVERIFY2(passwordError()->startsWith(error), qPrintable(*passwordError()));
        QVERIFY(!codeEdit());
        closeLoginDialog(result);
    }

    void cancelledCode()
    {
        const auto result = open();
        signIn(QStringLiteral("eve"), QStringLiteral("pw-eve-5520"));
        QTRY_VERIFY(codeEdit());
        // Six characters are a complete e-mailed code, letters or not; Verify waits for them.
        auto *verify = find<QPushButton>("verifyButton");
        // Nothing has been typed yet, so there is no complete code to send.
        QVERIFY(!verify->isEnabled());
        find<QPushButton>("cancelButton")->click();
        QTRY_VERIFY(!codeEdit());
        QVERIFY(find<QPushButton>("loginButton"));
        QVERIFY(!find<QProgressBar>("signInProgress")->isVisible());
        QVERIFY(find<QPushButton>("loginButton")->isEnabled());
        // Cancelling the code closes only that dialog; the sign-in behind it goes on and its
        // future stays open.
        QVERIFY(!result.isFinished());
        QCOMPARE(local(kAccessTokenOption), QString());
        closeLoginDialog(result);
    }

    // A window that hides ends the sign-ins it started: the code the server asks for once it
    // has hidden is asked neither on the hidden window nor when it shows again for a later
    // session, and no token is kept; a sign-in started there then goes as ever.
    void hidingEndsTheSignIn()
    {
        const auto result = open();
        // Acts when the login request arrives at the server, so the window hides after the
        // password was sent and before the dialog has its reply.
        m_server->onRequestTo("/api/login", [this] {
            m_window->hide();
            // As the tab window does when it hides: its dialogs go.
            OverlayDialogManager::dismissAllIn(m_window.get());
        });
        // Emptied so that a match for the line searched below can come only from this sign-in.
        m_log->clear();
        signIn(QStringLiteral("eve"), QStringLiteral("pw-eve-5520"));
        QTRY_VERIFY(result.isFinished());
        // Empty and not false: the dialog was dismissed with its window and not closed by the
        // user.
        QCOMPARE(result.result(), std::nullopt);
        // The case depends on this wording in the log, so the two have to be changed together.
        const QString ended = QStringLiteral("[LoginDialog] the sign-in ended");
        // Waits for either outcome, a code dialog or the line saying the sign-in ended. Checking
        // for the missing dialog at once would pass simply because the reply had not come yet.
        QTRY_VERIFY(codeEdit() ||
                    std::any_of(m_log->lines().cbegin(), m_log->lines().cend(),
                                [&](const QString &line) { return line.contains(ended); }));
        QVERIFY(!codeEdit());
        QCOMPARE(local(kAccessTokenOption), QString());

        // Takes the hook off again, or the second sign-in would hide the window as well.
        m_server->onRequestTo("/api/login", {});
        m_window->show();
        // Gives anything queued while the window was hidden the chance to appear before the checks
        // that nothing did.
        QVERIFY(lvtest::processPostedEvents());
        QVERIFY(!codeEdit());
        QVERIFY(!find<QPushButton>("loginButton"));
        const auto again = open();
        signIn(QStringLiteral("eve"), QStringLiteral("pw-eve-5520"));
        QTRY_VERIFY(codeEdit());
        QTest::keyClicks(codeEdit(), "ab12cd");
        QTRY_VERIFY(again.isFinished());
        QCOMPARE(again.result(), std::optional<bool>(true));
        QCOMPARE(local(kAccessTokenOption), m_server->issuedTokens().last());
    }

    void codeCompleteness_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("ready");
        // The letter does not count for an authenticator code, so "12345a" is one digit short. The
        // next row types the same text as an e-mailed code, where it is complete.
        QTest::newRow("authenticator refuses a letter") << "tom"
                                                        << "12345a" << false;
        QTest::newRow("e-mailed code takes a letter") << "eve"
                                                      << "12345a" << true;
        QTest::newRow("five digits are not enough") << "tom"
                                                    << "12345" << false;
    }
    void codeCompleteness()
    {
        QFETCH(QString, account);
        QFETCH(QString, typed);
        QFETCH(bool, ready);
        // The wrong code must not be sent here: the server would refuse it anyway.
        const auto result = open();
        // Any account other than tom gets eve's password, so a row with a third account needs a
        // change here.
        signIn(account, account == QLatin1String("tom") ? QStringLiteral("pw-tom-4418")
                                                        : QStringLiteral("pw-eve-5520"));
        QTRY_VERIFY(codeEdit());
        QTest::keyClicks(codeEdit(), typed);
        QCOMPARE(find<QPushButton>("verifyButton")->isEnabled(), ready);
        find<QPushButton>("cancelButton")->click();
        QTRY_VERIFY(!codeEdit());
        closeLoginDialog(result);
    }

    // The second poll repeats the first one's status text and carries the finished sign-in.
    void providerSignIn()
    {
        const auto result = open();
        // The providers come from the server and are added after the login button, so open() does
        // not guarantee them.
        QTRY_VERIFY(find<QWidget>("provider:github"));
        auto *github = find<WidgetOP>("provider:github");
        auto *okta = find<WidgetOP>("provider:okta");
        QVERIFY(github && okta && find<WidgetOP>("provider:weird"));
        // The dialog grows to show the providers that came after it.
        QTRY_VERIFY(github->isVisible() && !github->visibleRegion().isEmpty());
        github->button()->click();
        QTRY_VERIFY(github->isPolling());
        // While one provider is being polled, the other providers and the password sign-in are
        // locked, so only one sign-in runs at a time.
        QVERIFY(!okta->button()->isEnabled());
        QVERIFY(!find<QPushButton>("loginButton")->isEnabled());
        // Finishing takes more than one poll, so the limit is raised to 15 seconds from the usual
        // five.
        QTRY_VERIFY_WITH_TIMEOUT(result.isFinished(), 15000);
        QCOMPARE(result.result(), std::optional<bool>(true));
        // Exactly one entry: the page is opened for the reply that carries an address and not
        // again for the one with the token.
        QCOMPARE(m_opened, QStringList{"https://127.0.0.1:9/auth"});
        // The core keeps the token; the dialog stores the user.
        QCOMPARE(local(kAccessTokenOption), QStringLiteral("tok-oidc-5150"));
        QTRY_VERIFY(local(kUserInfoOption).contains(QLatin1String("gh-user")));
        // The provider is passed on without its "oidc/" prefix. The outer parentheses keep the
        // macro from splitting the braces at the comma.
        QCOMPARE(m_core->sim.lastCall("main_account_auth"), (QJsonArray{"github", true}));
    }

    void providerFailure()
    {
        const auto result = open();
        QTRY_VERIFY(find<WidgetOP>("provider:okta"));
        auto *okta = find<WidgetOP>("provider:okta");
        auto *github = find<WidgetOP>("provider:github");
        okta->button()->click();
        // The text comes with okta's second reply; the first one carries only a status.
        QTRY_VERIFY_WITH_TIMEOUT(okta->failureLabel()->text() == QLatin1String("Denied"), 15000);
        QVERIFY(okta->failureLabel()->isVisible());
        QVERIFY(!okta->isPolling());
        // The failure ends the polling and frees the other provider and the password sign-in
        // again.
        QVERIFY(github->button()->isEnabled());
        QVERIFY(find<QPushButton>("loginButton")->isEnabled());
        QVERIFY(!result.isFinished());
        closeLoginDialog(result);
        QCOMPARE(local(kAccessTokenOption), QString());
    }

    void providerOpensOnlyWebAddresses()
    {
        const auto result = open();
        QTRY_VERIFY(find<WidgetOP>("provider:weird"));
        auto *weird = find<WidgetOP>("provider:weird");
        weird->button()->click();
        // "Go on" belongs to the second reply, so by then the first one, with the file address,
        // has been handled and an empty m_opened means something.
        QTRY_VERIFY_WITH_TIMEOUT(weird->stateMsg() == QLatin1String("Go on"), 15000);
        QVERIFY(m_opened.isEmpty());
        weird->cancelButton()->click();
        QVERIFY(!weird->isPolling());
        QVERIFY(weird->button()->isEnabled());
        // The cancel may reach the core a little after the click, while the widget itself is
        // already idle.
        QTRY_COMPARE(m_core->sim.allCalls("main_account_auth_cancel").size(), 1);
        closeLoginDialog(result);
    }

    // A provider's name from the account server shows whole on its button: no "&" in it becomes
    // the button's Alt shortcut.
    void providerNameShownAsItIs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("R&D") << "R&D";
        // In Qt button text "&" marks the shortcut letter and "&&" stands for one plain "&", so a
        // name with two of them must have each one doubled to show whole.
        QTest::newRow("A&&B") << "A&&B";
        QTest::newRow("Tom & Jerry") << "Tom & Jerry";
    }
    void providerNameShownAsItIs()
    {
        QFETCH(QString, name);
        // Replaces the providers set in init(), and has to do so before open(), when the dialog
        // asks for them.
        m_server->setLoginOptions(QJsonArray{"oidc/" + name});
        const auto result = open();
        // Kept in a variable because find() takes a plain char pointer, which must stay valid
        // through the polling.
        const QByteArray objectName = ("provider:" + name).toUtf8();
        QTRY_VERIFY(find<WidgetOP>(objectName.constData()));
        const QPushButton *button = find<WidgetOP>(objectName.constData())->button();
        QCOMPARE(lvtest::shownButtonText(button->text()), "Continue with " + name);
        // An empty key sequence means that no letter of the name became a shortcut.
        QCOMPARE(QKeySequence::mnemonic(button->text()), QKeySequence());
        closeLoginDialog(result);
    }

    // Last: everything the flows above logged, and every call the core recorded.
    void noSecretLogged()
    {
        // cleanup() has gathered the calls of the earlier cases; this adds those made since the
        // last reset.
        collectCoreCalls();
        // initTestCase() adds four passwords, three codes and one token, eight in all. More than
        // ten therefore needs tokens collected from the earlier cases, and this slot cannot pass
        // when run alone.
        QVERIFY(m_secrets.size() > 10);
        // An empty log would let the search below pass without having looked at anything.
        QVERIFY(!m_log->lines().isEmpty());
        const QString everything = m_log->lines().join('\n') + QString::fromUtf8(m_coreCalls);
        // The calls are there, only without their secrets.
        QVERIFY(m_coreCalls.contains("/api/login"));
        for (const QString &secret : std::as_const(m_secrets))
            QVERIFY2(!everything.contains(secret), qPrintable(secret));
    }
};

LV_TEST_MAIN(TestLoginDialog)
#include "tst_login_dialog.moc"
