// The frame every tab window shares, in each kind of window (remote control, camera, file
// transfer, terminal, port forward) over the stand-in core: a selected tab names the window
// after its peer, the last tab's close closes the window, the "onDestroy" call closes every tab,
// and the window's close button with several tabs asks once before they all go (the port-forward
// window closes without asking), also when more closes come while it asks; a window that hides
// keeps no question, nor any other dialog (a sign-in, a page's own), while a minimised one keeps
// them. The tabs hold plain pages: the frame is under test here, not what a tab of each kind
// shows. Only the closing notes take the kinds' real pages, whose sessions show them: a close of
// the window or of the tab while a note asks (whichever way it came) leaves that note, as typed, to
// decide, and a connection's closing note closes that session's own tab, never the selected one.

#include "context/window_context.h"
#include "context/window_identity.h"
#include "desktop/files/file_manager_page.h"
#include "desktop/files/file_manager_tab_page.h"
#include "desktop/forward/port_forward_tab_page.h"
#include "desktop/session/remote_page_factory.h"
#include "desktop/tabs/connection_tab_page.h"
#include "desktop/tabs/desktop_tab.h"
#include "desktop/tabs/desktop_tab_strip.h"
#include "desktop/tabs/tab_window_page.h"
#include "desktop/tabs/window_action_panel.h"
#include "desktop/terminal/terminal_page.h"
#include "desktop/terminal/terminal_tab_page.h"
#include "desktop/toolbar/toolbar_menu_buttons.h"
#include "desktop/widgets/action_icon.h"
#include "generated_bridge.h"
#include "models/display/image_model.h"
#include "models/files/file_controller.h"
#include "models/files/file_directory.h"
#include "models/files/file_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/session_records.h"
#include "models/terminal/terminal_model.h"
#include "models/windows/multi_window_manager.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "reactive/tasks.h"
#include "support/coro_test.h"
#include "support/http_test_server.h"
#include "support/session_harness.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/dialogs/conn_end_audit_dialog.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/login_dialog.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/overlays/overlay_dialog_entry.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/overlays/overlay_key_state.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <optional>

using namespace lv;

namespace {

constexpr int kWindowId = 2;
const QStringList kPeers{QStringLiteral("604100100"), QStringLiteral("604100200"),
                         QStringLiteral("604100300")};

// Runs the Note entry's sign-in as the toolbar does and keeps what it answers (false: not signed
// in).
QCoro::Task<void> signIn(WindowContext &context, std::shared_ptr<std::optional<bool>> answer)
{
    *answer = co_await signInForNote(context);
}

// Keeps what a dialog answers its caller (false: nothing).
QCoro::Task<void> answerOf(reactive::Future<std::optional<bool>> shown,
                           std::shared_ptr<std::optional<bool>> answer)
{
    const std::optional<bool> result = co_await shown;
    *answer = result.value_or(false);
}

} // namespace

class TestTabWindowPage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_data;
    std::unique_ptr<lvtest::SimBridge> m_core;
    std::unique_ptr<lvtest::SessionHooks> m_hooks;
    std::unique_ptr<platform::MultiWindow> m_facility;
    std::unique_ptr<WindowContext> m_context;
    std::unique_ptr<QWidget> m_window;
    QPointer<TabWindowPage> m_page;
    QString m_kind;
    // The account server, which receives the closing notes.
    std::unique_ptr<lvtest::HttpTestServer> m_api;

    // A window of the kind as the entry point builds it, with no tab yet; or, given a peer, with
    // that peer's session as the first tab, on the kind's real pages.
    void openWindow(const QString &kind, const QString &peer = {})
    {
        m_kind = kind;
        DesktopType desktop = DesktopType::remote;
        WindowType type = WindowType::RemoteDesktop;
        if (kind == QLatin1String("camera")) {
            desktop = DesktopType::viewCamera;
            type = WindowType::ViewCamera;
        } else if (kind == QLatin1String("file transfer")) {
            desktop = DesktopType::fileTransfer;
            type = WindowType::FileTransfer;
        } else if (kind == QLatin1String("terminal")) {
            desktop = DesktopType::terminal;
            type = WindowType::Terminal;
        } else if (kind == QLatin1String("port forward")) {
            desktop = DesktopType::portForward;
            type = WindowType::PortForward;
        }
        m_facility = std::make_unique<platform::MultiWindow>();
        m_context = lvtest::startTabWindowContext(*m_facility, kWindowId, desktop, type, kind);
        m_window = std::make_unique<QWidget>();
        m_context->attachWindow(m_window.get());
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        QJsonObject params{{"windowId", kWindowId}};
        if (!peer.isEmpty())
            params.insert(QStringLiteral("id"), peer);
        WindowContext &context = *m_context;
        if (type == WindowType::RemoteDesktop || type == WindowType::ViewCamera) {
            const bool camera = type == WindowType::ViewCamera;
            const auto connection =
                camera ? ConnectionTabPage::Kind::camera : ConnectionTabPage::Kind::remoteControl;
            SessionPageFactory pages;
            if (!peer.isEmpty())
                pages = camera ? viewCameraPageFactory() : remotePageFactory();
            m_page = new ConnectionTabPage(context, params, connection, std::move(pages));
        } else if (type == WindowType::FileTransfer) {
            m_page = new FileManagerTabPage(context, params);
        } else if (type == WindowType::Terminal) {
            m_page = new TerminalTabPage(context, params);
        } else {
            m_page = new PortForwardTabPage(context, params);
        }
        layout->addWidget(m_page);
        m_window->resize(900, 500);
        m_window->show();
    }

    // A tab's key in this kind of window: a terminal's names its peer and terminal.
    QString keyOf(const QString &peer) const
    {
        return m_kind == QLatin1String("terminal") ? TerminalTabPage::tabKey(peer, 1) : peer;
    }

    void addTabs(int count)
    {
        for (const QString &peer : kPeers.mid(0, count)) {
            TabInfo tab;
            tab.key = keyOf(peer);
            tab.label = peer;
            tab.page = new QWidget;
            m_page->controller().add(std::move(tab));
        }
    }

    // Opens a further session tab as the main window asks the window for one.
    void openSessionTab(const QString &peer)
    {
        QString method = QStringLiteral("new_remote_desktop");
        if (m_kind == QLatin1String("file transfer"))
            method = QStringLiteral("new_file_transfer");
        const QJsonObject request{{"id", peer}};
        lvtest::await(m_facility->invokeMethod(
            0, kWindowId, method,
            QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact))));
    }

    // The session of the tab keyed key, on the kind's real pages.
    FFI *sessionOf(const QString &key) const
    {
        if (auto *connection = qobject_cast<ConnectionTabPage *>(m_page.data()))
            return connection->sessionOf(key);
        QWidget *page = m_page->controller().widget(key);
        if (auto *files = qobject_cast<FileManagerPage *>(page))
            return files->ffi();
        if (auto *terminal = qobject_cast<TerminalPage *>(page))
            return terminal->ffi();
        return nullptr;
    }
    // Whether the tab's session is up as the user sees it: its peer known, and its picture, its
    // folders or its terminal shown. The connection's arrival takes down what the session showed
    // before, a closing note among it.
    bool sessionUp(const QString &key) const
    {
        FFI *ffi = sessionOf(key);
        if (!ffi || !ffi->ffiModel->pi().isSet.value())
            return false;
        QWidget *page = m_page->controller().widget(key);
        if (auto *terminal = qobject_cast<TerminalPage *>(page))
            return terminal->terminalModel()->isOpened();
        if (qobject_cast<FileManagerPage *>(page))
            return !ffi->fileModel->remoteController().directory().entries.isEmpty();
        return !ffi->ffiModel->waitForFirstImage().value() &&
               ffi->imageModel->firstFrameStepsDone();
    }
    // The closing note a session shows, if it shows one.
    static CustomAlertDialog *noteOf(const QPointer<FFI> &ffi)
    {
        const QStringList tags = ffi ? sessionDialogManager(*ffi).tags() : QStringList();
        if (tags.size() != 1)
            return nullptr;
        auto *dialog = qobject_cast<CustomAlertDialog *>(
            sessionDialogManager(*ffi).entryOf(tags.first())->content());
        return dialog && dialog->findChild<NoteTextField *>() ? dialog : nullptr;
    }
    // Whether the core was told to close the session.
    bool sessionClosed(const QUuid &session) const
    {
        const QString id = session.toString(QUuid::WithoutBraces);
        for (const QJsonValue &call : m_core->sim.allCalls("session_close")) {
            if (call.toArray().at(0).toString() == id)
                return true;
        }
        return false;
    }
    // The notes the account server received.
    QStringList notesFiled() const
    {
        QStringList notes;
        for (const lvtest::HttpTestRequest &request : m_api->requests()) {
            if (request.method == "PUT" && request.path == "/api/audit")
                notes << QJsonDocument::fromJson(request.body)
                             .object()
                             .value(QLatin1String("note"))
                             .toString();
        }
        return notes;
    }

    // Makes the core answer as for a connection whose end asks for a note.
    void scriptNoteDue()
    {
        const auto script = [this](const char *op, const QJsonValue &value) {
            return m_core->sim.scriptValue(op, value);
        };
        QCOMPARE(script("session_get_audit_server_sync", QStringLiteral("https://audit.example")),
                 0);
        QCOMPARE(script("session_get_audit_guid", QStringLiteral("guid-604100")), 0);
        QCOMPARE(script("session_get_last_audit_note", QString()), 0);
        QCOMPARE(script("will_session_close_close_session", true), 0);
        QCOMPARE(script("main_get_api_server", m_api->baseUrl()), 0);
    }
    // The box of the core that ends a connection, by its route: "connection error", "restarting"
    // or "relay hint".
    static QJsonObject endingBox(const QString &route)
    {
        if (route == QLatin1String("restarting"))
            return {{"type", "restarting"}, {"title", "Restarting"}, {"text", "Restarting"}};
        if (route == QLatin1String("relay hint"))
            return {{"type", "relay-hint"},
                    {"title", "Connection Error"},
                    {"text", "Failed to connect"},
                    {"link", ""}};
        return {{"type", "error"}, {"title", "Connection Error"}, {"text", "Reset by peer"}};
    }
    // Brings up the closing note of the tab keyed key, as came says: "tab ×" (its close button),
    // "toolbar" (the session toolbar's close), "window" (the window manager's close of the
    // window), or the route of a box that ends its connection.
    void bringNote(const QString &came, const QString &key)
    {
        FFI *ffi = sessionOf(key);
        if (came == QStringLiteral("tab ×")) {
            clickTabClose(m_page->controller().indexOf(key));
        } else if (came == QLatin1String("toolbar")) {
            auto *close = m_page->controller().widget(key)->findChild<IconMenuButton *>(
                QStringLiteral("CloseMenu"));
            QVERIFY(close);
            QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
        } else if (came == QLatin1String("window")) {
            m_window->close();
        } else {
            ffi->ffiModel->handleMsgBox(endingBox(came), ffi->sessionId);
        }
    }
    static void press(CustomAlertDialog *dialog, const QString &text)
    {
        for (QWidget *action : dialog->actions()) {
            auto *pushButton = qobject_cast<QPushButton *>(action);
            if (pushButton && pushButton->text() == text)
                pushButton->click();
        }
    }

    DesktopTabStrip *strip() const { return m_page->frame()->strip(); }
    void clickTab(int index)
    {
        const QPoint at = strip()->entries().at(index).labelRect.center().toPoint();
        QTest::mouseClick(strip(), Qt::LeftButton, {}, at);
    }
    void clickTabClose(int index)
    {
        const QPoint at = strip()->entries().at(index).closeRect.center().toPoint();
        QTest::mouseMove(strip(), at);
        QTest::mouseClick(strip(), Qt::LeftButton, {}, at);
    }

    QString title() const { return m_window->windowTitle(); }
    QString titleFor(const QString &peer) const
    {
        return m_context->lumiVaneWinManager().getWindowNameWithId(peer);
    }

    // The close confirmation the window shows, if it shows one.
    CustomAlertDialog *question() const
    {
        OverlayDialogManager *dialogs = m_page ? m_page->windowDialogs() : nullptr;
        const QStringList tags = dialogs ? dialogs->tags() : QStringList();
        if (tags.size() != 1)
            return nullptr;
        return qobject_cast<CustomAlertDialog *>(dialogs->entryOf(tags.first())->content());
    }
    int questionsShown() const
    {
        OverlayDialogManager *dialogs = m_page ? m_page->windowDialogs() : nullptr;
        return dialogs ? int(dialogs->tags().size()) : 0;
    }
    // The dialogs on the window, of whichever manager, that are not on their way out.
    int dialogsOnWindow() const
    {
        int count = 0;
        for (const OverlayDialogEntry *entry : m_window->findChildren<OverlayDialogEntry *>())
            count += entry->isHidden() ? 0 : 1;
        return count;
    }
    bool answer(const QString &text)
    {
        CustomAlertDialog *dialog = question();
        if (!dialog)
            return false;
        for (QWidget *action : dialog->actions()) {
            auto *button = qobject_cast<QPushButton *>(action);
            if (button && button->text() == text) {
                button->click();
                return true;
            }
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(lvtest::loadSessionCore(m_data, m_core, m_hooks));
        m_hooks->useFreshStores(m_data.path());
        m_api = std::make_unique<lvtest::HttpTestServer>([](const lvtest::HttpTestRequest &) {
            return lvtest::HttpTestReply{200, {}, "{}", 0};
        });
    }

    void cleanup()
    {
        if (m_page)
            m_page->controller().clear();
        // The sessions of real pages end out of sight once their pages have gone.
        QTRY_COMPARE_WITH_TIMEOUT(reactive::pendingClosing(), 0, 30000);
        QVERIFY(m_core->sim.settle());
        m_window.reset();
        m_context.reset();
        m_facility.reset();
        QVERIFY(m_core->sim.settle());
        m_core->sim.reset();
    }

    void selectingAndClosingTabs_data()
    {
        QTest::addColumn<QString>("kind");
        // The window's close button asks before several tabs go.
        QTest::addColumn<bool>("asks");
        QTest::newRow("remote control") << "remote" << true;
        QTest::newRow("camera") << "camera" << true;
        QTest::newRow("file transfer") << "file transfer" << true;
        QTest::newRow("terminal") << "terminal" << true;
        QTest::newRow("port forward: closes without asking") << "port forward" << false;
    }

    // A tab selected with a click names the window after its peer; the last tab's close closes
    // the window, an earlier one's does not.
    void selectingAndClosingTabs()
    {
        QFETCH(QString, kind);
        openWindow(kind);
        QVERIFY(m_page);
        addTabs(2);
        QVERIFY(titleFor(kPeers.at(0)) != titleFor(kPeers.at(1)));
        clickTab(0);
        QCOMPARE(m_page->controller().selected(), 0);
        QTRY_COMPARE(title(), titleFor(kPeers.at(0)));
        clickTab(1);
        QCOMPARE(m_page->controller().selected(), 1);
        QTRY_COMPARE(title(), titleFor(kPeers.at(1)));

        clickTabClose(0);
        QTRY_COMPARE(m_page->controller().length(), 1);
        QVERIFY(lvtest::processPostedEvents());
        QVERIFY(m_window->isVisible());
        clickTabClose(0);
        QTRY_COMPARE(m_page->controller().length(), 0);
        QTRY_VERIFY(!m_window->isVisible());
    }

    void onDestroyClosesEveryTab_data() { selectingAndClosingTabs_data(); }

    // The "onDestroy" call from the main window closes every tab, their pages with them.
    void onDestroyClosesEveryTab()
    {
        QFETCH(QString, kind);
        openWindow(kind);
        QVERIFY(m_page);
        addTabs(3);
        QList<QPointer<QWidget>> pages;
        for (const TabInfo &tab : m_page->controller().tabs())
            pages << tab.page;
        lvtest::await(
            m_facility->invokeMethod(0, kWindowId, QStringLiteral("onDestroy"), QJsonValue()));
        QCOMPARE(m_page->controller().length(), 0);
        QTRY_VERIFY(std::all_of(pages.cbegin(), pages.cend(),
                                [](const QPointer<QWidget> &page) { return page.isNull(); }));
    }

    void windowHidesBeforeItsTabsGo_data() { selectingAndClosingTabs_data(); }

    // The window manager's close hides the window before its tabs go: the user sees it go at
    // once, however long the pages take to go.
    void windowHidesBeforeItsTabsGo()
    {
        QFETCH(QString, kind);
        openWindow(kind);
        QVERIFY(m_page);
        addTabs(1);
        QVERIFY(m_window->isVisible());
        std::optional<bool> shownAsTabsWent;
        QObject watcher;
        m_page->controller().state.subscribe(&watcher, [&] {
            if (m_page->controller().length() == 0 && !shownAsTabsWent)
                shownAsTabsWent = m_window->isVisible();
        });
        m_window->close();
        QTRY_VERIFY(shownAsTabsWent.has_value());
        QCOMPARE(*shownAsTabsWent, false);
        QTRY_VERIFY(!m_window->isVisible());
    }

    void closeButtonAsksOnce_data() { selectingAndClosingTabs_data(); }

    // The window's close button with several tabs asks once for all of them: Cancel keeps every
    // tab and the window, OK closes every tab and the window without asking anything more.
    void closeButtonAsksOnce()
    {
        QFETCH(QString, kind);
        QFETCH(bool, asks);
        openWindow(kind);
        QVERIFY(m_page);
        lvtest::await(m_context->platformFFI().ffiBind().mainSetLocalOption(
            QStringLiteral("enable-confirm-closing-tabs"), QString()));
        addTabs(3);
        QWidget *closeButton = m_page->frame()->actionPanel()->closeButton();
        if (asks) {
            QTest::mouseClick(closeButton, Qt::LeftButton);
            QTRY_VERIFY(question());
            QVERIFY(answer(QStringLiteral("Cancel")));
            QTRY_COMPARE(questionsShown(), 0);
            QVERIFY(lvtest::processPostedEvents());
            QCOMPARE(m_page->controller().length(), 3);
            QVERIFY(m_window->isVisible());
        }
        QTest::mouseClick(closeButton, Qt::LeftButton);
        if (asks) {
            QTRY_VERIFY(question());
            QVERIFY(answer(QStringLiteral("OK")));
        }
        QTRY_COMPARE(m_page->controller().length(), 0);
        QTRY_VERIFY(!m_window->isVisible());
        QCOMPARE(questionsShown(), 0);
    }

    // Closes that come while the window asks (Alt+F4 twice, the taskbar's close twice, the close
    // button and the window manager's close) show one question, whose answer decides for all:
    // OK closes every tab and hides the window, Cancel keeps them. Nothing asks on afterwards,
    // and the window, used again, asks once at its next close.
    void closesWhileAskingAskOnce_data()
    {
        QTest::addColumn<QString>("kind");
        // In order: "window manager" (a close request of the window) or "button" (the tab bar's).
        QTest::addColumn<QStringList>("closes");
        QTest::addColumn<QString>("press");
        const QString wm = QStringLiteral("window manager");
        const QString button = QStringLiteral("button");
        QTest::newRow("remote control, closed twice, OK")
            << "remote" << QStringList{wm, wm} << "OK";
        QTest::newRow("remote control, closed twice, Cancel")
            << "remote" << QStringList{wm, wm} << "Cancel";
        QTest::newRow("camera, closed twice, OK") << "camera" << QStringList{wm, wm} << "OK";
        QTest::newRow("file transfer, closed three times, OK")
            << "file transfer" << QStringList{wm, wm, wm} << "OK";
        QTest::newRow("terminal, closed twice, Cancel")
            << "terminal" << QStringList{wm, wm} << "Cancel";
        QTest::newRow("remote control, the button, then the window manager, OK")
            << "remote" << QStringList{button, wm} << "OK";
        QTest::newRow("remote control, the window manager, then the button, Cancel")
            << "remote" << QStringList{wm, button} << "Cancel";
    }
    void closesWhileAskingAskOnce()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, closes);
        QFETCH(QString, press);
        openWindow(kind);
        QVERIFY(m_page);
        lvtest::await(m_context->platformFFI().ffiBind().mainSetLocalOption(
            QStringLiteral("enable-confirm-closing-tabs"), QString()));
        addTabs(2);
        QWidget *closeButton = m_page->frame()->actionPanel()->closeButton();
        for (const QString &close : closes) {
            if (close == QLatin1String("button"))
                QTest::mouseClick(closeButton, Qt::LeftButton);
            else
                m_window->close();
            QVERIFY(lvtest::processPostedEvents());
            QCOMPARE(questionsShown(), 1);
            QVERIFY(m_window->isVisible());
        }
        QVERIFY(answer(press));
        const bool ok = press == QLatin1String("OK");
        if (ok) {
            QTRY_COMPARE(m_page->controller().length(), 0);
            QTRY_VERIFY(!m_window->isVisible());
        }
        QVERIFY(lvtest::processPostedEvents());
        QCOMPARE(questionsShown(), 0);
        QCOMPARE(m_page->controller().length(), ok ? 0 : 2);
        QCOMPARE(m_window->isVisible(), !ok);

        if (ok) {
            // Taken into use again, as a later session takes a hidden window.
            addTabs(2);
            m_window->show();
            QVERIFY(lvtest::processPostedEvents());
            QCOMPARE(questionsShown(), 0);
        }
        m_window->close();
        QVERIFY(lvtest::processPostedEvents());
        QCOMPARE(questionsShown(), 1);
        QVERIFY(answer(QStringLiteral("Cancel")));
        QVERIFY(lvtest::processPostedEvents());
        QCOMPARE(questionsShown(), 0);
        QCOMPARE(m_page->controller().length(), 2);
        QVERIFY(m_window->isVisible());
    }

    // A close while a tab's closing note asks (the user types the note), whichever way the note
    // came (the tab's ×, the session toolbar's close, the window's close, a box of the core that
    // ends the connection) and whichever close comes (the window manager's, the tab bar's button,
    // the tab's × again): the window comes forward with that tab selected, the note stays as
    // typed, and nothing else is asked or closed. The note's answer decides: OK files the typed
    // note and ends that tab's session, and the window goes on as after that tab's close (hiding
    // with its last tab); Cancel keeps everything. Either way a later close of the window is a
    // close again, which asks the lone tab's note anew.
    void closeWhileATabsNoteAsks_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("tabs");
        // How the note came (see bringNote).
        QTest::addColumn<QString>("came");
        // "window manager" (a close request of the window), "button" (the tab bar's) or "tab ×".
        QTest::addColumn<QString>("close");
        QTest::addColumn<QString>("press");
        const QString wm = QStringLiteral("window manager");
        const QString button = QStringLiteral("button");
        const QString tabX = QStringLiteral("tab ×");
        const QString error = QStringLiteral("connection error");
        QTest::newRow("remote control, the window manager, OK")
            << "remote" << 1 << tabX << wm << "OK";
        QTest::newRow("remote control, the button, Cancel")
            << "remote" << 1 << tabX << button << "Cancel";
        QTest::newRow("file transfer, the window manager, Cancel")
            << "file transfer" << 1 << tabX << wm << "Cancel";
        QTest::newRow("file transfer, the button, OK")
            << "file transfer" << 1 << tabX << button << "OK";
        QTest::newRow("terminal, the window manager, OK") << "terminal" << 1 << tabX << wm << "OK";
        QTest::newRow("terminal, the button, Cancel")
            << "terminal" << 1 << tabX << button << "Cancel";
        QTest::newRow("remote control, another tab selected, the window manager, OK")
            << "remote" << 2 << tabX << wm << "OK";
        QTest::newRow("file transfer, another tab selected, the button, Cancel")
            << "file transfer" << 2 << tabX << button << "Cancel";
        QTest::newRow("remote control, the tab's × again, Cancel")
            << "remote" << 1 << tabX << tabX << "Cancel";
        QTest::newRow("file transfer, another tab selected, the tab's × again, OK")
            << "file transfer" << 2 << tabX << tabX << "OK";
        QTest::newRow("remote control, the toolbar's note, the window manager, OK")
            << "remote" << 1 << "toolbar" << wm << "OK";
        QTest::newRow("remote control, the toolbar's note, the button, Cancel")
            << "remote" << 1 << "toolbar" << button << "Cancel";
        QTest::newRow("remote control, the toolbar's note, the tab's ×, Cancel")
            << "remote" << 1 << "toolbar" << tabX << "Cancel";
        QTest::newRow("remote control, the window's note, the tab's ×, OK")
            << "remote" << 1 << "window" << tabX << "OK";
        QTest::newRow("file transfer, the window's note, the tab's ×, Cancel")
            << "file transfer" << 1 << "window" << tabX << "Cancel";
        QTest::newRow("remote control, a connection error's note, the window manager, OK")
            << "remote" << 1 << error << wm << "OK";
        QTest::newRow("remote control, another tab selected, a connection error's note, the "
                      "button, OK")
            << "remote" << 2 << error << button << "OK";
        QTest::newRow("file transfer, a restart's note, the tab's ×, OK")
            << "file transfer" << 1 << "restarting" << tabX << "OK";
        QTest::newRow("terminal, a relay hint's note, the window manager, OK")
            << "terminal" << 1 << "relay hint" << wm << "OK";
    }
    void closeWhileATabsNoteAsks()
    {
        QFETCH(QString, kind);
        QFETCH(int, tabs);
        QFETCH(QString, came);
        QFETCH(QString, close);
        QFETCH(QString, press);
        scriptNoteDue();
        const int filedBefore = int(notesFiled().size());
        openWindow(kind, kPeers.at(0));
        QVERIFY(m_page);
        lvtest::await(m_context->platformFFI().ffiBind().mainSetLocalOption(
            QStringLiteral("allow-ask-for-note"), QStringLiteral("Y")));
        const auto noteOff = qScopeGuard([this] {
            lvtest::await(m_context->platformFFI().ffiBind().mainSetLocalOption(
                QStringLiteral("allow-ask-for-note"), QString()));
        });
        lvtest::await(m_context->platformFFI().ffiBind().mainSetLocalOption(
            QStringLiteral("enable-confirm-closing-tabs"), QString()));
        const QString key = keyOf(kPeers.at(0));
        if (tabs > 1)
            openSessionTab(kPeers.at(1));
        QTRY_COMPARE(m_page->controller().length(), tabs);
        for (const TabInfo &tab : m_page->controller().tabs())
            QTRY_VERIFY_WITH_TIMEOUT(sessionUp(tab.key), 30000);
        // Gone with the tab once the note lets it close.
        const QPointer<FFI> session = sessionOf(key);
        const QUuid sessionId = session->sessionId;

        bringNote(came, key);
        QTRY_VERIFY(noteOf(session));
        const QPointer<CustomAlertDialog> note = noteOf(session);
        auto *field = note->findChild<NoteTextField *>();
        const QString typed = QStringLiteral("left half typed");
        QTest::keyClicks(field, typed);
        QCOMPARE(field->toPlainText(), typed);
        if (tabs > 1) {
            clickTab(1);
            QCOMPARE(m_page->controller().selected(), 1);
        }

        if (close == QLatin1String("button"))
            QTest::mouseClick(m_page->frame()->actionPanel()->closeButton(), Qt::LeftButton);
        else if (close == QStringLiteral("tab ×"))
            clickTabClose(0);
        else
            m_window->close();
        QVERIFY(lvtest::processPostedEvents());
        QVERIFY(m_window->isVisible());
        QCOMPARE(m_page->controller().selected(), 0);
        QVERIFY(note);
        QCOMPARE(noteOf(session), note.data());
        QTRY_VERIFY(note->isVisible());
        QCOMPARE(field->toPlainText(), typed);
        QCOMPARE(questionsShown(), 0);
        QCOMPARE(m_page->controller().length(), tabs);
        QVERIFY(!sessionClosed(sessionId));

        for (QWidget *action : note->actions()) {
            auto *pushButton = qobject_cast<QPushButton *>(action);
            if (pushButton && pushButton->text() == press)
                pushButton->click();
        }
        // Answered: off the screen at once.
        QVERIFY(!note || !note->isVisible());
        const bool ok = press == QLatin1String("OK");
        if (ok) {
            QTRY_COMPARE(notesFiled().mid(filedBefore), QStringList{typed});
            QTRY_VERIFY_WITH_TIMEOUT(sessionClosed(sessionId), 30000);
            QTRY_COMPARE(m_page->controller().length(), tabs - 1);
            if (tabs == 1)
                QTRY_VERIFY(!m_window->isVisible());
        }
        QVERIFY(lvtest::processPostedEvents());
        QCOMPARE(questionsShown(), 0);
        QCOMPARE(m_page->controller().length(), ok ? tabs - 1 : tabs);
        QCOMPARE(m_window->isVisible(), !ok || tabs > 1);
        if (!ok) {
            QVERIFY(!sessionClosed(sessionId));
            QCOMPARE(notesFiled().size(), filedBefore);
        }
        if (m_page->controller().length() != 1)
            return;

        // The lone tab left: the window's next close asks its note anew, empty.
        const QString left = m_page->controller().tabs().first().key;
        const QPointer<FFI> leftSession = sessionOf(left);
        QVERIFY(leftSession);
        m_window->close();
        QTRY_VERIFY(noteOf(leftSession));
        QVERIFY(noteOf(leftSession)->findChild<NoteTextField *>()->toPlainText().isEmpty());
        for (QWidget *action : noteOf(leftSession)->actions()) {
            auto *pushButton = qobject_cast<QPushButton *>(action);
            if (pushButton && pushButton->text() == QLatin1String("Cancel"))
                pushButton->click();
        }
        QVERIFY(lvtest::processPostedEvents());
        QVERIFY(!noteOf(leftSession));
        QCOMPARE(m_page->controller().length(), 1);
        QVERIFY(m_window->isVisible());
    }

    // Two sessions, the second selected: a box of the core ends the first one's connection and
    // its closing note asks. When the note ends, answered or gone with its page (the tab moved
    // away), the first session's tab is the one that closes; the selected session, which the user
    // works in, stays open and is not closed.
    void aConnectionsNoteClosesItsOwnTab_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("route");
        // "answered" (its OK) or "page goes".
        QTest::addColumn<QString>("end");
        for (const char *route : {"connection error", "restarting", "relay hint"}) {
            for (const char *end : {"answered", "page goes"})
                QTest::addRow("remote control, %s, %s", route, end) << "remote" << route << end;
        }
        QTest::newRow("file transfer, connection error, answered") << "file transfer"
                                                                   << "connection error"
                                                                   << "answered";
        QTest::newRow("file transfer, relay hint, page goes") << "file transfer"
                                                              << "relay hint"
                                                              << "page goes";
    }
    void aConnectionsNoteClosesItsOwnTab()
    {
        QFETCH(QString, kind);
        QFETCH(QString, route);
        QFETCH(QString, end);
        scriptNoteDue();
        openWindow(kind, kPeers.at(0));
        QVERIFY(m_page);
        lvtest::await(m_context->platformFFI().ffiBind().mainSetLocalOption(
            QStringLiteral("allow-ask-for-note"), QStringLiteral("Y")));
        const auto noteOff = qScopeGuard([this] {
            lvtest::await(m_context->platformFFI().ffiBind().mainSetLocalOption(
                QStringLiteral("allow-ask-for-note"), QString()));
        });
        openSessionTab(kPeers.at(1));
        QTRY_COMPARE(m_page->controller().length(), 2);
        for (const TabInfo &tab : m_page->controller().tabs())
            QTRY_VERIFY_WITH_TIMEOUT(sessionUp(tab.key), 30000);
        const QString ending = keyOf(kPeers.at(0));
        const QString working = keyOf(kPeers.at(1));
        m_page->controller().jumpToByKey(working);
        const QPointer<FFI> session = sessionOf(ending);
        const QUuid workingSession = sessionOf(working)->sessionId;

        bringNote(route, ending);
        QTRY_VERIFY(noteOf(session));
        QCOMPARE(m_page->controller().selected(), m_page->controller().indexOf(working));
        if (end == QLatin1String("answered"))
            press(noteOf(session), QStringLiteral("OK"));
        else
            m_page->controller().closeBy(ending);
        QTRY_COMPARE(m_page->controller().indexOf(ending), -1);
        // The note's end reaches what waits for it once the session has gone out of sight.
        QTRY_VERIFY(!noteOf(session));
        QTRY_COMPARE_WITH_TIMEOUT(reactive::pendingClosing(), 0, 30000);
        QVERIFY(lvtest::processPostedEvents());
        QCOMPARE(m_page->controller().length(), 1);
        QCOMPARE(m_page->controller().tabs().first().key, working);
        QVERIFY(m_window->isVisible());
        QVERIFY(!sessionClosed(workingSession));
    }

    void hidingAnswersTheQuestionAsCancelled_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("remote control") << "remote";
        QTest::newRow("camera") << "camera";
        QTest::newRow("file transfer") << "file transfer";
        QTest::newRow("terminal") << "terminal";
    }

    // A window hidden while its question shows keeps no question for its next use: the question
    // goes, answered as cancelled, so the close it came with keeps every tab, also once the
    // window shows again; its next close asks anew.
    void hidingAnswersTheQuestionAsCancelled()
    {
        QFETCH(QString, kind);
        openWindow(kind);
        QVERIFY(m_page);
        lvtest::await(m_context->platformFFI().ffiBind().mainSetLocalOption(
            QStringLiteral("enable-confirm-closing-tabs"), QString()));
        addTabs(2);
        m_window->close();
        QVERIFY(lvtest::processPostedEvents());
        QCOMPARE(questionsShown(), 1);

        m_facility->controller(kWindowId)->hide();
        QVERIFY(lvtest::processPostedEvents());
        QCOMPARE(questionsShown(), 0);
        m_window->show();
        QVERIFY(lvtest::processPostedEvents());
        QCOMPARE(questionsShown(), 0);
        QCOMPARE(m_page->controller().length(), 2);
        QVERIFY(m_window->isVisible());

        m_window->close();
        QVERIFY(lvtest::processPostedEvents());
        QCOMPARE(questionsShown(), 1);
        QVERIFY(answer(QStringLiteral("OK")));
        QTRY_COMPARE(m_page->controller().length(), 0);
        QTRY_VERIFY(!m_window->isVisible());
    }

    void hidingLeavesNoDialog_data()
    {
        QTest::addColumn<QString>("kind");
        // "question": the window's close question; "sign-in": the Note entry's, which belongs to
        // the window's global session object; "page": a dialog of a tab page's own.
        QTest::addColumn<QString>("dialog");
        // The window is minimised instead of hidden.
        QTest::addColumn<bool>("minimised");
        QTest::newRow("remote control, sign-in") << "remote"
                                                 << "sign-in" << false;
        QTest::newRow("camera, sign-in") << "camera"
                                         << "sign-in" << false;
        QTest::newRow("terminal, sign-in") << "terminal"
                                           << "sign-in" << false;
        QTest::newRow("file transfer, a page's dialog") << "file transfer"
                                                        << "page" << false;
        QTest::newRow("port forward, a page's dialog") << "port forward"
                                                       << "page" << false;
        QTest::newRow("remote control, question, minimised") << "remote"
                                                             << "question" << true;
        QTest::newRow("remote control, sign-in, minimised") << "remote"
                                                            << "sign-in" << true;
        QTest::newRow("file transfer, a page's dialog, minimised") << "file transfer"
                                                                   << "page" << true;
    }

    // A window that hides leaves no dialog of any manager for its next use: each goes, its caller
    // answered as cancelled, and the window shown again shows none. A minimised window keeps
    // them, their callers still waiting, and shows them again when restored.
    void hidingLeavesNoDialog()
    {
        QFETCH(QString, kind);
        QFETCH(QString, dialog);
        QFETCH(bool, minimised);
        openWindow(kind);
        QVERIFY(m_page);
        lvtest::await(m_context->platformFFI().ffiBind().mainSetLocalOption(
            QStringLiteral("enable-confirm-closing-tabs"), QString()));
        addTabs(2);

        auto answered = std::make_shared<std::optional<bool>>();
        std::optional<QCoro::Task<void>> caller;
        OverlayKeyState pageOverlay(m_context.get());
        OverlayDialogManager pageDialogs(*m_context);
        if (dialog == QLatin1String("question")) {
            m_window->close();
        } else if (dialog == QLatin1String("sign-in")) {
            caller.emplace(signIn(*m_context, answered));
        } else {
            const DesktopTabController &tabs = m_page->controller();
            pageOverlay.attach(tabs.tabs().at(tabs.selected()).page);
            pageDialogs.setOverlayKeyState(&pageOverlay);
            const DialogBuilder<bool> builder =
                [](const DialogSetState &, const DialogClose<bool> &, QWidget *) -> QWidget * {
                return new QLabel(QStringLiteral("Password"));
            };
            caller.emplace(answerOf(pageDialogs.show<bool>(builder), answered));
        }
        QVERIFY(lvtest::processPostedEvents());
        QCOMPARE(dialogsOnWindow(), 1);

        platform::WindowController *window = m_facility->controller(kWindowId);
        if (minimised) {
            window->minimize();
            QVERIFY(lvtest::processPostedEvents());
            QVERIFY(window->isMinimized());
            m_window->showNormal();
            QVERIFY(lvtest::processPostedEvents());
            QCOMPARE(dialogsOnWindow(), 1);
            QVERIFY(!answered->has_value());
            if (dialog == QLatin1String("question")) {
                QVERIFY(answer(QStringLiteral("Cancel")));
            } else if (dialog == QLatin1String("sign-in")) {
                sessionDialogManager(m_context->globalFFI()).dismissAll();
                QTRY_VERIFY(answered->has_value());
            } else {
                pageDialogs.dismissAll();
                QTRY_VERIFY(answered->has_value());
            }
        } else {
            window->hide();
            QVERIFY(lvtest::processPostedEvents());
            QCOMPARE(dialogsOnWindow(), 0);
            QTRY_VERIFY(answered->has_value());
            QCOMPARE(*answered, std::optional<bool>(false));
            // Taken into use again, as a later session takes a hidden window.
            m_window->show();
            QVERIFY(lvtest::processPostedEvents());
            QCOMPARE(dialogsOnWindow(), 0);
        }
        QTRY_VERIFY(m_window->findChildren<OverlayDialogEntry *>().isEmpty());
        QCOMPARE(m_page->controller().length(), 2);
    }
};

LV_TEST_MAIN(TestTabWindowPage)
#include "tst_tab_window_page.moc"
