// The OS password, OS account and switch-sides dialogs against a session of the stand-in core:
// what is stored for the peer, when the password goes to the peer's log-on screen, the starting
// state of "Auto Login", and the tab that closes after switching sides.

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/text_editing_controller.h"
#include "models/session/ffi.h"
#include "reactive/registry.h"
#include "support/coro_test.h"
#include "support/dialog_host_fixture.h"
#include "support/session_harness.h"
#include "support/test_registry.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/dialog_text_field.h"
#include "ui/dialogs/msg_box.h"
#include "ui/dialogs/os_account_dialogs.h"
#include "ui/dialogs/password_widget.h"
#include "ui/overlays/overlay_dialog_manager.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

using namespace lv;
using lvtest::q;

namespace {

// An event sink that drops what the session reports. No box raised by the core can then open a
// dialog, so the manager holds just what a test opened, and shown() can take the last entry.
class NoEvents : public SessionEventSink
{
public:
    QCoro::Task<void> handleEvent(QJsonObject) override { co_return; }
    QCoro::Task<bool> replayCachedData(QString, QString) override { co_return false; }
};

} // namespace

// All tests share one connected session, so options stored for the peer outlast the test that
// wrote them. A test therefore first writes or scripts the values its dialog starts from, opens
// the dialog, works its fields and buttons, and then reads the options back or looks at the calls
// the core recorded. That record also grows from test to test, so most counts are taken as a
// difference from a number noted at the start.
class TestOsAccountDialogs : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<lvtest::DialogHostFixture> m_host;
    // Must be the same id as the one in the configuration that initTestCase() passes to the core.
    const QString m_peer = QStringLiteral("730000001");

    QUuid session() const { return m_host->session()->sessionId; }
    // Answers the dialog opened last, since its tag is the last in the list. The result is null
    // when nothing is open or when the entry's content is not a CustomAlertDialog.
    CustomAlertDialog *shown() const
    {
        const QStringList tags = m_host->manager().tags();
        return tags.isEmpty() ? nullptr
                              : qobject_cast<CustomAlertDialog *>(
                                    m_host->manager().entryOf(tags.last())->content());
    }
    // Needs an open dialog. A label that no button carries clicks nothing and reports nothing, so
    // it is the checks after the call that show the press took effect.
    void press(const QString &text)
    {
        for (QWidget *action : shown()->actions()) {
            if (static_cast<QPushButton *>(action)->text() == text)
                static_cast<QPushButton *>(action)->click();
        }
    }
    // Reads a value back from the core. The core is drained first, so that writes the dialog has
    // just set off come before the read.
    std::optional<QString> option(const QString &key)
    {
        m_host->sim().drain();
        return lvtest::await(
            m_host->context().platformFFI().ffiBind().sessionGetOption(session(), key));
    }
    // Makes the core answer session_get_option with a fixed value, for example {"value": "Y"}, or
    // {"value": null} for a default QJsonValue. The reply names no key, so it stands in for
    // whichever option is asked for until the script is replaced by an empty one.
    void scriptOption(const QJsonValue &value)
    {
        QCOMPARE(m_host->sim().script("session_get_option",
                                      QJsonDocument(QJsonObject{{"value", value}}).toJson()),
                 0);
    }

private slots:
    void initTestCase()
    {
        m_host = std::make_unique<lvtest::DialogHostFixture>(
            lvtest::DialogHostFixture::Options{.freshStores = true});
        QVERIFY(m_host->storesValid());
        // The peer gets no settings, in particular no password: NoEvents could not answer a
        // sign-in prompt, and the wait below would run out.
        QCOMPARE(m_host->hooks().configure(q("{'peers': {'730000001': {}}}")), 0);
        FFI &ffi = m_host->openSession(m_peer);
        // Set before start(), so that the first events of the session already find the sink.
        ffi.setEventSink(std::make_shared<NoEvents>());
        ffi.start(m_peer);
        // The dialogs act on a live session, so no test may begin before the core reports it
        // connected; the wait ends after 20 seconds at the latest.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return m_host->hooks().sessionState(session()).value("phase").toString() ==
                       QLatin1String("connected");
            },
            20000));
    }

    // A new manager has no tags left over from an earlier test, and an empty list of closed tabs
    // lets switchSidesClosesThePeersTab() compare the whole list.
    void init()
    {
        m_host->newManager();
        m_host->tabs().closed.clear();
    }

    // The dialogs go first; the core then has to come to rest, so that work of this test does not
    // run on into the next one.
    void cleanup()
    {
        m_host->dropManager();
        QVERIFY(m_host->sim().settle());
    }

    void cleanupTestCase() { m_host.reset(); }

    // Each row: the stored "auto-login" (null: none), whether the box starts ticked, whether it
    // is for logging on, the password typed, and what reaches the peer's log-on screen.
    void osPassword_data()
    {
        QTest::addColumn<QJsonValue>("storedAutoLogin");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("login");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("inputs");
        // The spaces are trimmed, so "secret" is stored, and one call takes it to the log-on
        // screen.
        QTest::newRow("none stored starts ticked, logging on sends it")
            << QJsonValue() << true << true << " secret " << 1;
        // An empty string counts as a stored "no", unlike null, which means that nothing is
        // stored. With login false the password is stored but not sent.
        QTest::newRow("empty stored starts unticked, editing only stores")
            << QJsonValue("") << false << false << "secret" << 0;
        // Two spaces trim to an empty password: it is stored as empty, and nothing is sent
        // although login is true.
        QTest::newRow("Y starts ticked; an empty password is not sent")
            << QJsonValue("Y") << true << true << "  " << 0;
    }
    // Opens the dialog with a scripted "auto-login", flips the box, types the password and presses
    // OK, then compares what was stored and how many times the password was sent.
    void osPassword()
    {
        QFETCH(QJsonValue, storedAutoLogin);
        QFETCH(bool, ticked);
        QFETCH(bool, login);
        QFETCH(QString, typed);
        QFETCH(int, inputs);
        scriptOption(storedAutoLogin);
        // The record still holds the calls of earlier rows, so only the difference from this
        // number counts.
        const qsizetype inputsBefore = m_host->sim().allCalls("session_input_os_password").size();
        int closed = 0;
        // The password is given, as an empty string. With std::nullopt the field would start from
        // the stored value, as osPasswordCancelStoresNothing() shows, and here the scripted reply
        // would stand in for that too.
        lvtest::run(showSetOSPassword(session(), login, m_host->manager(), QString(),
                                      [&closed] { ++closed; }));
        // Takes the script away once the dialog has read it; otherwise option() below would get
        // the scripted value back instead of what was stored.
        QVERIFY(m_host->sim().script("session_get_option", "") == 0);
        auto *box = shown()->findChild<QCheckBox *>();
        QCOMPARE(box->isChecked(), ticked);
        // Flipped, so that the stored value must come from the box and not from the old setting. A
        // row that starts ticked must store an empty string, one that starts unticked must store
        // "Y".
        box->setChecked(!ticked);
        shown()->findChild<PasswordWidget *>()->field()->controller()->setText(typed);
        press("OK");
        QCOMPARE(closed, 1);
        QVERIFY(m_host->manager().tags().isEmpty());
        QCOMPARE(option("os-password").value_or(QString()), typed.trimmed());
        // value_or() treats an option that is missing like one stored as empty; either means off.
        QCOMPARE(option("auto-login").value_or(QString()), !ticked ? "Y" : "");
        QCOMPARE(m_host->sim().allCalls("session_input_os_password").size() - inputsBefore,
                 qsizetype(inputs));
    }

    // Leaving by Esc must still run the callback once, while the changed text is thrown away.
    void osPasswordCancelStoresNothing()
    {
        // A known value in the store lets the test tell "left alone" from "never set".
        lvtest::await(m_host->context().platformFFI().ffiBind().sessionPeerOption(
            session(), QStringLiteral("os-password"), QStringLiteral("kept")));
        int closed = 0;
        // std::nullopt makes the dialog fetch the stored password itself, which the check for
        // "kept" confirms.
        lvtest::run(showSetOSPassword(session(), true, m_host->manager(), std::nullopt,
                                      [&closed] { ++closed; }));
        auto *field = shown()->findChild<PasswordWidget *>()->field();
        QCOMPARE(field->controller()->text(), QStringLiteral("kept"));
        field->controller()->setText(QStringLiteral("changed"));
        // The key goes to the line edit, as it would while the user is typing.
        QTest::keyClick(field->lineEdit(), Qt::Key_Escape);
        QCOMPARE(closed, 1);
        QCOMPARE(option("os-password"), std::optional<QString>("kept"));
    }

    void osAccountStoresBothTrimmed()
    {
        const qsizetype inputsBefore = m_host->sim().allCalls("session_input_os_password").size();
        lvtest::run(showSetOSAccount(session(), m_host->manager()));
        // The password's own field is a DialogTextField too, so there are two. The indexes below
        // rely on the user name being found first.
        const auto fields = shown()->findChildren<DialogTextField *>();
        QCOMPARE(fields.size(), 2);
        fields[0]->controller()->setText(QStringLiteral("  alice "));
        fields[1]->controller()->setText(QStringLiteral(" pw "));
        press("OK");
        QVERIFY(m_host->manager().tags().isEmpty());
        QCOMPARE(option("os-username"), std::optional<QString>("alice"));
        QCOMPARE(option("os-password"), std::optional<QString>("pw"));
        // Nothing is passed to the peer's log-on screen.
        QCOMPARE(m_host->sim().allCalls("session_input_os_password").size(), inputsBefore);
    }

    // The core cannot give what a dialog starts from, in each way a call can fail: the dialog
    // opens all the same, with its fields empty and "Auto Login" as when nothing is stored.
    void failedReadOpensWithDefaults_data()
    {
        // "account" picks the dialog, and "form" is the way the read fails, passed to the core as
        // it stands.
        QTest::addColumn<bool>("account");
        QTest::addColumn<QString>("form");
        // Three ways of failing for two dialogs make six rows.
        for (const char *form : {"error", "closed", "unsupported"}) {
            QTest::newRow(qPrintable(QStringLiteral("OS password, %1").arg(form)))
                << false << QString::fromLatin1(form);
            QTest::newRow(qPrintable(QStringLiteral("OS account, %1").arg(form)))
                << true << QString::fromLatin1(form);
        }
    }
    void failedReadOpensWithDefaults()
    {
        QFETCH(bool, account);
        QFETCH(QString, form);
        // With a password in the store, an empty field below can only come from the failed read.
        lvtest::await(m_host->context().platformFFI().ffiBind().sessionPeerOption(
            session(), QStringLiteral("os-password"), QStringLiteral("stored")));
        // Builds, for example, {"fail_operations": {"session_get_option": "error"}}. It must be in
        // force before the dialog opens, because that is when the values are read.
        QCOMPARE(m_host->hooks().configure(
                     ("{\"fail_operations\": {\"session_get_option\": \"" + form.toUtf8() + "\"}}")
                         .constData()),
                 0);
        // Runs on each way out, including a failed check. Without it the failure would stay on,
        // and the reads in later tests would fail as well.
        auto restore = qScopeGuard([this] {
            m_host->hooks().configure("{\"fail_operations\": {\"session_get_option\": null}}");
        });
        if (account)
            lvtest::run(showSetOSAccount(session(), m_host->manager()));
        else
            lvtest::run(showSetOSPassword(session(), true, m_host->manager(), std::nullopt, {}));
        // A failed read must not keep the dialog from opening; the lines below also use shown()
        // without asking again.
        QVERIFY(shown());
        const auto fields = shown()->findChildren<DialogTextField *>();
        // The account dialog has a user name and a password, the other one only a password.
        QCOMPARE(fields.size(), account ? 2 : 1);
        for (DialogTextField *field : fields)
            QCOMPARE(field->controller()->text(), QString());
        // The same starting state as the osPassword() row with null: no value means ticked.
        if (!account)
            QVERIFY(shown()->findChild<QCheckBox *>()->isChecked());
        press("Cancel");
        QVERIFY(m_host->manager().tags().isEmpty());
    }

    // The stored values cannot be read, in each way the call can fail: the dialog says so, and OK
    // stores only what the user changed from what it showed; an untouched field keeps what the
    // core holds. Each row: the dialog, the change made, and the options stored (key=value).
    void refusedReadStoresOnlyWhatTheUserChanged_data()
    {
        QTest::addColumn<bool>("account");
        QTest::addColumn<QString>("form");
        // One field at most is changed in a row; an empty string leaves the dialog as it opened.
        QTest::addColumn<QString>("change"); // "", "password", "user" or "auto-login"
        QTest::addColumn<QStringList>("stored");
        // Four ways of failing and six cases for each make 24 rows.
        for (const char *f : {"error", "closed", "wrong_kind", "unsupported"}) {
            const QString form = QString::fromLatin1(f);
            QTest::addRow("OS password untouched, %s", f)
                << false << form << QString() << QStringList();
            // The core's record masks the password, so the expected entry holds the mask and the
            // real value is checked in the store.
            QTest::addRow("OS password typed, %s", f)
                << false << form << "password" << QStringList{"os-password=<redacted>"};
            // After a failed read the box starts ticked, so unticking it is a change and writes an
            // empty value, seen as "auto-login=".
            QTest::addRow("Auto Login unticked, %s", f)
                << false << form << "auto-login" << QStringList{"auto-login="};
            QTest::addRow("OS account untouched, %s", f)
                << true << form << QString() << QStringList();
            QTest::addRow("OS account user typed, %s", f)
                << true << form << "user" << QStringList{"os-username=typed"};
            QTest::addRow("OS account password typed, %s", f)
                << true << form << "password" << QStringList{"os-password=<redacted>"};
        }
    }
    // Stores known values, makes the reads fail, opens the dialog, changes one thing or nothing,
    // and presses OK. The writes recorded from then on must be exactly the row's list, and the
    // values not touched must still be the ones stored at the start.
    void refusedReadStoresOnlyWhatTheUserChanged()
    {
        QFETCH(bool, account);
        QFETCH(QString, form);
        QFETCH(QString, change);
        QFETCH(QStringList, stored);
        auto &bind = m_host->context().platformFFI().ffiBind();
        lvtest::await(bind.sessionPeerOption(session(), QStringLiteral("os-username"),
                                             QStringLiteral("bob")));
        lvtest::await(bind.sessionPeerOption(session(), QStringLiteral("os-password"),
                                             QStringLiteral("stored")));
        // The store says off while the dialog, unable to read it, shows a ticked box. A dialog
        // that wrote each field on OK would turn this into "Y", which is the mistake the untouched
        // rows would catch.
        lvtest::await(
            bind.sessionPeerOption(session(), QStringLiteral("auto-login"), QStringLiteral("")));
        // Counted after the three writes above, so that they are not taken for writes of the
        // dialog.
        const qsizetype writesBefore = m_host->sim().allCalls("session_peer_option").size();
        QCOMPARE(m_host->hooks().configure(
                     ("{\"fail_operations\": {\"session_get_option\": \"" + form.toUtf8() + "\"}}")
                         .constData()),
                 0);
        auto restore = qScopeGuard([this] {
            m_host->hooks().configure("{\"fail_operations\": {\"session_get_option\": null}}");
        });
        if (account)
            lvtest::run(showSetOSAccount(session(), m_host->manager()));
        else
            lvtest::run(showSetOSPassword(session(), false, m_host->manager(), std::nullopt, {}));
        QVERIFY(shown());
        // The notice is found by its object name; it tells the user that the empty fields do not
        // mean an empty store.
        auto *unread = shown()->findChild<QLabel *>(QStringLiteral("unreadValue"));
        QVERIFY(unread);
        QCOMPARE(unread->text(), QStringLiteral("The stored value could not be read"));
        const auto fields = shown()->findChildren<DialogTextField *>();
        // The typed texts carry spaces, and the values expected later do not, so trimming is
        // covered here as well.
        if (change == QLatin1String("user"))
            fields.first()->controller()->setText(QStringLiteral(" typed "));
        else if (change == QLatin1String("password"))
            shown()->findChild<PasswordWidget *>()->field()->controller()->setText(
                QStringLiteral("typed "));
        else if (change == QLatin1String("auto-login"))
            shown()->findChild<QCheckBox *>()->setChecked(false);
        press("OK");
        QVERIFY(m_host->manager().tags().isEmpty());
        // The reads below need a working session_get_option, so the failure is taken off now
        // instead of at the end of the function, and the guard has nothing left to do.
        restore.dismiss();
        m_host->hooks().configure("{\"fail_operations\": {\"session_get_option\": null}}");
        // Lets the writes reach the core's record before it is read.
        QVERIFY(m_host->sim().settle());
        QStringList written;
        const QJsonArray writes = m_host->sim().allCalls("session_peer_option");
        for (qsizetype i = writesBefore; i < writes.size(); ++i) {
            const QJsonArray args = writes[i].toArray();
            // Argument 1 is the option's key and argument 2 its value, joined as in the rows:
            // "os-username=typed".
            written << args[1].toString() + QLatin1Char('=') + args[2].toString();
        }
        // Compares the whole list, so one write too many fails the test just as a missing one
        // does.
        QCOMPARE(written, stored);
        // What was not changed is still what the core held.
        if (change != QLatin1String("user"))
            QCOMPARE(option("os-username"), std::optional<QString>("bob"));
        // The core's record of the write masks the password; the store holds what was typed.
        QCOMPARE(option("os-password"),
                 std::optional<QString>(change == QLatin1String("password") ? "typed" : "stored"));
        // Still empty: the ticked box that was merely shown has not been stored.
        if (change != QLatin1String("auto-login"))
            QCOMPARE(option("auto-login").value_or(QString()), QString());
    }

    // Cancel comes first and must leave the tab open; the same question answered with OK must
    // close it.
    void switchSidesClosesThePeersTab()
    {
        lvtest::run(showConfirmSwitchSidesDialog(session(), m_peer, m_host->manager()));
        press("Cancel");
        QVERIFY(m_host->tabs().closed.isEmpty());
        lvtest::run(showConfirmSwitchSidesDialog(session(), m_peer, m_host->manager()));
        press("OK");
        // The tab closes only some time after the press, so the check is repeated until it holds
        // or times out.
        QTRY_COMPARE(m_host->tabs().closed, (QList<std::optional<QString>>{m_peer}));
        // Counts since the session began, without a starting number. Exactly one call also shows
        // that Cancel sent none, and it holds because this test runs before
        // refusedSwitchSidesIsTold().
        QCOMPARE(m_host->sim().allCalls("session_switch_sides").size(), 1);
    }

    // The core refuses to switch sides, in each way a call can fail: the confirmation gives way
    // to an error box in the program's words, and the session's tab stays.
    void refusedSwitchSidesIsTold_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("error reply") << "error";
        QTest::newRow("reply closed without an answer") << "closed";
        QTest::newRow("reply of an unknown kind") << "unsupported";
    }
    // Makes session_switch_sides fail, confirms the dialog and waits for the box that reports it.
    void refusedSwitchSidesIsTold()
    {
        QFETCH(QString, form);
        QCOMPARE(m_host->hooks().configure(("{\"fail_operations\": {\"session_switch_sides\": \"" +
                                            form.toUtf8() + "\"}}")
                                               .constData()),
                 0);
        // Later calls must work again even if a check below ends the test early.
        auto restore = qScopeGuard([this] {
            m_host->hooks().configure("{\"fail_operations\": {\"session_switch_sides\": null}}");
        });
        lvtest::run(showConfirmSwitchSidesDialog(session(), m_peer, m_host->manager()));
        press("OK");
        // The tag is built from the session and the box's type, title, text and link, so comparing
        // it checks the wording too. Since the list must hold this one tag only, the confirmation
        // has to be gone.
        QTRY_COMPARE(
            m_host->manager().tags(),
            QStringList{msgBoxTag(session(), QStringLiteral("custom-nook-nocancel-hasclose-error"),
                                  QStringLiteral("Switch Sides"),
                                  QStringLiteral("Failed to switch sides"), QString())});
        QVERIFY(m_host->tabs().closed.isEmpty());
    }
};

LV_TEST_MAIN(TestOsAccountDialogs)
#include "tst_os_account_dialogs.moc"
