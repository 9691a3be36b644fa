// The OS password, OS account and switch-sides dialogs against a session of the stand-in core:
// what is stored for the peer, when the password goes to the peer's log-on screen, the starting
// state of "Auto Login", and the tab that closes after switching sides.

#include "common/tab_closer.h"
#include "common/theme.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_text_field.h"
#include "common/widgets/os_account_dialogs.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/widgets/password_widget.h"
#include "common/widgets/text_editing_controller.h"
#include "common/window_context.h"
#include "generated_bridge.h"
#include "models/ffi.h"
#include "models/native_model.h"
#include "models/state_model.h"
#include "platform/multi_window.h"
#include "reactive/registry.h"
#include "simcore/session_harness.h"
#include "support/coro_test.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace lv;
using lvtest::q;

namespace {

// Records the ids it is asked to close and closes nothing, so a test can read which tab would have
// gone.
class FakeTabs : public TabCloser
{
public:
    QList<std::optional<QString>> closed;
    void closeBy(const std::optional<QString> &id) override { closed << id; }
};

// Takes the session's events and drops them; it also answers that nothing was replayed from the
// cache.
class NoEvents : public SessionEventSink
{
public:
    QCoro::Task<void> handleEvent(QJsonObject) override { co_return; }
    QCoro::Task<bool> replayCachedData(QString, QString) override { co_return false; }
};

} // namespace

// One connected session is shared by the tests, while each test gets its own dialog manager.
// Options stored by one test therefore remain for the next, and recorded calls add up.
class TestOsAccountDialogs : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the core, declared first, outlives the hooks, the
    // window and the session that use it.
    std::unique_ptr<lvtest::SimBridge> m_core;
    std::unique_ptr<lvtest::SessionHooks> m_hooks;
    QTemporaryDir m_data;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_window;
    std::unique_ptr<QWidget> m_topLevel;
    std::unique_ptr<OverlayDialogManager> m_manager;
    std::shared_ptr<FakeTabs> m_tabs;
    std::unique_ptr<FFI> m_ffi;
    // Must be the same id as in the peers configured in initTestCase, or the session has no peer
    // to connect to.
    const QString m_peer = QStringLiteral("730000001");

    // Read from m_ffi, so it can be used only after initTestCase has created it.
    QUuid session() const { return m_ffi->sessionId; }
    // The content of the last dialog in the manager's list; null when none is open or when the
    // content is of another type.
    CustomAlertDialog *shown() const
    {
        const QStringList tags = m_manager->tags();
        return tags.isEmpty()
                   ? nullptr
                   : qobject_cast<CustomAlertDialog *>(m_manager->entryOf(tags.last())->content());
    }
    // Clicks the button by its visible text. If no button has that text nothing happens, so the
    // tests rely on checking the effects. The cast requires every action to be a QPushButton.
    void press(const QString &text)
    {
        for (QWidget *action : shown()->actions()) {
            if (static_cast<QPushButton *>(action)->text() == text)
                static_cast<QPushButton *>(action)->click();
        }
    }
    // Reads an option back through the bridge. A click does not wait for the writes it starts, so
    // the core is drained before asking.
    std::optional<QString> option(const QString &key)
    {
        m_core->sim.drain();
        return lvtest::await(m_window->platformFFI().ffiBind().sessionGetOption(session(), key));
    }
    // The script belongs to the operation and not to a key, so while it is in place every option
    // read gets this value; a JSON null reads as not stored.
    void scriptOption(const QJsonValue &value)
    {
        QCOMPARE(m_core->sim.script("session_get_option",
                                    QJsonDocument(QJsonObject{{"value", value}}).toJson()),
                 0);
    }

private slots:
    // The order matters: the stores are set up before the window context, the tab closer and the
    // peer's shared states are registered before the session is created, and the event sink is in
    // place before the session starts.
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        m_core = std::make_unique<lvtest::SimBridge>();
        m_hooks = std::make_unique<lvtest::SessionHooks>(m_core->lib);
        m_hooks->useFreshStores(m_data.path());
        m_window = std::make_unique<WindowContext>(m_facility, 1, QStringList());
        m_window->currentDesktopType = DesktopType::remote;
        lvtest::run(m_window->platformFFI().init(QStringLiteral("remote")));
        m_topLevel = std::make_unique<QWidget>();
        m_topLevel->resize(900, 700);
        m_window->attachWindow(m_topLevel.get());
        MyTheme::applyTo(m_topLevel.get(), MyTheme::lightTheme());
        m_topLevel->show();
        m_tabs = std::make_shared<FakeTabs>();
        // The registry and m_tabs share one object, so what a dialog closes through the registry
        // is visible to the tests.
        m_window->registry().put<TabCloser>(QString(), m_tabs);
        QCOMPARE(m_hooks->configure(q("{'peers': {'730000001': {}}}")), 0);
        initSharedStates(m_window->registry(), m_peer);
        ConnectionTypeState::init(m_window->registry(), m_peer);
        m_ffi = std::make_unique<FFI>(*m_window);
        m_ffi->setEventSink(std::make_shared<NoEvents>());
        m_ffi->start(m_peer);
        // Starting only begins the connection; the event loop runs for up to 20 seconds until the
        // core reports the session as connected.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return m_hooks->sessionState(session()).value("phase").toString() ==
                       QLatin1String("connected");
            },
            20000));
    }

    // A new manager means no dialog left open by an earlier test, which shown() and the checks for
    // empty tags depend on.
    void init()
    {
        m_manager = std::make_unique<OverlayDialogManager>(*m_window);
        m_tabs->closed.clear();
    }

    // The dialogs go first, then the core is drained and the event loop runs briefly, so late
    // events do not fall into the next test.
    void cleanup()
    {
        m_manager.reset();
        m_core->sim.drain();
        QTest::qWait(20);
    }

    // Takes things down in the reverse order of their setup: the session is closed before its
    // object goes, and the shared states are removed while the window still has its registry.
    void cleanupTestCase()
    {
        lvtest::run(m_ffi->close());
        m_ffi.reset();
        removeSharedStates(m_window->registry(), m_peer);
        m_topLevel.reset();
        m_window.reset();
    }

    // Each row: the stored "auto-login" (null: none), whether the box starts ticked, whether it
    // is for logging on, the password typed, and what reaches the peer's log-on screen.
    void osPassword_data()
    {
        QTest::addColumn<QJsonValue>("storedAutoLogin");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("login");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("inputs");
        QTest::newRow("none stored starts ticked, logging on sends it")
            << QJsonValue() << true << true << " secret " << 1;
        QTest::newRow("empty stored starts unticked, editing only stores")
            << QJsonValue("") << false << false << "secret" << 0;
        // Two blanks are trimmed to an empty password, so there is nothing to send although the
        // dialog is for logging on.
        QTest::newRow("Y starts ticked; an empty password is not sent")
            << QJsonValue("Y") << true << true << "  " << 0;
    }
    void osPassword()
    {
        QFETCH(QJsonValue, storedAutoLogin);
        QFETCH(bool, ticked);
        QFETCH(bool, login);
        QFETCH(QString, typed);
        QFETCH(int, inputs);
        scriptOption(storedAutoLogin);
        // Recorded calls add up over the rows, so only the difference counts.
        const qsizetype inputsBefore = m_core->sim.allCalls("session_input_os_password").size();
        int closed = 0;
        // The password is passed as an empty text and not as std::nullopt, which would make the
        // dialog look up the stored one and get the scripted answer.
        lvtest::run(
            showSetOSPassword(session(), login, *m_manager, QString(), [&closed] { ++closed; }));
        // Takes the scripted answer away again, so that option() below reads what the dialog
        // really stored.
        QVERIFY(m_core->sim.script("session_get_option", "") == 0);
        auto *box = shown()->findChild<QCheckBox *>();
        QCOMPARE(box->isChecked(), ticked);
        // The box is flipped so that the stored value has to come from the box and not from its
        // starting state: a row that starts ticked must store an empty text, one that starts
        // unticked must store "Y".
        box->setChecked(!ticked);
        shown()->findChild<PasswordWidget *>()->field()->controller()->setText(typed);
        press("OK");
        QCOMPARE(closed, 1);
        QVERIFY(m_manager->tags().isEmpty());
        // An option that is absent and one that is empty are treated alike here.
        QCOMPARE(option("os-password").value_or(QString()), typed.trimmed());
        QCOMPARE(option("auto-login").value_or(QString()), !ticked ? "Y" : "");
        QCOMPARE(m_core->sim.allCalls("session_input_os_password").size() - inputsBefore,
                 qsizetype(inputs));
    }

    // With no password given the dialog starts from the stored one. Escape must discard the edit,
    // yet the closing callback still runs once.
    void osPasswordCancelStoresNothing()
    {
        lvtest::await(m_window->platformFFI().ffiBind().sessionPeerOption(
            session(), QStringLiteral("os-password"), QStringLiteral("kept")));
        int closed = 0;
        lvtest::run(
            showSetOSPassword(session(), true, *m_manager, std::nullopt, [&closed] { ++closed; }));
        auto *field = shown()->findChild<PasswordWidget *>()->field();
        QCOMPARE(field->controller()->text(), QStringLiteral("kept"));
        field->controller()->setText(QStringLiteral("changed"));
        QTest::keyClick(field->lineEdit(), Qt::Key_Escape);
        QCOMPARE(closed, 1);
        QCOMPARE(option("os-password"), std::optional<QString>("kept"));
    }

    // The fields are found in the order of the dialog: the user name first, then the password.
    void osAccountStoresBothTrimmed()
    {
        const qsizetype inputsBefore = m_core->sim.allCalls("session_input_os_password").size();
        lvtest::run(showSetOSAccount(session(), *m_manager));
        const auto fields = shown()->findChildren<DialogTextField *>();
        QCOMPARE(fields.size(), 2);
        fields[0]->controller()->setText(QStringLiteral("  alice "));
        fields[1]->controller()->setText(QStringLiteral(" pw "));
        press("OK");
        QVERIFY(m_manager->tags().isEmpty());
        QCOMPARE(option("os-username"), std::optional<QString>("alice"));
        QCOMPARE(option("os-password"), std::optional<QString>("pw"));
        // Nothing is passed to the peer's log-on screen.
        QCOMPARE(m_core->sim.allCalls("session_input_os_password").size(), inputsBefore);
    }

    void switchSidesClosesThePeersTab()
    {
        lvtest::run(showConfirmSwitchSidesDialog(session(), m_peer, *m_manager));
        // Cancelling must close no tab; the count at the end shows that it sent no request either.
        press("Cancel");
        QVERIFY(m_tabs->closed.isEmpty());
        lvtest::run(showConfirmSwitchSidesDialog(session(), m_peer, *m_manager));
        press("OK");
        // The tab is not necessarily closed within the click, so the check is repeated while
        // events are processed.
        QTRY_COMPARE(m_tabs->closed, (QList<std::optional<QString>>{m_peer}));
        QCOMPARE(m_core->sim.allCalls("session_switch_sides").size(), 1);
    }
};

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestOsAccountDialogs)
#include "tst_os_account_dialogs.moc"
