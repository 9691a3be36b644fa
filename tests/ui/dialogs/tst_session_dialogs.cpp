// The presenter of a session's prompts: how what the models ask is drawn in the session's dialog
// manager, and how each button answers (the relay hint's choices, the waiting boxes' Cancel, the
// message box's Reconnect), and the session's toasts.

#include "models/session/ffi.h"
#include "support/coro_test.h"
#include "support/dialog_host_fixture.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/msg_box.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/overlays/overlay_dialog_entry.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/overlays/toast.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace lv;

// Calls the session's presenter as the models would, finds the drawn box by its tag and presses
// buttons by their text. The result is read on the asking side: the value of an awaited task, a
// callback that ran, or the toasts left in the window. Each test opens a session of its own, and
// cleanup() takes the prompts down while that session still exists. RelayHintAnswer is declared as
// a metatype so that Qt Test can carry it in a data column.
Q_DECLARE_METATYPE(lv::RelayHintAnswer)

class TestSessionDialogs : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<lvtest::DialogHostFixture> m_host;
    // Borrowed from m_host: it can be used from openSession() in init() until closeSession() in
    // cleanup().
    FFI *m_ffi = nullptr;

    // The first call in a test also creates and installs the presenter, so installsItselfOnce()
    // looks at hasPrompts() before using it.
    SessionDialogs &dialogs() { return SessionDialogs::of(*m_ffi); }
    OverlayDialogManager &manager() { return dialogs().manager(); }
    // Builds a tag that belongs to this session: its id without braces, a dash and the word, so
    // "relay-hint" gives an id ending in "-relay-hint".
    QString tagOf(const QString &word) const
    {
        return m_ffi->sessionId.toString(QUuid::WithoutBraces) + QLatin1Char('-') + word;
    }
    // Null both when no entry has the tag and when the entry holds no such dialog; callers check
    // before they use it.
    CustomAlertDialog *dialogUnder(const QString &tag)
    {
        OverlayDialogEntry *entry = manager().entryOf(tag);
        return entry ? entry->findChild<CustomAlertDialog *>() : nullptr;
    }
    // Keeps the order in which the child tree lists the buttons, which is what the relay hint rows
    // compare.
    static QStringList buttonsOf(QWidget *dialog)
    {
        QStringList out;
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            out << b->text();
        return out;
    }
    // Leaves right after the click, because a click can close the box and the other pointers in
    // the list may then be dead. If no button has the text the test is marked as failed, but only
    // this helper returns.
    static void pressIn(QWidget *dialog, const QString &text)
    {
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text() == text) {
                b->click();
                return;
            }
        QFAIL(qPrintable("no button " + text));
    }

private slots:
    void init()
    {
        m_host = std::make_unique<lvtest::DialogHostFixture>();
        m_ffi = &m_host->openSession(QStringLiteral("700300500"));
    }
    void cleanup()
    {
        // Comes first because manager() goes through the session, which is closed two steps
        // further on.
        manager().dismissAll();
        // Deleted at once, so that no toast runs out its time into the next test.
        qDeleteAll(m_host->window()->findChildren<Toast *>());
        m_host->closeSession();
        m_host.reset();
    }

    void installsItselfOnce()
    {
        QVERIFY(!m_ffi->hasPrompts());
        SessionDialogs &first = SessionDialogs::of(*m_ffi);
        // The session knows its prompts by the base class, so the presenter is compared as that
        // type.
        QCOMPARE(m_ffi->installedPrompts(), static_cast<SessionPrompts *>(&first));
        // The same address twice: a second call returns the installed presenter and does not
        // replace it.
        QCOMPARE(&SessionDialogs::of(*m_ffi), &first);
        QCOMPARE(&sessionDialogManager(*m_ffi), &first.manager());
        QVERIFY(m_ffi->eventTargets.capture); // the screenshot and print-job events end here too
    }

    // Both types offer the same three buttons and differ in their order, so the rows check the
    // order as well as the answer.
    void relayHint_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<RelayHintAnswer>("answer");
        const QStringList one{"Close", "Connect via relay", "Retry"};
        const QStringList two{"Close", "Retry", "Connect via relay"};
        QTest::newRow("relay-hint: via relay")
            << "relay-hint" << one << "Connect via relay" << RelayHintAnswer::viaRelay;
        QTest::newRow("relay-hint: retry")
            << "relay-hint" << one << "Retry" << RelayHintAnswer::retry;
        QTest::newRow("relay-hint2: relay offered last")
            << "relay-hint2" << two << "Connect via relay" << RelayHintAnswer::viaRelay;
        QTest::newRow("relay-hint2: close")
            << "relay-hint2" << two << "Close" << RelayHintAnswer::close;
    }
    void relayHint()
    {
        QFETCH(QString, type);
        QFETCH(QStringList, buttons);
        QFETCH(QString, pressed);
        QFETCH(RelayHintAnswer, answer);
        // The task is not awaited yet: the box has to be up when the call returns, and the answer
        // is collected after the press.
        auto asked = dialogs().relayHint(tagOf(type), type, "Connection Error", "Failed");
        CustomAlertDialog *dialog = dialogUnder(tagOf(type));
        QVERIFY(dialog);
        QCOMPARE(buttonsOf(dialog), buttons);
        pressIn(dialog, pressed);
        // A pressed button gives an optional with a value, even for Close; the empty optional is
        // kept for a box that was dismissed.
        QCOMPARE(lvtest::await(asked), std::optional<RelayHintAnswer>(answer));
        QVERIFY(!manager().existing(tagOf(type))); // an answer closes the box
    }

    // Dismissing the box must still end the task, or whoever awaits the answer would wait for
    // ever. The empty result keeps this apart from RelayHintAnswer::close.
    void relayHintDismissedAnswersNothing()
    {
        auto asked =
            dialogs().relayHint(tagOf("relay-hint"), "relay-hint", "Connection Error", "Failed");
        dialogs().dismissAll();
        QCOMPARE(lvtest::await(asked), std::optional<RelayHintAnswer>());
    }

    void waitingForImageCancelClosesAndCallsBack()
    {
        int cancelled = 0;
        const QString tag = tagOf("waiting-for-image");
        dialogs().waitingForImage(tag, "success", "Successful", "Connected, waiting for image...",
                                  [&] { ++cancelled; });
        CustomAlertDialog *dialog = dialogUnder(tag);
        QVERIFY(dialog);
        QCOMPARE(buttonsOf(dialog), QStringList{"Cancel"});
        pressIn(dialog, "Cancel");
        // Checked with no wait, so the callback has to run within the click, and only once.
        QCOMPARE(cancelled, 1);
        QVERIFY(!manager().existing(tag));
    }

    void messageBoxButtons_data()
    {
        QTest::addColumn<QString>("type");
        // A variant gives the column three states: true, false, or invalid, which leaves the
        // prompt's own default in place.
        QTest::addColumn<QVariant>("hasCancel");
        QTest::addColumn<bool>("withReconnect");
        QTest::addColumn<bool>("cancelShown");
        QTest::addColumn<bool>("reconnectShown");
        QTest::newRow("restarting: no Cancel, no Reconnect")
            << "restarting" << QVariant(false) << false << false << false;
        QTest::newRow("error with retry: Reconnect")
            << "error" << QVariant() << true << false << true;
        QTest::newRow("info: Cancel") << "info" << QVariant() << false << true << false;
        // Here the callback is set but reconnectTimeout is not, as reconnectShown is false, and
        // that alone must keep the button away.
        QTest::newRow("error with retry and no countdown: no Reconnect")
            << "error" << QVariant() << true << false << false;
    }
    void messageBoxButtons()
    {
        QFETCH(QString, type);
        QFETCH(QVariant, hasCancel);
        QFETCH(bool, withReconnect);
        QFETCH(bool, cancelShown);
        QFETCH(bool, reconnectShown);
        // Notes the forceRelay value of each call. Comparing with a list of one false then shows
        // both that Reconnect ran once and that it did not force the relay.
        QList<bool> reconnects;
        MessageBoxPrompt box{.sessionId = m_ffi->sessionId,
                             .type = type,
                             .title = "Connection Error",
                             .text = "Body"};
        if (hasCancel.isValid())
            box.hasCancel = hasCancel.toBool();
        if (withReconnect) {
            box.reconnect = [&](bool forceRelay) {
                reconnects << forceRelay;
            };
            // The expected result also drives the input: the countdown is set only in the row that
            // is to show the button.
            if (reconnectShown)
                box.reconnectTimeout = 3;
        }
        // Gives the message box something to replace; were the loading prompt to stay, the tag
        // list below would have two entries.
        manager().showLoading("replaced"); // a box replaces every other prompt
        dialogs().messageBox(box);
        const QString tag =
            msgBoxTag(m_ffi->sessionId, type, "Connection Error", "Body", QString());
        QCOMPARE(manager().tags(), QStringList{tag});
        const QStringList buttons = buttonsOf(manager().entryOf(tag));
        QCOMPARE(buttons.contains("Cancel"), cancelShown);
        // Looks for the word anywhere in the label, so that the check does not depend on what else
        // is written there; the full label found is then used for the press.
        const QStringList reconnect = buttons.filter("Reconnect");
        QCOMPARE(!reconnect.isEmpty(), reconnectShown);
        if (reconnectShown) {
            pressIn(manager().entryOf(tag), reconnect.first());
            QCOMPARE(reconnects, QList<bool>{false});
        }
    }

    void toastsOfTheSession()
    {
        QWidget *window = m_host->window();
        showToast(m_host->context(), "unrelated"); // a plain toast keeps its own time
        // Both session toasts are single, so the second takes the place of the first, while the
        // toast shown outside the presenter is left alone.
        dialogs().toast({.text = "first", .error = true, .closeOnClick = true, .single = true});
        dialogs().toast({.text = "second", .closeOnClick = true, .single = true});
        QStringList texts;
        for (Toast *toast : window->findChildren<Toast *>())
            texts << toast->text();
        // Sorted so that the comparison does not depend on the order of the window's children.
        texts.sort();
        QCOMPARE(texts, (QStringList{"second", "unrelated"}));

        // A session toast closes on a click.
        QPointer<Toast> second;
        // The guarded pointer turns null when the toast is deleted, which is how its closing is
        // noticed below.
        for (Toast *toast : window->findChildren<Toast *>())
            if (toast->text() == "second")
                second = toast;
        QVERIFY(second);
        QCOMPARE(second->options().closeOnClick, true);
        QTest::mouseClick(second, Qt::LeftButton);
        // The toast need not be gone when the click returns, so the event loop is run until it is
        // deleted, for at most 20 seconds.
        QVERIFY(QTest::qWaitFor([&] { return second.isNull(); }, 20000));
    }
};

LV_TEST_MAIN(TestSessionDialogs)
#include "tst_session_dialogs.moc"
