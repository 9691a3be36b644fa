// A switch of the interface language, run as the program runs it against the stand-in core: the
// main window and a session window, each with typed text and an open dialog, are redrawn in the
// new language while their widgets, typed text, dialogs and tabs stay.

#include "app/program.h"
#include "app/start_modes.h"
#include "context/window_context.h"
#include "desktop/home/connection_page.h"
#include "desktop/session/remote_page.h"
#include "desktop/tabs/connection_tab_page.h"
#include "models/session/ffi.h"
#include "models/windows/multi_window_manager.h"
#include "platform/window_controller.h"
#include "support/coro_test.h"
#include "support/program_teardown.h"
#include "support/session_harness.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/dialogs/dialog_text_field.h"
#include "ui/dialogs/msg_box.h"
#include "ui/dialogs/password_widget.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/overlays/overlay_dialog_entry.h"
#include "ui/overlays/overlay_dialog_manager.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

using namespace lv;
using lvtest::q;

namespace {

// Milliseconds, and an upper limit only: a QTRY wait ends as soon as its condition holds.
constexpr int kSwitchWait = 20000;
const QString kSwitchPeer = QStringLiteral("710000042");
const QString kPeerPassword = QStringLiteral("opensesame");
// Put before each old answer to make the new one, so "OK" becomes "«fr» OK". It holds no character
// that HTML escaping changes, so it reads the same in an escaped text.
const QString kMarker = QStringLiteral("«fr» ");

// What the widget of a shown text shows now under the same name.
QString currentText(const QWidget *widget, const QString &what)
{
    // The two names that fit a widget of any class are tested before the class. In the other order
    // a button's tool tip would be answered with its caption.
    if (what == QLatin1String("windowTitle"))
        return widget->windowTitle();
    if (what == QLatin1String("toolTip"))
        return lvtest::shownToolTip(widget);
    if (auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (auto *field = qobject_cast<const QLineEdit *>(widget))
        return what == QLatin1String("placeholder") ? field->placeholderText() : field->text();
    if (auto *edit = qobject_cast<const QPlainTextEdit *>(widget))
        return what == QLatin1String("placeholder") ? edit->placeholderText() : edit->toPlainText();
    // A null string for a class not handled above. It can't equal a marked text, so notSwitched()
    // reports an old translation on such a widget instead of passing over it.
    return QString();
}

// A text shown before the switch, kept with its widget.
struct ShownBefore
{
    // Becomes null when the widget is deleted, so a redraw that replaced widgets instead of
    // updating them is noticed.
    QPointer<QWidget> widget;
    QString what;
    QString text;
};

} // namespace

// The one test compares two states of the same windows: snapshot() keeps the texts shown before
// the switch, notSwitched() looks at those same widgets afterwards, and stillOld() reads the
// windows afresh. Members are destroyed in reverse order, so the program goes before the data
// directory, the hooks and the core it runs on.
class TestLanguageSwitch : public QObject
{
    Q_OBJECT

    std::unique_ptr<lvtest::SimBridge> m_core;
    std::unique_ptr<lvtest::SessionHooks> m_hooks;
    QTemporaryDir m_data;
    std::unique_ptr<Program> m_program;

    // Every text the core answered to the window's translate calls so far, with its key.
    QMap<QString, QString> answeredTranslations()
    {
        // Asks the core again for each logged key in its logged locale. A key asked several times
        // has one entry, and the last call's answer replaces earlier ones. The log is taken once
        // before the loop, so translate calls made inside it do not lengthen the loop.
        QMap<QString, QString> answers;
        const QJsonArray calls = m_core->sim.allCalls("translate");
        for (const QJsonValue &call : calls) {
            const QString key = call.toArray().at(0).toString();
            const QString locale = call.toArray().at(1).toString();
            // Also skips a call logged without arguments, since at(0) of an empty array gives an
            // undefined value, whose string is empty.
            if (!key.isEmpty())
                answers.insert(key, m_core->bridge->translate(key, locale));
        }
        return answers;
    }

    static QList<ShownBefore> snapshot(QWidget *window)
    {
        QList<ShownBefore> shown;
        for (const lvtest::ShownText &entry : lvtest::shownTexts(window))
            shown.append({entry.widget, entry.what, entry.text});
        return shown;
    }

    // The texts that were a translation before and are not the new language's now.
    static QStringList notSwitched(const QList<ShownBefore> &before, const QSet<QString> &oldTexts)
    {
        QStringList wrong;
        for (const ShownBefore &entry : before) {
            // Typed text, IDs and other untranslated strings are not judged here. The match is on
            // the whole text, so a translation embedded in a longer string is left out too.
            if (!oldTexts.contains(entry.text))
                continue;
            const QString expected = kMarker + entry.text;
            // A deleted widget yields a null string, which never equals the marked text, so it is
            // listed as "a widget gone".
            const QString now = entry.widget ? currentText(entry.widget, entry.what) : QString();
            // A label may hold its text escaped for rich text: for "a & b" both "«fr» a & b" and
            // "«fr» a &amp; b" count as switched.
            if (now != expected && now != expected.toHtmlEscaped())
                wrong << QStringLiteral("%1 %2: '%3' is '%4'")
                             .arg(entry.widget ? entry.widget->metaObject()->className()
                                               : "a widget gone",
                                  entry.what, entry.text, now);
        }
        return wrong;
    }

    // The texts shown now that are still a translation into the old language.
    static QStringList stillOld(QWidget *window, const QSet<QString> &oldTexts)
    {
        // Covers what notSwitched() cannot: widgets made after the snapshot. A switched "«fr» OK"
        // is not mistaken for the old "OK", because whole texts are compared.
        QStringList old;
        for (const lvtest::ShownText &entry : lvtest::shownTexts(window)) {
            if (oldTexts.contains(entry.text))
                old << QStringLiteral("%1 %2: '%3'")
                           .arg(entry.widget->metaObject()->className(), entry.what, entry.text);
        }
        return old;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        m_core = std::make_unique<lvtest::SimBridge>();
        m_hooks = std::make_unique<lvtest::SessionHooks>(m_core->lib);
        m_hooks->useFreshStores(m_data.path());
        m_core->sim.reset();
        // The peer is given a password so that connecting opens the password dialog. The test
        // types into that dialog but never submits it, which keeps it open to the end.
        const QByteArray config =
            q("{'frames': {'quality_interval_ms': 0}, 'machine': {'use_texture_render': false}, "
              "'peers': {'" +
              kSwitchPeer.toUtf8() + "': {'password': '" + kPeerPassword.toUtf8() + "'}}}");
        QCOMPARE(m_hooks->configure(config.constData()), 0);
        // Made only after the stores, the reset and the configuration are in place, so the program
        // starts from them.
        m_program = std::make_unique<Program>();
    }

    void cleanupTestCase() { QVERIFY(lvtest::endProgram(m_program, m_core->sim)); }

    void windowsAreRedrawnInTheNewLanguage()
    {
        lvtest::run(m_program->main({}));
        QTRY_VERIFY_WITH_TIMEOUT(m_program->context(0) && m_program->context(0)->window(),
                                 kSwitchWait);
        WindowContext &main = *m_program->context(0);
        QTRY_VERIFY_WITH_TIMEOUT(main.controller().isVisible(), kSwitchWait);
        // The shutdown rule ends the program through this callback; an empty one keeps it from
        // quitting the application the test runs in.
        main.lumiVaneWinManager().setQuitApplication([] {});

        // A session with a peer that asks for its password: the session window's password
        // dialog, with a password typed into it.
        ConnectionPage *panel = nullptr;
        // The assignment is repeated at each poll until findChild() returns something, so the
        // pointer is set and not null once the wait succeeds.
        QTRY_VERIFY_WITH_TIMEOUT((panel = main.window()->findChild<ConnectionPage *>()),
                                 kSwitchWait);
        QTRY_VERIFY_WITH_TIMEOUT(panel->isVisible(), kSwitchWait);
        panel->idField()->setFocus();
        panel->idField()->clear();
        QTest::keyClicks(panel->idField(), kSwitchPeer);
        QTest::mouseClick(panel->connectButton(), Qt::LeftButton);
        LumiVaneMultiWindowManager &manager = main.lumiVaneWinManager();
        QTRY_VERIFY_WITH_TIMEOUT(!manager.remoteDesktopWindows().isEmpty(), kSwitchWait);
        WindowContext *session = nullptr;
        // The order of the conditions matters: the context may not exist yet, and its window may
        // come later still.
        QTRY_VERIFY_WITH_TIMEOUT(
            (session = m_program->context(manager.remoteDesktopWindows().first())) &&
                session->window() && session->window()->isVisible(),
            kSwitchWait);
        ConnectionTabPage *tabs = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((tabs = session->window()->findChild<ConnectionTabPage *>()),
                                 kSwitchWait);
        // Null if the tab holds another type of page. It is kept to compare with the tab's page
        // after the switch, so a page that was rebuilt fails the test.
        const QPointer<RemotePage> page = qobject_cast<RemotePage *>(tabs->pageOf(kSwitchPeer));
        QVERIFY(page);
        PasswordWidget *password = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (password = session->window()->findChild<PasswordWidget *>("peerPassword")) &&
                password->isVisible(),
            kSwitchWait);
        const QPointer<QLineEdit> passwordEdit = password->field()->lineEdit();
        passwordEdit->setFocus();
        QTest::keyClicks(passwordEdit, QStringLiteral("half typed"));
        OverlayDialogManager &sessionDialogs = page->dialogManager();
        const QStringList sessionTags = sessionDialogs.tags();
        // With exactly one dialog open, the first tag must be the password dialog's, and the same
        // list of tags afterwards means none was opened or closed.
        QCOMPARE(sessionTags.size(), 1);
        const QPointer<OverlayDialogEntry> passwordDialog =
            sessionDialogs.entryOf(sessionTags.first());

        // The main window: another ID typed into the panel, and a message box over the window.
        panel->idField()->clear();
        QTest::keyClicks(panel->idField(), QStringLiteral("123"));
        // Read back instead of assuming "123", because the field may format an ID with spaces as
        // it is typed.
        const QString typedId = panel->idField()->text();
        OverlayDialogManager &mainDialogs = sessionDialogManager(main.globalFFI());
        msgBox(QUuid(), QStringLiteral("info"), QStringLiteral("Close"),
               QStringLiteral("Are you sure to close the connection?"), QString(), mainDialogs);
        QCOMPARE(mainDialogs.tags().size(), 1);
        const QPointer<OverlayDialogEntry> mainBox =
            mainDialogs.entryOf(mainDialogs.tags().first());
        QVERIFY(mainBox && mainBox->isVisible());
        QVERIFY(m_core->sim.settle());

        // The new language translates every key asked so far: marked, so that each text shows
        // which language it is in.
        const QMap<QString, QString> answers = answeredTranslations();
        // Guards against an empty pass: with no answers, oldTexts would be empty and both checks
        // would find nothing wrong whatever the windows show.
        QVERIFY(answers.contains(QStringLiteral("OK")));
        QJsonObject french;
        QSet<QString> oldTexts;
        // Two keys with the same answer share one entry in oldTexts, and both get the same marked
        // text. That is why notSwitched() can work out the expected text from the shown one
        // without knowing its key.
        for (auto it = answers.begin(); it != answers.end(); ++it) {
            french.insert(it.key(), kMarker + it.value());
            oldTexts.insert(it.value());
        }
        // Taken before the language changes; the strings are copies, so the redraw cannot alter
        // them.
        const QList<ShownBefore> mainBefore = snapshot(main.window());
        const QList<ShownBefore> sessionBefore = snapshot(session->window());
        const auto translatedBefore = [&](const QList<ShownBefore> &shown) {
            return std::count_if(shown.begin(), shown.end(), [&](const ShownBefore &entry) {
                return oldTexts.contains(entry.text);
            });
        };
        // The dialogs' titles, texts and buttons at least.
        QVERIFY2(translatedBefore(mainBefore) >= 4,
                 qPrintable(lvtest::visibleTexts(main.window()).join(QLatin1String(" | "))));
        QVERIFY2(translatedBefore(sessionBefore) >= 4,
                 qPrintable(lvtest::visibleTexts(session->window()).join(QLatin1String(" | "))));
        const QByteArray translations =
            QJsonDocument(QJsonObject{{"translations", QJsonObject{{"fr", french}}}}).toJson();
        // Must come before the language is chosen: a window that redraws earlier would ask for
        // French texts the core does not have yet.
        QCOMPARE(m_hooks->configure(translations.constData()), 0);

        // The user chooses the language: the session window hears of it from the core; the main
        // window's settings redraw every window.
        lvtest::await(
            m_core->bridge->mainSetLocalOption(QStringLiteral("lang"), QStringLiteral("fr")));
        reloadAllWindows(main);

        const auto listed = [](const QStringList &texts) {
            return texts.join(QLatin1Char('\n')).toUtf8();
        };
        // The session window is polled because its change arrives as an event. The main window
        // gets no wait of its own, so it must be redrawn by the time this one ends.
        QTRY_VERIFY2_WITH_TIMEOUT(notSwitched(sessionBefore, oldTexts).isEmpty(),
                                  listed(notSwitched(sessionBefore, oldTexts)), kSwitchWait);
        QVERIFY2(notSwitched(mainBefore, oldTexts).isEmpty(),
                 listed(notSwitched(mainBefore, oldTexts)));
        // Run after the widget-by-widget checks, on everything the windows show now, including
        // texts that were not in the snapshots.
        QVERIFY2(stillOld(main.window(), oldTexts).isEmpty(),
                 listed(stillOld(main.window(), oldTexts)));
        QVERIFY2(stillOld(session->window(), oldTexts).isEmpty(),
                 listed(stillOld(session->window(), oldTexts)));

        // Nothing else changed: the typed texts, the open dialogs, the tab and its session.
        QVERIFY(passwordEdit);
        QCOMPARE(passwordEdit->text(), QStringLiteral("half typed"));
        QCOMPARE(panel->idField()->text(), typedId);
        // The pointer is tested first, as it is null if the redraw destroyed the dialog.
        QVERIFY(passwordDialog && passwordDialog->isVisible());
        QCOMPARE(sessionDialogs.tags(), sessionTags);
        QVERIFY(mainBox && mainBox->isVisible());
        QCOMPARE(mainDialogs.tags().size(), 1);
        QCOMPARE(tabs->controller().length(), 1);
        QCOMPARE(tabs->pageOf(kSwitchPeer), page.data());
        // The session's FFI is registered under the peer's ID and leaves the registry when its tab
        // closes, so finding it shows that the session was not ended by the redraw.
        QVERIFY(session->registry().tryFind<FFI>(kSwitchPeer));
    }
};

LV_TEST_MAIN(TestLanguageSwitch)
#include "tst_language_switch.moc"
