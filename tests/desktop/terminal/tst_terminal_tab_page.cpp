// The terminal window's tab page and terminal pages against the stand-in core: tab keys that
// parse back to their peer and terminal (peer IDs with underscores included), the padding that
// centres whole rows, a first tab that waits for the connection and a second one of the same peer
// that opens at once on the same shared connection, the closing rules with and without
// "terminal-persistent", the window's shortcuts, and copy and paste on the right button.

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/terminal/terminal_page.h"
#include "desktop/terminal/terminal_tab_page.h"
#include "generated_bridge.h"
#include "models/session/ffi.h"
#include "models/terminal/terminal_connections.h"
#include "models/terminal/terminal_emulator.h"
#include "models/terminal/terminal_model.h"
#include "platform/multi_window.h"
#include "support/coro_test.h"
#include "support/session_harness.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/widgets/terminal_view.h"

#include <QClipboard>
#include <QGuiApplication>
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
                                      "'m'}}}")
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
