// Dialogs as overlay entries: tags, results that complete exactly once, dismissals, mask clicks,
// the back action, the loading dialog and the keys of the standard dialog body (also after a
// click beside its controls and after its window was minimised).

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "platform/multi_window.h"
#include "support/coro_test.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/dialog_button.h"
#include "ui/overlays/overlay_dialog_entry.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/overlays/overlay_key_state.h"
#include "ui/theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using namespace lv;
using lvtest::run;

namespace {

// A dialog whose close function the test keeps, with a label inside.
struct Probe
{
    // Null until the builder has run. Each build overwrites it, so after a setState call the test
    // holds the functions handed to the newest build.
    DialogClose<QString> close;
    DialogSetState setState;
    // Starts at 0 and is raised before the label is made, so the first build reads "body1" and the
    // next "body2". A test can tell from the label alone which build is on show.
    int builds = 0;
};

// The returned builder shares ownership of the probe, so a test may pass a temporary probe it
// never looks at again, and the builder can still run later when setState asks for another build.
DialogBuilder<QString> probeBuilder(std::shared_ptr<Probe> probe,
                                    QString text = QStringLiteral("body"))
{
    return [probe, text](const DialogSetState &setState, const DialogClose<QString> &close,
                         QWidget *) -> QWidget * {
        probe->close = close;
        probe->setState = setState;
        ++probe->builds;
        auto *frame = new QFrame;
        frame->setObjectName(QStringLiteral("probe"));
        auto *layout = new QVBoxLayout(frame);
        layout->addWidget(new QLabel(text + QString::number(probe->builds)));
        // Gives the content an area that is not empty, which maskClicks needs: it checks the
        // content's geometry and then clicks its centre.
        frame->setMinimumSize(200, 120);
        return frame;
    };
}

// Waits for the future and answers its value.
template <typename T> std::optional<T> resultOf(const reactive::Future<std::optional<T>> &future)
{
    // The value is itself an optional: empty when the dialog went away without a result, filled
    // when its close function got one. Comparing with std::optional<QString>() therefore checks
    // for a dismissal, not for a future that is still open.
    return lvtest::await(future);
}

// Every key that reaches it, for checking what a dialog lets through.
class KeySink : public QWidget
{
public:
    // Filled in arrival order. The handler does not pass the event to the base class, which would
    // ignore it, so a key recorded here stops here and does not go on to the parent widget. As the
    // top level this widget sees the keys that its children leave ignored.
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys << event->key(); }
};

} // namespace

// One bridge, one window context and one top-level widget serve the whole run, while init makes a
// new manager for each test function and each data row. A test that changes the shared window, by
// its theme, extra child widgets or focus, has to put it back itself.
class TestDialogManager : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order of declaration, so the bridge outlives the window
    // context, the widget and the manager declared after it.
    std::unique_ptr<lvtest::SimBridge> m_core;
    lvtest::SimControl *m_sim = nullptr;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_window;
    std::unique_ptr<KeySink> m_topLevel;
    std::unique_ptr<OverlayDialogManager> m_manager;

    // Searches the whole tree, so entries lying on a page or another host inside the window count
    // too. Entries that are hidden but not yet deleted are left out, which is why cleanup does its
    // own search instead of using this one.
    QList<OverlayDialogEntry *> entries() const
    {
        QList<OverlayDialogEntry *> out;
        for (auto *entry : m_topLevel->findChildren<OverlayDialogEntry *>()) {
            if (entry->isVisible())
                out << entry;
        }
        return out;
    }

    // The position is in the entry's coordinates. childAt gives the deepest child there, or null
    // where only the mask lies, and then the entry itself takes the click. mapFrom turns the point
    // into the target's own coordinates and needs the entry to be the target or one of its
    // ancestors.
    void clickAt(QWidget *entry, QPoint pos)
    {
        // Delivered to whatever is under the point, as a real click would be.
        QWidget *target = entry->childAt(pos);
        if (!target)
            target = entry;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(entry, pos));
    }

    // Looks up the focus widget anew for each key, so in a sequence such as Tab, Tab, Return each
    // press goes to wherever the one before it left the keys. A failed QVERIFY here records the
    // failure but returns only from this helper; the calling test runs on.
    void key(int key)
    {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QTest::keyClick(focus, Qt::Key(key));
    }

private slots:
    // The bridge exists before the context that works through it, and the desktop type is set
    // before the bridge is initialised with the matching name. The widget is attached before the
    // first test, since a context with no window attached has no overlay to show dialogs on.
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_sim = &m_core->sim;
        m_window = std::make_unique<WindowContext>(m_facility, 0, QStringList());
        m_window->currentDesktopType = DesktopType::main;
        run(m_window->platformFFI().init(QStringLiteral("main")));
        m_topLevel = std::make_unique<KeySink>();
        m_topLevel->setFocusPolicy(Qt::StrongFocus);
        m_topLevel->resize(800, 600);
        m_window->attachWindow(m_topLevel.get());
        MyTheme::applyTo(m_topLevel.get(), MyTheme::lightTheme());
        m_topLevel->show();
        m_topLevel->activateWindow();
        // QApplication::focusWidget() is null while none of the application's windows is active,
        // so every test that sends keys through the focus widget depends on this wait.
        QVERIFY(QTest::qWaitForWindowActive(m_topLevel.get()));
    }

    // A new manager starts its automatic tags at "0" again, which lets many tests look up their
    // dialog as entryOf("0"). The reset empties the recorded bridge calls, and the focus goes to
    // the top level so that each test starts with a known holder of the keys.
    void init()
    {
        m_sim->reset();
        m_manager = std::make_unique<OverlayDialogManager>(*m_window);
        m_topLevel->keys.clear();
        m_topLevel->setFocus();
    }

    // The manager's entries leave the widget tree only once the event loop has run, so this waits
    // until none is left, hidden ones included. Otherwise an entry of one row could be counted in
    // the next.
    void cleanup()
    {
        m_manager.reset();
        QTRY_VERIFY(m_topLevel->findChildren<OverlayDialogEntry *>().isEmpty());
    }

    // The manager was built from a reference to the window context, and the context has the widget
    // attached, so they are taken down in that order: manager, widget, context.
    void cleanupTestCase()
    {
        m_manager.reset();
        m_topLevel.reset();
        m_window.reset();
    }

    // A dialog shown with a tag of its own does not use up a number, and the loading dialog draws
    // from the same counter as the others. The four calls therefore give "0", "named", "1" and
    // "2", listed in the order they were shown.
    void automaticTagsCountUp()
    {
        auto a = std::make_shared<Probe>();
        m_manager->show<QString>(probeBuilder(a));
        m_manager->show<QString>(probeBuilder(std::make_shared<Probe>()),
                                 {.tag = QStringLiteral("named")});
        m_manager->show<QString>(probeBuilder(std::make_shared<Probe>()));
        QCOMPARE(m_manager->showLoading(QStringLiteral("Connecting...")), QStringLiteral("2"));
        QCOMPARE(m_manager->tags(), QStringList({"0", "named", "1", "2"}));
        QCOMPARE(entries().size(), 4);
    }

    void closeCompletesOnceAndRemovesTheEntry()
    {
        auto probe = std::make_shared<Probe>();
        auto future = m_manager->show<QString>(probeBuilder(probe), {.tag = QStringLiteral("t")});
        QVERIFY(!future.isFinished());
        QCOMPARE(entries().size(), 1);

        probe->close(QStringLiteral("first"));
        // The tag is gone as soon as close returns, while the entry's widget may take a few turns
        // of the event loop to disappear; that is why the last check of this test retries.
        QVERIFY(!m_manager->existing(QStringLiteral("t")));
        // Neither this second close nor the dismissAll after it may touch the future: it keeps
        // "first", and completing it again must not fail either.
        probe->close(QStringLiteral("second"));
        m_manager->dismissAll();
        QCOMPARE(resultOf(future), std::optional<QString>(QStringLiteral("first")));
        QTRY_VERIFY(entries().isEmpty());
    }

    void dismissalsCompleteWithoutResult_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("dismiss all") << "all";
        QTest::newRow("dismiss by tag") << "tag";
        QTest::newRow("close without value") << "close";
        QTest::newRow("overlay host goes away") << "host";
    }
    // The dialog is shown on a child widget made for this test instead of on the window, so that
    // the "host" row can delete the overlay without taking the shared window along. The other rows
    // use the same setup, so all four ways are checked against the same expectations.
    void dismissalsCompleteWithoutResult()
    {
        QFETCH(QString, how);
        auto host = std::make_unique<QWidget>(m_topLevel.get());
        host->setGeometry(0, 0, 800, 600);
        host->show();
        OverlayKeyState key(m_window.get());
        key.attach(host.get());
        m_manager->setOverlayKeyState(&key);

        auto probe = std::make_shared<Probe>();
        auto future = m_manager->show<QString>(probeBuilder(probe), {.tag = QStringLiteral("t")});
        // The key state sends the entry to the host: it is found below that widget.
        QCOMPARE(host->findChildren<OverlayDialogEntry *>().size(), 1);
        if (how == "all")
            m_manager->dismissAll();
        else if (how == "tag")
            m_manager->dismissByTag(QStringLiteral("t"));
        else if (how == "close")
            probe->close();
        else
            host.reset();
        // In the "host" row nothing calls the manager. Deleting the host deletes the entry as its
        // child, and that alone has to complete the future with no value and drop the tag.
        QCOMPARE(resultOf(future), std::optional<QString>());
        QVERIFY(!m_manager->existing(QStringLiteral("t")));
        QVERIFY(m_manager->tags().isEmpty());
        // False means that no dialog was there to take the back action, so the dismissed one left
        // no interceptor behind.
        QVERIFY(!m_manager->handleBackNavigation());
        // The key state is a local of this test while the manager lives until cleanup, so the
        // manager is taken off it before it goes out of scope.
        m_manager->setOverlayKeyState(nullptr);
    }

    // This context never gets a window attached, so there is no overlay to fall back on. show
    // answers with a future that has already failed, whereas showLoading still answers a tag and
    // shows nothing.
    void noOverlayFailsAndLoadingStillCounts()
    {
        WindowContext bare(m_facility, 7, QStringList());
        OverlayDialogManager manager(bare);
        auto future = manager.show<QString>(probeBuilder(std::make_shared<Probe>()));
        // Checked first because result() would wait on a future that is still open; here it throws
        // at once.
        QVERIFY(future.isFinished());
        try {
            future.result();
            QFAIL("show without an overlay must fail");
        } catch (const OverlayMissingError &e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("[OverlayDialogManager] Failed to show dialog, _overlayState "
                                    "is null, call [setOverlayState] first"));
        }
        QVERIFY(manager.tags().isEmpty());
        // The failed show above used no number, so counting starts at "0". Each showLoading takes
        // the next number even though no dialog is entered, as the empty tag list below confirms.
        QCOMPARE(manager.showLoading(QStringLiteral("Waiting")), QStringLiteral("0"));
        QCOMPARE(manager.showLoading(QStringLiteral("Waiting")), QStringLiteral("1"));
        QVERIFY(manager.tags().isEmpty());
    }

    void dismissByTagLeavesTheRestAlone()
    {
        auto a = m_manager->show<QString>(probeBuilder(std::make_shared<Probe>()),
                                          {.backDismiss = true, .tag = QStringLiteral("a")});
        auto b = m_manager->show<QString>(probeBuilder(std::make_shared<Probe>()),
                                          {.backDismiss = true, .tag = QStringLiteral("b")});
        // An unknown tag is simply passed over: both dialogs stay on show and keep their order.
        m_manager->dismissByTag(QStringLiteral("missing"));
        QCOMPARE(m_manager->tags(), QStringList({"a", "b"}));
        QCOMPARE(entries().size(), 2);

        m_manager->dismissByTag(QStringLiteral("b"));
        QCOMPARE(resultOf(b), std::optional<QString>());
        QCOMPARE(m_manager->tags(), QStringList({"a"}));
        // The back action now reaches the remaining dialog.
        QVERIFY(m_manager->handleBackNavigation());
        QCOMPARE(resultOf(a), std::optional<QString>());
        QVERIFY(m_manager->tags().isEmpty());
    }

    // Two dialogs may share a tag. Both stay on show, while a lookup by that tag answers the one
    // shown last; each keeps its own future and its own back interceptor.
    void reusedTagKeepsBothAndTheNewerEntry()
    {
        auto older = std::make_shared<Probe>();
        auto newer = std::make_shared<Probe>();
        auto first = m_manager->show<QString>(probeBuilder(older),
                                              {.backDismiss = true, .tag = QStringLiteral("x")});
        auto second = m_manager->show<QString>(probeBuilder(newer),
                                               {.backDismiss = true, .tag = QStringLiteral("x")});
        QCOMPARE(entries().size(), 2);
        OverlayDialogEntry *newerEntry = m_manager->entryOf(QStringLiteral("x"));
        QVERIFY(newerEntry);
        // Each probe counts its own builds, so "body1" is the first build of either dialog. That
        // the entry is the newer one is borne out further down, where it is still there after the
        // older dialog has closed.
        QCOMPARE(newerEntry->content()->findChild<QLabel *>()->text(), QStringLiteral("body1"));

        // Closing the older dialog must not take the newer one's place in the map.
        older->close(QStringLiteral("old"));
        QCOMPARE(resultOf(first), std::optional<QString>(QStringLiteral("old")));
        QVERIFY(m_manager->existing(QStringLiteral("x")));
        QCOMPARE(m_manager->entryOf(QStringLiteral("x")), newerEntry);
        QTRY_COMPARE(entries(), QList<OverlayDialogEntry *>({newerEntry}));

        // Its back interceptor is still there.
        QVERIFY(m_manager->handleBackNavigation());
        QCOMPARE(resultOf(second), std::optional<QString>());
        QVERIFY(!m_manager->existing(QStringLiteral("x")));
    }

    // Closing the newer dialog frees the tag, so the older one is on show with no tag that leads
    // to it. dismissAll must still reach it, which means it cannot go by the tags alone.
    void dismissAllAlsoTakesAReplacedDialog()
    {
        auto older = std::make_shared<Probe>();
        auto newer = std::make_shared<Probe>();
        auto first = m_manager->show<QString>(probeBuilder(older), {.tag = QStringLiteral("x")});
        m_manager->show<QString>(probeBuilder(newer), {.tag = QStringLiteral("x")});
        newer->close(QStringLiteral("new"));
        QVERIFY(!m_manager->existing(QStringLiteral("x")));
        QTRY_COMPARE(entries().size(), 1);

        m_manager->dismissAll();
        QCOMPARE(resultOf(first), std::optional<QString>());
        QTRY_VERIFY(entries().isEmpty());
    }

    void maskClicks_data()
    {
        QTest::addColumn<bool>("clickMaskDismiss");
        QTest::addColumn<bool>("inside");
        QTest::addColumn<bool>("closes");
        QTest::newRow("outside, dismissable") << true << false << true;
        QTest::newRow("outside, not dismissable") << false << false << false;
        QTest::newRow("inside, dismissable") << true << true << false;
        QTest::newRow("inside, not dismissable") << false << true << false;
    }
    void maskClicks()
    {
        QFETCH(bool, clickMaskDismiss);
        QFETCH(bool, inside);
        QFETCH(bool, closes);
        auto future = m_manager->show<QString>(probeBuilder(std::make_shared<Probe>()),
                                               {.clickMaskDismiss = clickMaskDismiss});
        OverlayDialogEntry *entry = m_manager->entryOf(QStringLiteral("0"));
        QVERIFY(entry);
        // The entry covers the whole overlay, mask included, so points in its coordinates equal
        // points in the window, and (5, 5) lies near the window's own corner.
        QCOMPARE(entry->geometry(), m_topLevel->rect());
        const QRect content = entry->content()->geometry();
        QVERIFY(!content.isEmpty());
        clickAt(entry, inside ? content.center() : QPoint(5, 5));
        QCOMPARE(m_manager->existing(QStringLiteral("0")), !closes);
        if (closes)
            QCOMPARE(resultOf(future), std::optional<QString>());
        // In the rows where the click must not close anything, the future has to be open still; a
        // dialog that stayed on show but had completed would fail here.
        QVERIFY(!future.isFinished() || closes);
    }

    void backAction_data()
    {
        QTest::addColumn<bool>("backDismiss");
        QTest::newRow("back dismisses") << true;
        QTest::newRow("back is only consumed") << false;
    }
    // The key is sent to the entry itself, so the test does not depend on the dialog having taken
    // the focus yet. In both rows the window beneath must see nothing: with backDismiss off the
    // key is consumed without closing the dialog.
    void backAction()
    {
        QFETCH(bool, backDismiss);
        m_manager->show<QString>(probeBuilder(std::make_shared<Probe>()),
                                 {.backDismiss = backDismiss});
        OverlayDialogEntry *entry = m_manager->entryOf(QStringLiteral("0"));
        QTest::keyClick(entry, Qt::Key_Back);
        QCOMPARE(m_manager->existing(QStringLiteral("0")), !backDismiss);
        QVERIFY(m_topLevel->keys.isEmpty());
    }

    void maskColourFollowsTheTheme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("mask");
        // The values are ARGB, so the first byte is the opacity: 0x1F is 31 of 255, about 12
        // percent black, and 0x73 is 115 of 255, about 45 percent. fromRgba is needed because the
        // plain QColor constructor drops the alpha.
        QTest::newRow("light") << false << QColor::fromRgba(0x1F000000);
        QTest::newRow("dark") << true << QColor::fromRgba(0x73000000);
    }
    void maskColourFollowsTheTheme()
    {
        QFETCH(bool, dark);
        QFETCH(QColor, mask);
        MyTheme::applyTo(m_topLevel.get(), dark ? MyTheme::darkTheme() : MyTheme::lightTheme());
        m_manager->show<QString>(probeBuilder(std::make_shared<Probe>()));
        QCOMPARE(m_manager->entryOf(QStringLiteral("0"))->maskColor(), mask);
        // The widget is shared by all tests, so the light theme set in initTestCase is put back.
        MyTheme::applyTo(m_topLevel.get(), MyTheme::lightTheme());
    }

    void setStateBuildsTheDialogAgain()
    {
        auto probe = std::make_shared<Probe>();
        auto future = m_manager->show<QString>(probeBuilder(probe));
        // A guarded pointer, because the first content is deleted some turns after it was
        // replaced. It turns null by itself then, which the retrying check below waits for.
        QPointer<QWidget> first = m_manager->entryOf(QStringLiteral("0"))->content();
        int changed = 0;
        // The callback runs once and the builder runs again before setState returns, so the counts
        // can be compared without waiting. The entry and its tag stay; only the content is another
        // widget.
        probe->setState([&] { ++changed; });
        QCOMPARE(changed, 1);
        QCOMPARE(probe->builds, 2);
        QWidget *second = m_manager->entryOf(QStringLiteral("0"))->content();
        QVERIFY(second != first);
        QCOMPARE(second->findChild<QLabel *>()->text(), QStringLiteral("body2"));
        QTRY_VERIFY(!first);
        // The rebuilt dialog still closes the same dialog.
        probe->close(QStringLiteral("done"));
        QCOMPARE(resultOf(future), std::optional<QString>(QStringLiteral("done")));
    }

    void loadingDialogCancel_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("Cancel button") << false;
        QTest::newRow("Escape") << true;
    }
    // Cancelling, by button or by Escape, dismisses every dialog of the manager and not just the
    // loading one: the probe shown first ends without a result too.
    void loadingDialogCancel()
    {
        QFETCH(bool, byKey);
        auto other = m_manager->show<QString>(probeBuilder(std::make_shared<Probe>()));
        int cancelled = 0;
        QStringList tagsWhenCancelled;
        const QString tag = m_manager->showLoading(QStringLiteral("Connecting..."), [&] {
            ++cancelled;
            // Taken inside the callback because only there the order can be seen: the list must
            // already be empty when onCancel runs. A look after the click would find it empty
            // either way.
            tagsWhenCancelled = m_manager->tags();
        });
        QCOMPARE(tag, QStringLiteral("1"));
        auto *dialog = qobject_cast<CustomAlertDialog *>(m_manager->entryOf(tag)->content());
        QVERIFY(dialog);
        QVERIFY(!dialog->title());
        // The limit of 240 may sit on the content widget or on the widget that holds it; either
        // one satisfies the check.
        QVERIFY(dialog->content()->maximumWidth() <= 240 ||
                dialog->content()->parentWidget()->maximumWidth() <= 240);

        // Neither the mask nor the back action closes it.
        clickAt(m_manager->entryOf(tag), QPoint(3, 3));
        // True although the dialog stays: the back action is consumed, so it does not go on to
        // whatever lies below.
        QVERIFY(m_manager->handleBackNavigation());
        QVERIFY(m_manager->existing(tag));

        if (byKey) {
            // The dialog takes the keys on a later turn of the event loop, so Escape sent right
            // after showLoading could still reach the window. The dialog itself or any widget
            // inside it will do as holder.
            QTRY_VERIFY(dialog->isAncestorOf(QApplication::focusWidget()) ||
                        QApplication::focusWidget() == dialog);
            key(Qt::Key_Escape);
        } else {
            auto *cancel = dialog->findChild<QPushButton *>();
            QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
            cancel->click();
        }
        QCOMPARE(cancelled, 1);
        QVERIFY(tagsWhenCancelled.isEmpty());
        QCOMPARE(resultOf(other), std::optional<QString>());
    }

    // A dialog takes the keys and gives them back when it goes: to what had them, also when its
    // own fields took them a turn later; in a window that was not active when they did (which
    // tells no one), to the window's first widget that takes keys; and a dialog dismissed before
    // its fields took the keys never takes them.
    void keysGoBackWhenTheDialogGoes_data()
    {
        QTest::addColumn<bool>("windowActive");
        QTest::addColumn<bool>("dismissAtOnce");
        QTest::newRow("active window") << true << false;
        QTest::newRow("window not active") << false << false;
        QTest::newRow("dismissed before it took them") << true << true;
    }
    void keysGoBackWhenTheDialogGoes()
    {
        QFETCH(bool, windowActive);
        QFETCH(bool, dismissAtOnce);
        m_topLevel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_topLevel.get()));
        QList<QWidget *> focused;
        // The page under the dialogs, the one widget of the window that takes keys.
        auto *page = new KeySink;
        page->setParent(m_topLevel.get());
        page->setFocusPolicy(Qt::StrongFocus);
        page->setGeometry(0, 0, 100, 40);
        page->show();
        // Deletes the page when the test ends, also after a failed check, so it does not stay in
        // the shared window. It is declared after the list of focus changes and so goes first,
        // which ends the connection made with the page as context before the list it writes to is
        // gone.
        const std::unique_ptr<KeySink> owned(page);
        // Also true for the entry itself, and false for null, which is what the window answers
        // while nothing in it holds the focus.
        const auto inDialog = [&](const QWidget *w) {
            for (const OverlayDialogEntry *entry : entries()) {
                if (w && (w == entry || entry->isAncestorOf(w)))
                    return true;
            }
            return false;
        };
        QWidget elsewhere;
        if (windowActive) {
            page->setFocus();
            QTRY_VERIFY(page->hasFocus());
        } else {
            elsewhere.resize(200, 100);
            elsewhere.show();
            elsewhere.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
            // init gave the focus to the top level. Clearing it leaves the inactive window with no
            // remembered holder at the moment the dialog shows.
            m_topLevel->clearFocus();
        }
        // Connected only after the setup, so the list holds just the changes that the dialog
        // causes. The signal reports changes of the application's focus widget, not those
        // remembered inside an inactive window.
        connect(qApp, &QApplication::focusChanged, page,
                [&](QWidget *, QWidget *now) { focused << now; });
        m_manager->showLoading(QStringLiteral("Connecting..."));
        if (dismissAtOnce) {
            // No event loop turn lies between showing and dismissing, so whatever the dialog had
            // planned for its next turn must find it gone and leave the focus alone.
            m_manager->dismissAll();
        } else {
            // The page takes them after the dialog showed, as a view sized a moment later does.
            if (!windowActive)
                page->setFocus();
            // Asks the window, not the application: an inactive window still remembers which of
            // its widgets has the focus, while QApplication::focusWidget() would name a widget
            // elsewhere or none.
            QTRY_VERIFY(inDialog(m_topLevel->focusWidget()));
            m_manager->dismissAll();
        }
        QTRY_VERIFY(m_topLevel->findChildren<OverlayDialogEntry *>().isEmpty());
        QCOMPARE(m_topLevel->focusWidget(), page);
        // Dismissed at once, the keys never left the page.
        if (dismissAtOnce)
            QCOMPARE(focused, QList<QWidget *>());
        if (!windowActive) {
            // On activation Qt gives the keys to the widget the window remembers, so this confirms
            // that the page was recorded there and not merely reported.
            m_topLevel->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(m_topLevel.get()));
            QCOMPARE(QApplication::focusWidget(), page);
        }
    }

    // Two dialogs stacked, each with a field that takes the keys a turn after it shows (as a
    // password dialog and the window's close question above it): whichever goes first, the keys
    // end where they were before the first dialog, not at the window's first widget that takes
    // them. The upper one going gives them back to the lower one's field.
    void keysGoBackThroughStackedDialogs_data()
    {
        QTest::addColumn<bool>("upperGoesFirst");
        QTest::newRow("upper goes first") << true;
        QTest::newRow("lower goes first") << false;
    }
    void keysGoBackThroughStackedDialogs()
    {
        QFETCH(bool, upperGoesFirst);
        m_topLevel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_topLevel.get()));
        // A widget that takes keys ahead of the page in the window's chain: where they would fall
        // when nothing that had them is known.
        QLineEdit ahead(m_topLevel.get());
        ahead.setGeometry(0, 0, 100, 30);
        ahead.show();
        KeySink page;
        // Both widgets live on the stack with the window as parent. They leave the window when the
        // test returns, long before the window is deleted, so the parent never tries to delete
        // them.
        page.setParent(m_topLevel.get());
        page.setFocusPolicy(Qt::StrongFocus);
        page.setGeometry(0, 40, 100, 40);
        page.show();
        page.setFocus();
        QTRY_VERIFY(page.hasFocus());

        // Guarded pointers, since a field is deleted along with its dialog. The waits below test
        // the pointer before they use it.
        QMap<QString, QPointer<QLineEdit>> fields;
        const auto withField = [&](const QString &tag) {
            return [&fields, tag](const DialogSetState &, const DialogClose<QString> &,
                                  QWidget *) -> QWidget * {
                auto *frame = new QFrame;
                auto *layout = new QVBoxLayout(frame);
                auto *field = new QLineEdit(frame);
                layout->addWidget(field);
                frame->setMinimumSize(200, 120);
                fields[tag] = field;
                // The field is the timer's context, so the call is dropped if the dialog is
                // deleted before the turn comes.
                QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
                return frame;
            };
        };
        m_manager->show<QString>(withField(QStringLiteral("lower")),
                                 {.tag = QStringLiteral("lower")});
        // The lower field must really hold the keys before the upper dialog shows, because that
        // field is what the upper dialog has to give them back to.
        QTRY_VERIFY(fields.value(QStringLiteral("lower")) &&
                    fields.value(QStringLiteral("lower"))->hasFocus());
        m_manager->show<QString>(withField(QStringLiteral("upper")),
                                 {.tag = QStringLiteral("upper")});
        QTRY_VERIFY(fields.value(QStringLiteral("upper")) &&
                    fields.value(QStringLiteral("upper"))->hasFocus());

        if (upperGoesFirst) {
            m_manager->dismissByTag(QStringLiteral("upper"));
            QTRY_COMPARE(QApplication::focusWidget(), fields.value(QStringLiteral("lower")).data());
            m_manager->dismissByTag(QStringLiteral("lower"));
        } else {
            // The upper dialog holds the keys, so removing the one below must not move them. It
            // does remove the widget that had them before the upper dialog, so when the upper one
            // goes the keys have to travel one step further back, to the page and not to the line
            // edit ahead of it.
            m_manager->dismissByTag(QStringLiteral("lower"));
            QCOMPARE(QApplication::focusWidget(), fields.value(QStringLiteral("upper")).data());
            m_manager->dismissByTag(QStringLiteral("upper"));
        }
        QTRY_VERIFY(m_topLevel->findChildren<OverlayDialogEntry *>().isEmpty());
        QCOMPARE(QApplication::focusWidget(), &page);
    }

    // The window's own dialog (its close question) lies over every dialog of a page within the
    // window, whichever showed first. A page's dialog that shows beneath it takes no keys, though
    // its body and its field ask for them (as a password prompt's do): what is typed, and Escape,
    // reach the question alone. The question going hands the keys down to the page dialog's
    // field; the page dialog going first leaves them with the question. Once both went, the keys
    // are back in the page's view, not at the window's first widget that takes them.
    void windowDialogLiesOverPageDialogs_data()
    {
        QTest::addColumn<bool>("questionFirst");
        QTest::addColumn<bool>("questionGoesFirst");
        QTest::newRow("question, then a page dialog; the question goes first") << true << true;
        QTest::newRow("question, then a page dialog; the page dialog goes first") << true << false;
        QTest::newRow("page dialog, then the question; the question goes first") << false << true;
        QTest::newRow("page dialog, then the question; the page dialog goes first")
            << false << false;
    }
    void windowDialogLiesOverPageDialogs()
    {
        QFETCH(bool, questionFirst);
        QFETCH(bool, questionGoesFirst);
        m_topLevel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_topLevel.get()));
        // Where the keys would fall when nothing that had them is known.
        QLineEdit ahead(m_topLevel.get());
        ahead.setGeometry(0, 0, 100, 30);
        ahead.show();
        // A page below it, its view holding the keys; the page's dialogs are drawn over it alone.
        QWidget page(m_topLevel.get());
        page.setGeometry(0, 40, 800, 560);
        page.show();
        KeySink view;
        // Declared after the page and therefore destroyed before it, so the page does not delete a
        // child that lives on the stack. The same order keeps the page's overlay key alive longer
        // than the manager that uses it.
        view.setParent(&page);
        view.setFocusPolicy(Qt::StrongFocus);
        view.setGeometry(page.rect());
        view.show();
        view.setFocus();
        QTRY_VERIFY(view.hasFocus());
        OverlayKeyState pageOverlay(m_window.get());
        pageOverlay.attach(&page);
        OverlayDialogManager pageDialogs(*m_window);
        // Two managers now work in one window: m_manager shows on the window's own overlay, this
        // one only over the page. Neither knows the other's tags, so the stacking between them
        // cannot come from a shared list of tags.
        pageDialogs.setOverlayKeyState(&pageOverlay);

        struct Shown
        {
            QPointer<QLineEdit> field;
            // Set after the field has called setFocus, whether or not it got the keys. Waiting for
            // it proves that the request was made, so a field without keys was refused them and is
            // not just late.
            bool fieldAsked = false;
            int submits = 0;
            int cancels = 0;
        };
        Shown question;
        Shown prompt;
        // The standard dialog body around a field that asks for the keys a turn after it is
        // made; Return and Escape close the dialog.
        const auto withField = [](Shown &shown) {
            return [&shown](const DialogSetState &, const DialogClose<bool> &close,
                            QWidget *) -> QWidget * {
                auto *field = new QLineEdit;
                shown.field = field;
                QTimer::singleShot(0, field, [field, &shown] {
                    field->setFocus(Qt::OtherFocusReason);
                    shown.fieldAsked = true;
                });
                // Escape closes with false and Return with true, so both complete the dialog with
                // a value. The counters tell which dialog answered a key and how often.
                return new CustomAlertDialog({.content = field,
                                              .onSubmit =
                                                  [&shown, close] {
                                                      ++shown.submits;
                                                      close(true);
                                                  },
                                              .onCancel =
                                                  [&shown, close] {
                                                      ++shown.cancels;
                                                      close(false);
                                                  }});
            };
        };
        const auto showQuestion = [&] {
            m_manager->show<bool>(withField(question), {.tag = QStringLiteral("question")});
        };
        const auto showPrompt = [&] {
            pageDialogs.show<bool>(withField(prompt), {.tag = QStringLiteral("prompt")});
        };
        // The second dialog shows only once the first one's field has the keys. That makes the two
        // orders distinct cases and gives the later dialog a definite holder to remember.
        if (questionFirst) {
            showQuestion();
            QTRY_VERIFY(question.field && question.field->hasFocus());
            showPrompt();
        } else {
            showPrompt();
            QTRY_VERIFY(prompt.field && prompt.field->hasFocus());
            showQuestion();
        }
        // Every part of both dialogs has asked for the keys.
        QTRY_VERIFY(question.fieldAsked && prompt.fieldAsked);
        // Lets whatever the two requests posted take effect before the focus is checked, so a late
        // move to the prompt would be noticed.
        QVERIFY(lvtest::processPostedEvents());
        // The same in all four rows: the question's field holds the keys whether it showed before
        // or after the prompt.
        QCOMPARE(QApplication::focusWidget(), question.field.data());

        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
        if (questionGoesFirst) {
            key(Qt::Key_Escape);
            QCOMPARE(question.cancels, 1);
            // The same Escape must not carry on to the dialog below, which would otherwise close
            // along with the question.
            QCOMPARE(prompt.cancels, 0);
            QTRY_COMPARE(QApplication::focusWidget(), prompt.field.data());
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("pw"));
            QCOMPARE(prompt.field->text(), QStringLiteral("pw"));
            key(Qt::Key_Return);
            QCOMPARE(prompt.submits, 1);
        } else {
            // As a session that ends takes its prompt away.
            pageDialogs.dismissByTag(QStringLiteral("prompt"));
            // Compared without waiting: the prompt never held the keys while the question was up,
            // or lost them to it, so its removal must not move them even for one turn.
            QCOMPARE(QApplication::focusWidget(), question.field.data());
            key(Qt::Key_Escape);
            QCOMPARE(question.cancels, 1);
            QCOMPARE(prompt.cancels, 0);
        }
        QCOMPARE(question.field->text(), QStringLiteral("abc"));
        QTRY_VERIFY(m_topLevel->findChildren<OverlayDialogEntry *>().isEmpty());
        QCOMPARE(QApplication::focusWidget(), &view);
        // Neither the page's view nor the window received any of the typed letters, Escape or
        // Return, in whichever order the dialogs went.
        QCOMPARE(view.keys, QList<int>());
        QCOMPARE(m_topLevel->keys, QList<int>());
        QCOMPARE(question.submits, 0);
    }

    void mobileActionsFlag_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("visible");
        QTest::newRow("never stored") << "" << true;
        QTest::newRow("stored N") << "N" << false;
        QTest::newRow("stored Y") << "Y" << true;
    }
    // An option that was never stored reads as an empty string and counts as visible; of the three
    // rows only "N" hides the actions.
    void mobileActionsFlag()
    {
        QFETCH(QString, stored);
        QFETCH(bool, visible);
        m_sim->script("get_local_vellum_option",
                      QJsonDocument(QJsonObject{{"value", stored}}).toJson().constData());
        // Starts from the opposite of the expected value, so the comparison cannot pass unless
        // loading really changed the flag.
        m_manager->mobileActionsOverlayVisible().set(!visible);
        m_manager->loadMobileActionsOverlayVisible();
        QCOMPARE(m_manager->mobileActionsOverlayVisible().value(), visible);
        QCOMPARE(m_sim->lastCall("get_local_vellum_option").at(0).toString(),
                 QStringLiteral("showMobileActions"));
    }

    void mobileActionsStoreAndHide()
    {
        // The second argument turns storing off: the flag changes but no option is written. The
        // call further down leaves it out and does write.
        m_manager->setMobileActionsOverlayVisible(false, false);
        QVERIFY(!m_manager->mobileActionsOverlayVisible().value());
        QVERIFY(m_sim->allCalls("set_local_vellum_option").isEmpty());

        m_manager->setMobileActionsOverlayVisible(true);
        QVERIFY(m_manager->mobileActionsOverlayVisible().value());
        QTRY_COMPARE(m_sim->lastCall("set_local_vellum_option"),
                     QJsonArray({"showMobileActions", "Y"}));

        // Without an entry of its own the manager does nothing.
        m_sim->reset();
        // With no entry set, hiding leaves the flag as it was, true from the step before. The
        // reset just above also clears the earlier write, so the count at the end covers only what
        // hiding does.
        m_manager->hideMobileActionsOverlay();
        QVERIFY(m_manager->mobileActionsOverlayVisible().value());

        // Guarded, because the manager takes charge of deleting the bar and does so on a later
        // turn: the entry is unset at once, the pointer turns null after a wait.
        QPointer<QWidget> bar = new QWidget(m_topLevel.get());
        m_manager->setMobileActionsOverlayEntry(bar);
        m_manager->hideMobileActionsOverlay();
        QVERIFY(!m_manager->mobileActionsOverlayEntry());
        QVERIFY(!m_manager->mobileActionsOverlayVisible().value());
        QTRY_VERIFY(!bar);
        QTRY_COMPARE(m_sim->lastCall("set_local_vellum_option"),
                     QJsonArray({"showMobileActions", "N"}));
        // Exactly one write since the reset: the hide without an entry stored nothing, and the
        // hide with one stored "N" once.
        QCOMPARE(m_sim->allCalls("set_local_vellum_option").size(), 1);
    }

    void pageKeyStateBecomesTheOverlay()
    {
        auto page = std::make_unique<QWidget>(m_topLevel.get());
        page->setGeometry(10, 10, 500, 400);
        page->show();
        auto state = std::make_shared<OverlayKeyState>(m_window.get());
        state->attach(page.get());
        m_manager->setOverlayKeyState(state.get());
        auto onPage = m_manager->show<QString>(probeBuilder(std::make_shared<Probe>()));
        OverlayDialogEntry *entry = m_manager->entryOf(QStringLiteral("0"));
        QCOMPARE(entry->parentWidget(), page.get());
        QCOMPARE(entry->geometry(), page->rect());
        page->resize(300, 200);
        // The entry is a child of the page, so its geometry starts at (0, 0) although the page
        // sits at (10, 10) in the window. It follows the resize at once, with no wait.
        QCOMPARE(entry->geometry(), QRect(0, 0, 300, 200));

        // A key that goes away leaves the manager on the window's own overlay.
        state.reset();
        QVERIFY(m_manager->overlayKeyState());
        m_manager->show<QString>(probeBuilder(std::make_shared<Probe>()));
        // New dialogs go to the window, while the one shown earlier stays on the page. It still
        // belongs to the manager: deleting the page below completes its future without a value.
        QCOMPARE(m_manager->entryOf(QStringLiteral("1"))->parentWidget(), m_topLevel.get());
        page.reset();
        QCOMPARE(resultOf(onPage), std::optional<QString>());
    }

    // The standard dialog body's keys.
    void alertDialogKeys_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<bool>("withSubmit");
        QTest::addColumn<bool>("withCancel");
        QTest::addColumn<int>("submits");
        QTest::addColumn<int>("cancels");
        QTest::addColumn<int>("buttonClicks");
        // Whether the window beneath recorded any key. It is false in every row, including those
        // where the dialog has no handler for the key, so an unanswered Enter or Escape is still
        // consumed.
        QTest::addColumn<bool>("leaked");
        QTest::newRow("Enter submits")
            << QList<int>{Qt::Key_Return} << true << true << 1 << 0 << 0 << false;
        QTest::newRow("keypad Enter submits")
            << QList<int>{Qt::Key_Enter} << true << true << 1 << 0 << 0 << false;
        QTest::newRow("Escape cancels")
            << QList<int>{Qt::Key_Escape} << true << true << 0 << 1 << 0 << false;
        QTest::newRow("Escape without onCancel is consumed")
            << QList<int>{Qt::Key_Escape} << true << false << 0 << 0 << 0 << false;
        // Two Tabs bring the keys to the Apply button, and from then on Enter belongs to the
        // focused control: one button click and no submit, although onSubmit is set.
        QTest::newRow("after Tab Enter goes to the focused button")
            << QList<int>{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return} << true << true << 0 << 0 << 1
            << false;
        QTest::newRow("Enter without onSubmit does nothing")
            << QList<int>{Qt::Key_Return} << false << true << 0 << 0 << 0 << false;
    }
    void alertDialogKeys()
    {
        QFETCH(QList<int>, keys);
        QFETCH(bool, withSubmit);
        QFETCH(bool, withCancel);
        QFETCH(int, submits);
        QFETCH(int, cancels);
        QFETCH(int, buttonClicks);
        QFETCH(bool, leaked);
        int submitted = 0, cancelled = 0, clicked = 0;
        QPointer<QLineEdit> field;
        QPointer<QPushButton> button;
        m_manager->show<bool>([&](const DialogSetState &, const DialogClose<bool> &, QWidget *) {
            field = new QLineEdit;
            button = dialogButton(*m_window, QStringLiteral("Apply"), [&] { ++clicked; });
            CustomAlertDialog::Options options{.content = field, .actions = {button}};
            // In rows without a handler the option is left unset instead of being given an empty
            // function, so the dialog's handling of a missing callback is what gets tested.
            if (withSubmit)
                options.onSubmit = [&] {
                    ++submitted;
                };
            if (withCancel)
                options.onCancel = [&] {
                    ++cancelled;
                };
            return new CustomAlertDialog(options);
        });
        auto *dialog =
            qobject_cast<CustomAlertDialog *>(m_manager->entryOf(QStringLiteral("0"))->content());
        // The dialog body itself takes the keys first, not the field, and only on a later turn.
        // The Tab counts in the rows start from there.
        QTRY_VERIFY(QApplication::focusWidget() == dialog);
        for (int k : keys)
            key(k);
        QCOMPARE(submitted, submits);
        QCOMPARE(cancelled, cancels);
        QCOMPARE(clicked, buttonClicks);
        QCOMPARE(!m_topLevel->keys.isEmpty(), leaked);
    }

    // A click on the mask, or on the dialog's body beside its controls, leaves the keys where they
    // were within the dialog: Escape and Enter still answer it, letters still reach its field.
    void clickLeavesTheKeysInTheDialog_data()
    {
        QTest::addColumn<bool>("onMask");
        QTest::addColumn<bool>("inField");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("submits");
        QTest::addColumn<int>("cancels");
        QTest::addColumn<QString>("typed");
        QTest::newRow("mask, Escape cancels")
            << true << false << int(Qt::Key_Escape) << 0 << 1 << QString();
        QTest::newRow("mask, Enter submits")
            << true << false << int(Qt::Key_Return) << 1 << 0 << QString();
        QTest::newRow("mask, Escape from the field cancels")
            << true << true << int(Qt::Key_Escape) << 0 << 1 << QString();
        QTest::newRow("mask, a letter reaches the field")
            << true << true << int(Qt::Key_A) << 0 << 0 << QStringLiteral("a");
        QTest::newRow("body, a letter reaches the field")
            << false << true << int(Qt::Key_A) << 0 << 0 << QStringLiteral("a");
    }
    void clickLeavesTheKeysInTheDialog()
    {
        QFETCH(bool, onMask);
        QFETCH(bool, inField);
        QFETCH(int, key);
        QFETCH(int, submits);
        QFETCH(int, cancels);
        QFETCH(QString, typed);
        int submitted = 0, cancelled = 0;
        QPointer<QLineEdit> field;
        m_manager->show<bool>([&](const DialogSetState &, const DialogClose<bool> &, QWidget *) {
            field = new QLineEdit;
            return new CustomAlertDialog(
                {.content = field,
                 .actions = {dialogButton(*m_window, QStringLiteral("OK"), [] {})},
                 .onSubmit = [&] { ++submitted; },
                 .onCancel =
                     [&] {
                         ++cancelled;
                     }});
        });
        OverlayDialogEntry *entry = m_manager->entryOf(QStringLiteral("0"));
        auto *dialog = qobject_cast<CustomAlertDialog *>(entry->content());
        QTRY_COMPARE(QApplication::focusWidget(), dialog);
        // What must hold the keys after the click: the dialog body by default, or the field in the
        // rows that focus it first.
        QWidget *holder = dialog;
        if (inField) {
            field->setFocus();
            holder = field;
        }
        // The dialog's top left corner is padding, beside every control.
        const QPoint at = onMask ? QPoint(5, 5) : dialog->geometry().topLeft() + QPoint(4, 4);
        // Makes sure that (5, 5) really is on the mask; a larger dialog or a smaller window would
        // otherwise quietly turn the mask rows into body rows.
        QVERIFY(!onMask || !dialog->geometry().contains(at));
        clickAt(entry, at);
        QCOMPARE(QApplication::focusWidget(), holder);
        // The fetched column hides the helper of the same name, hence the explicit this.
        this->key(key);
        QCOMPARE(submitted, submits);
        QCOMPARE(cancelled, cancels);
        QCOMPARE(field->text(), typed);
        QVERIFY(m_topLevel->keys.isEmpty());
    }

    // A window minimised and shown again while another window is active: its dialog's field keeps
    // the keys, and gets them when the window is active again.
    void restoredWindowKeepsTheFieldsKeys()
    {
        QPointer<QLineEdit> field;
        m_manager->show<bool>([&](const DialogSetState &, const DialogClose<bool> &, QWidget *) {
            field = new QLineEdit;
            return new CustomAlertDialog({.content = field});
        });
        auto *dialog =
            qobject_cast<CustomAlertDialog *>(m_manager->entryOf(QStringLiteral("0"))->content());
        QTRY_COMPARE(QApplication::focusWidget(), dialog);
        field->setFocus();
        QCOMPARE(QApplication::focusWidget(), field);

        QWidget elsewhere;
        elsewhere.resize(200, 100);
        elsewhere.show();
        elsewhere.activateWindow();
        // From here on the dialog's window is not active, so showing it again cannot simply hand
        // it the keys back through activation.
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
        m_topLevel->showMinimized();
        m_topLevel->showNormal();
        // What the window's widgets ask for on their next turn, now that they show again.
        bool turned = false;
        // Queued after the zero timers that showing the window started, so when it fires those
        // have had their turn and a dialog that reclaims the focus for its body would have done
        // so.
        QTimer::singleShot(0, this, [&turned] { turned = true; });
        QTRY_VERIFY(turned);
        // The window is still inactive, so only its own remembered focus widget can be asked; the
        // application's is checked once it is active again.
        QCOMPARE(m_topLevel->focusWidget(), field);

        m_topLevel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_topLevel.get()));
        QCOMPARE(QApplication::focusWidget(), field);
        key(Qt::Key_A);
        QCOMPARE(field->text(), QStringLiteral("a"));
    }

    void tabStaysInsideTheDialog()
    {
        // A field of the same window outside the dialog, which the window's ordinary Tab chain
        // would reach. The list of visited widgets below shows that Tab never gets there.
        auto *outside = new QLineEdit(m_topLevel.get());
        outside->show();
        QPointer<QLineEdit> field;
        QPointer<QPushButton> button;
        int submitted = 0;
        m_manager->show<bool>([&](const DialogSetState &, const DialogClose<bool> &, QWidget *) {
            field = new QLineEdit;
            button = dialogButton(*m_window, QStringLiteral("Apply"), [] {});
            return new CustomAlertDialog({.content = field, .actions = {button}, .onSubmit = [&] {
                                              ++submitted;
                                          }});
        });
        auto *dialog =
            qobject_cast<CustomAlertDialog *>(m_manager->entryOf(QStringLiteral("0"))->content());
        QTRY_COMPARE(QApplication::focusWidget(), dialog);
        // Enter in a field submits while Tab has not been used.
        field->setFocus();
        key(Qt::Key_Return);
        QCOMPARE(submitted, 1);
        QVERIFY(!dialog->tabPressed());

        QList<QWidget *> visited;
        // Starts at the field, so four Tabs give button, field, button, field: two full rounds,
        // with neither the outside field nor the dialog body as a stop.
        for (int i = 0; i < 4; ++i) {
            key(Qt::Key_Tab);
            visited << QApplication::focusWidget();
        }
        QCOMPARE(visited, QList<QWidget *>({button, field, button, field}));
        QVERIFY(dialog->tabPressed());
        // The keys are in the field again, just as when Enter submitted above, but Tab has been
        // used since. Enter now goes to the focused control, so the count stays at 1.
        key(Qt::Key_Return);
        QCOMPARE(submitted, 1);
        // Taken out of the shared window by hand, so that later tests do not find another widget
        // that takes keys there.
        delete outside;
    }
};

// The generated moc source is included below because the Q_OBJECT class is defined in this source
// file and not in a header; it needs the full class definition above it.
LV_TEST_MAIN(TestDialogManager)
#include "tst_dialog_manager.moc"
