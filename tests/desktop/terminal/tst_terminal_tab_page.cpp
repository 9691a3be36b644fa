// The terminal window's tab page and terminal pages against the stand-in core: tab keys that
// parse back to their peer and terminal (peer IDs with underscores included), the padding that
// centres whole rows, a first tab that waits for the connection and a second one of the same peer
// that opens at once on the same shared connection, the closing rules with and without
// "terminal-persistent", the window's shortcuts, and copy and paste on the right button.

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/tabs/desktop_tab_strip.h"
#include "desktop/terminal/terminal_page.h"
#include "desktop/terminal/terminal_tab_page.h"
#include "generated_bridge.h"
#include "models/session/ffi.h"
#include "models/terminal/terminal_connections.h"
#include "models/terminal/terminal_emulator.h"
#include "models/terminal/terminal_model.h"
#include "models/windows/multi_window_manager.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "reactive/tasks.h"
#include "support/coro_test.h"
#include "support/session_harness.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/widgets/terminal_view.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace lv;
using lvtest::q;
using lvtest::run;

namespace {

const QString kTabPeer = QStringLiteral("330430530");

QList<int> closedTerminals(const lvtest::SimControl &sim)
{
    QList<int> out;
    for (const QJsonValue &call : sim.allCalls("session_close_terminal"))
        out << call.toArray().at(1).toInt();
    return out;
}

} // namespace

class TestTerminalTabPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<lvtest::SimBridge> m_core;
    std::unique_ptr<lvtest::SessionHooks> m_hooks;
    QTemporaryDir m_data;
    std::unique_ptr<platform::MultiWindow> m_facility;
    std::unique_ptr<WindowContext> m_context;
    std::unique_ptr<QWidget> m_window;
    QPointer<TerminalTabPage> m_page;

    lvtest::SimControl &sim() { return m_core->sim; }

    void openWindow(const QString &peer)
    {
        m_facility = std::make_unique<platform::MultiWindow>();
        m_context = lvtest::startTabWindowContext(*m_facility, 3, DesktopType::terminal,
                                                  WindowType::Terminal, QStringLiteral("terminal"));
        m_window = std::make_unique<QWidget>();
        m_context->attachWindow(m_window.get());
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_page = new TerminalTabPage(
            *m_context, QJsonObject{{"id", peer}, {"windowId", 3}, {"type", 5}}, m_window.get());
        layout->addWidget(m_page);
        m_window->resize(800, 500);
        m_window->show();
    }

    TerminalPage *pageAt(int index)
    {
        const QList<TabInfo> &tabs = m_page->controller().tabs();
        return index < tabs.size() ? qobject_cast<TerminalPage *>(tabs[index].page.data())
                                   : nullptr;
    }
    bool opened(int index)
    {
        TerminalPage *p = pageAt(index);
        return p && p->terminalModel()->isOpened();
    }
    QStringList keys()
    {
        QStringList out;
        for (const TabInfo &tab : m_page->controller().tabs())
            out << tab.key;
        return out;
    }
    bool sendShortcut(Qt::Key key, Qt::KeyboardModifiers mods)
    {
        const QKeyEvent press(QEvent::KeyPress, key, mods);
        return m_page->handleShortcut(press);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(lvtest::loadSessionCore(m_data, m_core, m_hooks));
        m_hooks->useFreshStores(m_data.path());
    }
    void init()
    {
        sim().reset();
        QCOMPARE(m_hooks->configure(q("{'peers': {'330430530': {'username': 'cy', 'hostname': "
                                      "'m'}, 'ops_12': {'username': 'cy', 'hostname': 'n'}}}")
                                        .constData()),
                 0);
    }
    void cleanup()
    {
        if (m_page)
            run(TerminalTabPage::closeAllTabs(m_page));
        QVERIFY(sim().settle());
        m_window.reset();
        QVERIFY(sim().settle());
        m_context.reset();
        m_facility.reset();
    }

    void tabKeysParseBack_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<int>("terminal");
        QTest::newRow("plain") << "123456789_2"
                               << "123456789" << 2;
        QTest::newRow("underscore in the peer ID") << "a_b_2"
                                                   << "a_b" << 2;
        QTest::newRow("no underscore") << "abc" << QString() << 0;
        QTest::newRow("only a leading underscore") << "_2" << QString() << 0;
        QTest::newRow("no number") << "a_b" << QString() << 0;
    }
    void tabKeysParseBack()
    {
        QFETCH(QString, key);
        QFETCH(QString, peer);
        QFETCH(int, terminal);
        const auto parsed = TerminalTabPage::parseTabKey(key);
        QCOMPARE(parsed.has_value(), !peer.isEmpty());
        if (parsed) {
            QCOMPARE(parsed->first, peer);
            QCOMPARE(parsed->second, terminal);
            QCOMPARE(TerminalTabPage::tabKey(peer, terminal), key);
        }
    }

    void paddingCentresWholeRows_data()
    {
        QTest::addColumn<int>("cellHeight");
        QTest::addColumn<double>("height");
        QTest::addColumn<QMarginsF>("padding");
        QTest::newRow("17 in 400") << 17 << 400.0 << QMarginsF(5, 4.5, 5, 4.5);
        QTest::newRow("exact fit") << 16 << 320.0 << QMarginsF(5, 0, 5, 0);
        QTest::newRow("unknown cell") << 0 << 400.0 << QMarginsF(5, 2, 5, 2);
    }
    void paddingCentresWholeRows()
    {
        QFETCH(int, cellHeight);
        QFETCH(double, height);
        QFETCH(QMarginsF, padding);
        QCOMPARE(TerminalPage::paddingFor(
                     cellHeight > 0 ? std::optional<int>(cellHeight) : std::nullopt, height),
                 padding);
    }

    void closingRules_data()
    {
        QTest::addColumn<bool>("persistent");
        QTest::newRow("terminals end") << false;
        QTest::newRow("terminals are kept") << true;
    }
    void closingRules()
    {
        QFETCH(bool, persistent);
        openWindow(kTabPeer);
        QVERIFY(lvtest::waitFor([&] { return opened(0); }));
        FFI *shared = pageAt(0)->ffi();
        if (persistent)
            lvtest::await(m_context->platformFFI().ffiBind().sessionToggleOption(
                shared->sessionId, QStringLiteral("terminal-persistent")));

        // A second tab of the peer shares the connection and opens at once.
        QVERIFY(sendShortcut(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier));
        QCOMPARE(keys(), (QStringList{kTabPeer + "_1", kTabPeer + "_2"}));
        QCOMPARE(m_page->controller().selected(), 1);
        QVERIFY(lvtest::waitFor([&] { return opened(1); }));
        QCOMPARE(pageAt(1)->ffi(), shared);
        QCOMPARE(TerminalConnectionManager::getTerminalCount(*m_context, kTabPeer), 2);
        QCOMPARE(sim().allCalls("session_add_sync").size(), 1);

        // Alt+Left moves to the first tab; on the first it is consumed without a change.
        QVERIFY(sendShortcut(Qt::Key_Left, Qt::AltModifier));
        QCOMPARE(m_page->controller().selected(), 0);
        QVERIFY(sendShortcut(Qt::Key_Left, Qt::AltModifier));
        QCOMPARE(m_page->controller().selected(), 0);
        QVERIFY(!sendShortcut(Qt::Key_3, Qt::ControlModifier));
        QVERIFY(sendShortcut(Qt::Key_2, Qt::ControlModifier));
        QCOMPARE(m_page->controller().selected(), 1);

        // Closing one of two tabs of the peer ends its remote terminal either way.
        QVERIFY(sendShortcut(Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier));
        QVERIFY(lvtest::waitFor([&] { return keys().size() == 1; }));
        QCOMPARE(closedTerminals(sim()), QList<int>{2});
        QVERIFY(!shared->closed);
        // With one tab left Ctrl+Shift+W is the shell's.
        QVERIFY(!sendShortcut(Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier));

        // The peer's last tab ends its terminal only without the option; the connection goes.
        run(TerminalTabPage::closeTab(m_page, kTabPeer + "_1"));
        QVERIFY(keys().isEmpty());
        QCOMPARE(closedTerminals(sim()), persistent ? QList<int>{2} : (QList<int>{2, 1}));
        QVERIFY(lvtest::waitFor([&] {
            return !TerminalConnectionManager::getExistingConnection(*m_context, kTabPeer);
        }));
    }

    // The window manager's close of a terminal window: the window goes at once, also when the
    // core never answers the remote terminal's close. That close still reached the core, and the
    // program's end waits for it (only so long).
    void windowCloseGoesAtOnce()
    {
        openWindow(kTabPeer);
        QVERIFY(lvtest::waitFor([&] { return opened(0); }));
        bridge::LumivaneImpl &core = m_context->platformFFI().ffiBind();
        const QUuid session = pageAt(0)->ffi()->sessionId;
        // Off, its default (an earlier test may have left it on): the close ends the terminal.
        if (core.sessionGetToggleOptionSync(session, QStringLiteral("terminal-persistent")))
            lvtest::await(core.sessionToggleOption(session, QStringLiteral("terminal-persistent")));
        QCOMPARE(
            m_hooks->configure(
                q("{'fail_operations': {'session_close_terminal': 'never_answer'}}").constData()),
            0);
        const int closing = reactive::pendingClosing();

        m_window->close();
        QVERIFY(!m_window->isVisible());
        QVERIFY(keys().isEmpty());
        QCOMPARE(closedTerminals(sim()), QList<int>{1});
        QVERIFY(reactive::pendingClosing() > closing);
    }

    // A closed terminal window is hidden and taken again by the next terminal request: it starts
    // as a new window would, its first terminal numbered 1, and a close of one of two tabs ends
    // that remote terminal even with "terminal-persistent" on (the earlier window close does not
    // make every later close keep its terminal).
    void aWindowTakenAgainStartsAfresh()
    {
        openWindow(kTabPeer);
        QVERIFY(lvtest::waitFor([&] { return opened(0); }));
        // The peer keeps the option from an earlier test: off here, so the window's close ends
        // its terminal.
        bridge::LumivaneImpl &core = m_context->platformFFI().ffiBind();
        const auto setPersistent = [&](bool on) {
            const QUuid session = pageAt(0)->ffi()->sessionId;
            if (core.sessionGetToggleOptionSync(session, QStringLiteral("terminal-persistent")) !=
                on)
                lvtest::await(
                    core.sessionToggleOption(session, QStringLiteral("terminal-persistent")));
        };
        setPersistent(false);
        run(TerminalTabPage::closeAllTabs(m_page));
        QVERIFY(keys().isEmpty());
        QCOMPARE(closedTerminals(sim()), QList<int>{1});
        QVERIFY(lvtest::waitFor([&] {
            return !TerminalConnectionManager::getExistingConnection(*m_context, kTabPeer);
        }));

        const QString request = QStringLiteral(R"({"type":5,"id":"%1","password":null,)"
                                               R"("forceRelay":null,"isSharedPassword":null,)"
                                               R"("connToken":null})")
                                    .arg(kTabPeer);
        run(TerminalTabPage::handleMethod(m_page, QStringLiteral("new_terminal"),
                                          QJsonValue(request), 0));
        QCOMPARE(keys(), QStringList{kTabPeer + "_1"});
        QVERIFY(lvtest::waitFor([&] { return opened(0); }));
        setPersistent(true);
        QVERIFY(sendShortcut(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier));
        QCOMPARE(keys(), (QStringList{kTabPeer + "_1", kTabPeer + "_2"}));
        QVERIFY(lvtest::waitFor([&] { return opened(1); }));
        QVERIFY(sendShortcut(Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier));
        QVERIFY(lvtest::waitFor([&] { return keys().size() == 1; }));
        QCOMPARE(closedTerminals(sim()), (QList<int>{1, 2}));
    }

    // What the window's earlier use still runs does not act on the terminals of the window taken
    // again, whose tabs take the same keys: a tab close waiting for the core neither closes the
    // new terminal's tab nor keeps it from closing, and a restore of kept terminals adds no tabs.
    void anEarlierUseLeavesTheWindowTakenAgainAlone()
    {
        openWindow(kTabPeer);
        QVERIFY(lvtest::waitFor([&] { return opened(0); }));
        QVERIFY(sendShortcut(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier));
        QVERIFY(lvtest::waitFor([&] { return opened(1); }));
        QCOMPARE(m_hooks->configure(q("{'peers': {'330430530': {'username': 'cy', 'hostname': "
                                      "'m'}}, 'fail_operations': {'session_close_terminal': "
                                      "'never_answer'}}")
                                        .constData()),
                 0);
        // One of two tabs closes: it waits for the core, which does not answer, until it gives up.
        QCoro::Task<void> closing = TerminalTabPage::closeTab(m_page, kTabPeer + "_1");
        QVERIFY(!closing.isReady());
        // Kept terminals come back one after another.
        QJsonArray kept;
        for (int id = 3; id <= 18; ++id)
            kept.append(id);
        QCoro::Task<void> restoring = TerminalTabPage::restoreSessions(
            m_page,
            QString::fromUtf8(QJsonDocument(QJsonObject{{"persistent_sessions", kept}}).toJson()));
        QVERIFY(!restoring.isReady());

        run(TerminalTabPage::closeAllTabs(m_page));
        QVERIFY(keys().isEmpty());
        QCOMPARE(m_hooks->configure(q("{'peers': {'330430530': {'username': 'cy', 'hostname': "
                                      "'m'}}}")
                                        .constData()),
                 0);
        const QString request = QStringLiteral(R"({"type":5,"id":"%1"})").arg(kTabPeer);
        run(TerminalTabPage::handleMethod(m_page, QStringLiteral("new_terminal"),
                                          QJsonValue(request), 0));
        QCOMPARE(keys(), QStringList{kTabPeer + "_1"});
        QVERIFY(lvtest::waitFor([&] { return opened(0); }));

        QVERIFY(lvtest::waitFor([&] { return closing.isReady() && restoring.isReady(); }, 20000));
        QCOMPARE(keys(), QStringList{kTabPeer + "_1"});
        // The new terminal's tab closes as any other.
        QVERIFY(sendShortcut(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier));
        QVERIFY(lvtest::waitFor([&] { return opened(1); }));
        run(TerminalTabPage::closeTab(m_page, kTabPeer + "_1"));
        QCOMPARE(keys(), QStringList{kTabPeer + "_2"});
    }

    void selectedTabHasItsLine()
    {
        openWindow(kTabPeer);
        QVERIFY(lvtest::waitFor([&] { return opened(0); }));
        QVERIFY(sendShortcut(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier));
        QVERIFY(lvtest::waitFor([&] { return opened(1); }));
        DesktopTabStrip *strip = m_page->frame()->strip();
        QTRY_COMPARE(strip->entries().size(), 2);
        const QImage image = m_window->grab().toImage();
        const auto lineAt = [&](int index) {
            const QRectF tab = strip->entries().at(index).rect;
            const QPoint at =
                strip->mapTo(m_window.get(), QPoint(int(tab.center().x()), int(tab.bottom()) - 1));
            return image.pixelColor(at * image.devicePixelRatio()).rgb();
        };
        QCOMPARE(lineAt(1), QColor::fromRgba(0xFFB8892A).rgb());
        QVERIFY(lineAt(0) != QColor::fromRgba(0xFFB8892A).rgb());
        const QString dir = qEnvironmentVariable("LV_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            QVERIFY(image.save(QDir(dir).filePath(QStringLiteral("terminal_tabs.png"))));
    }

    void aNewTabOpensAtItsViewSize()
    {
        openWindow(kTabPeer);
        QVERIFY(lvtest::waitFor([&] { return opened(0); }));
        QVERIFY(sendShortcut(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier));
        QVERIFY(lvtest::waitFor([&] { return opened(1); }));
        QVERIFY(sim().settle());
        // The peer's first word on the new terminal's size is the size its view shows.
        const QJsonArray open = sim().allCalls("session_open_terminal").last().toArray();
        QCOMPARE(open.at(1).toInt(), 2);
        const TerminalEmulator &shown = pageAt(1)->terminalModel()->terminal();
        const TerminalEmulator &firstTab = pageAt(0)->terminalModel()->terminal();
        QVERIFY2(shown.height() > 5 && shown.width() > 20,
                 qPrintable(QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height())));
        QCOMPARE(shown.width(), firstTab.width());
        QCOMPARE(open.at(2).toInt(), shown.height());
        QCOMPARE(open.at(3).toInt(), shown.width());
        for (const QJsonValue &call : sim().allCalls("session_resize_terminal")) {
            if (call.toArray().at(1).toInt() == 2)
                QCOMPARE(call.toArray().at(3).toInt(), shown.width());
        }
    }

    void titleKeepsThePeersName_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::newRow("digits") << kTabPeer;
        // Read whole, not as a tab key.
        QTest::newRow("ending in an underscore and digits") << QStringLiteral("ops_12");
    }
    void titleKeepsThePeersName()
    {
        QFETCH(QString, peer);
        openWindow(peer);
        QVERIFY(lvtest::waitFor([&] { return opened(0); }));
        platform::WindowController *window = m_context->multiWindow().controller(3);
        QVERIFY(window);
        const QString expected = m_context->lumiVaneWinManager().getWindowNameWithId(peer);
        QVERIFY(expected.startsWith(peer));
        // The page names the window once it is shown: after the tab's selection did.
        QVERIFY(lvtest::waitFor([&] { return pageAt(0)->isVisible(); }));
        QVERIFY(lvtest::processPostedEvents());
        QCOMPARE(window->title(), expected);
        QVERIFY(sendShortcut(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier));
        QVERIFY(sendShortcut(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier));
        QVERIFY(lvtest::waitFor([&] { return opened(2); }));
        // Selecting and closing tabs names the window for the peer, never for a tab's key.
        QVERIFY(sendShortcut(Qt::Key_1, Qt::ControlModifier));
        QCOMPARE(window->title(), expected);
        run(TerminalTabPage::closeTab(m_page, peer + "_2"));
        QCOMPARE(keys(), (QStringList{peer + "_1", peer + "_3"}));
        QCOMPARE(window->title(), expected);
        run(TerminalTabPage::closeTab(m_page, peer + "_1"));
        QVERIFY(lvtest::processPostedEvents());
        QCOMPARE(window->title(), expected);
    }

    void restoredTerminalsAreBounded_data()
    {
        QTest::addColumn<QJsonArray>("kept");
        QTest::addColumn<QStringList>("terminals");
        QTest::addColumn<int>("nextId");
        QTest::newRow("unsorted with a repeat")
            << QJsonArray{3, 2, 3} << QStringList{"1", "2", "3"} << 4;
        QTest::newRow("ids out of range or not whole")
            << QJsonArray{0, -1, 2147483647, 1000001, 1.5, QStringLiteral("4"), 5}
            << QStringList{"1", "5"} << 6;
        QJsonArray many;
        QStringList first;
        for (int id = 40; id >= 1; --id)
            many.append(id);
        for (int id = 1; id <= 16; ++id)
            first << QString::number(id);
        QTest::newRow("more than a window restores") << many << first << 17;
    }
    void restoredTerminalsAreBounded()
    {
        QFETCH(QJsonArray, kept);
        QFETCH(QStringList, terminals);
        QFETCH(int, nextId);
        openWindow(kTabPeer);
        QVERIFY(lvtest::waitFor([&] { return opened(0); }));
        const QString argument =
            QString::fromUtf8(QJsonDocument(QJsonObject{{"persistent_sessions", kept}}).toJson());
        run(TerminalTabPage::restoreSessions(m_page, argument));
        QStringList expected;
        for (const QString &t : terminals)
            expected << kTabPeer + "_" + t;
        QCOMPARE(keys(), expected);
        QCOMPARE(m_page->nextTerminalId(), nextId);
    }

    void newTerminalRequests_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QStringList>("terminals");
        QTest::addColumn<int>("nextId");
        QTest::newRow("the peer and the next id")
            << QJsonObject{{"id", kTabPeer}} << QStringList{"1", "2"} << 3;
        QTest::newRow("the peer and its own id")
            << QJsonObject{{"id", kTabPeer}, {"terminalId", 7}} << QStringList{"1", "7"} << 8;
        QTest::newRow("no peer is refused")
            << QJsonObject{{"terminalId", 7}} << QStringList{"1"} << 2;
        QTest::newRow("an empty peer is refused")
            << QJsonObject{{"id", ""}} << QStringList{"1"} << 2;
        QTest::newRow("an id the counter cannot follow is refused")
            << QJsonObject{{"id", kTabPeer}, {"terminalId", 2147483647}} << QStringList{"1"} << 2;
        QTest::newRow("a negative id is refused")
            << QJsonObject{{"id", kTabPeer}, {"terminalId", -3}} << QStringList{"1"} << 2;
    }
    void newTerminalRequests()
    {
        QFETCH(QJsonObject, request);
        QFETCH(QStringList, terminals);
        QFETCH(int, nextId);
        openWindow(kTabPeer);
        QVERIFY(lvtest::waitFor([&] { return opened(0); }));
        const QString argument = QString::fromUtf8(QJsonDocument(request).toJson());
        run(TerminalTabPage::handleMethod(m_page, QStringLiteral("new_terminal"), argument, 0));
        QStringList expected;
        for (const QString &t : terminals)
            expected << kTabPeer + "_" + t;
        QCOMPARE(keys(), expected);
        QCOMPARE(m_page->nextTerminalId(), nextId);
    }

    void rightButtonCopiesOrPastes()
    {
        openWindow(kTabPeer);
        QVERIFY(lvtest::waitFor([&] { return opened(0); }));
        TerminalPage *page = pageAt(0);
        TerminalModel *model = page->terminalModel();
        // The prompt's line (a kept shell of an earlier test prints it a line lower).
        TerminalEmulator &t = model->terminal();
        qint64 top = -1;
        lvtest::waitFor([&] {
            for (int r = 0; r < t.height() && top < 0; ++r) {
                if (t.text(t.screenTop() + r, 0, t.screenTop() + r, t.width()) ==
                    QLatin1String("cy@m:~$"))
                    top = t.screenTop() + r;
            }
            return top >= 0;
        });
        QVERIFY2(top >= 0, qPrintable(t.text(t.screenTop(), 0, t.screenTop() + t.height(), 0)));
        QClipboard *clipboard = QGuiApplication::clipboard();
        // With a selection: copied and cleared.
        model->terminalController().setSelection({top, 0, top, 2});
        QTest::mouseClick(page->view(), Qt::RightButton);
        QCOMPARE(clipboard->text(), QStringLiteral("cy"));
        QVERIFY(!model->terminalController().selection());
        // Without one: the clipboard's text is typed into the terminal.
        clipboard->setText(QStringLiteral("echo pasted\n"));
        QTest::mouseClick(page->view(), Qt::RightButton);
        QVERIFY(lvtest::waitFor(
            [&] { return t.text(top + 1, 0, top + 1, t.width()) == QLatin1String("pasted"); }));
        // An empty clipboard does nothing.
        clipboard->clear();
        const qint64 parsed = qint64(model->terminal().bytesParsed());
        QTest::mouseClick(page->view(), Qt::RightButton);
        QVERIFY(sim().settle());
        QCOMPARE(qint64(model->terminal().bytesParsed()), parsed);
    }
};

LV_TEST_MAIN(TestTerminalTabPage)
#include "tst_terminal_tab_page.moc"
