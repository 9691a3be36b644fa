// The chat page over the real bridge and stand-in core, in a connection-manager window: messages
// the user selects and copies (as plain text, with Ctrl+C or the context menu), the input that
// grows with its text from one line to five and then scrolls, and when the input is read-only.

#include "context/window_context.h"
#include "desktop/cm/chat_page.h"
#include "generated_bridge.h"
#include "models/cm/chat_model.h"
#include "models/cm/server_model.h"
#include "models/common/common.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "platform/multi_window.h"
#include "reactive/tasks.h"
#include "support/session_harness.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QJsonArray>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <utility>

using namespace lv;
using lvtest::q;

namespace {

enum class CopyWay { ctrlC, menuCopy, selectAllKeys, menuSelectAll };

// The chat page's types in data rows: -1 for a page without a type.
std::optional<ChatPageType> pageType(int type)
{
    if (type < 0)
        return std::nullopt;
    return static_cast<ChatPageType>(type);
}

} // namespace

Q_DECLARE_METATYPE(CopyWay)

class TestChatPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<lvtest::SimBridge> m_core;
    lvtest::CmControl m_cm = nullptr;
    QTemporaryDir m_data;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_window;
    std::unique_ptr<QWidget> m_host;

    ServerModel &server() { return *m_window->globalFFI().serverModel(); }
    ChatModel &chat() { return *m_window->globalFFI().chatModel(); }
    void cm(const QByteArray &command) { QCOMPARE(m_cm(q(command.constData()).constData()), 0); }

    void addClient(int id, const char *peer)
    {
        cm(QByteArray("{'op': 'add', 'client': {'id': ") + QByteArray::number(id) +
           ", 'name': 'Ann', 'peer_id': '" + peer + "', 'authorized': true}}");
    }

    ChatPage *makePage(std::optional<ChatPageType> type)
    {
        m_host = std::make_unique<QWidget>();
        auto *page = new ChatPage(*m_window, chat(), type, m_host.get());
        page->resize(300, 490);
        m_host->resize(300, 490);
        m_host->show();
        if (!QTest::qWaitForWindowExposed(m_host.get()))
            return nullptr;
        return page;
    }

    // Two fields beside the page in its window, at its top left, and the window active: places
    // for the keys other than the chat's input.
    std::pair<QLineEdit *, QLineEdit *> twoFieldsBeside()
    {
        QLineEdit *fields[2];
        for (int i = 0; i < 2; ++i) {
            fields[i] = new QLineEdit(m_host.get());
            fields[i]->setGeometry(i * 50, 0, 40, 20);
            fields[i]->show();
        }
        m_host->activateWindow();
        if (!QTest::qWaitForWindowActive(m_host.get()))
            return {};
        return {fields[0], fields[1]};
    }

    int sentChats() const
    {
        return int(m_core->sim.allCalls("cm_send_chat").size() +
                   m_core->sim.allCalls("session_send_chat").size());
    }

    QMenu *openMessageMenu(ChatPage &page, const QPoint &at)
    {
        QWidget *viewport = page.view()->viewport();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &event);
        QMenu *menu = page.view()->findChild<QMenu *>(QStringLiteral("ChatMessageMenu"));
        return menu && menu->isVisible() ? menu : nullptr;
    }

    void chooseFromMenu(QMenu &menu, const char *entry)
    {
        const QString text = translate(*m_window, QString::fromLatin1(entry));
        for (QAction *action : menu.actions()) {
            if (action->text() == text) {
                QVERIFY(action->isEnabled());
                QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no entry %1 in the menu").arg(text)));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        qputenv("LUMIVANE_DATA_DIR", m_data.path().toUtf8());
        m_core = std::make_unique<lvtest::SimBridge>();
        m_cm = lvtest::cmControl(*m_core);
        QVERIFY(m_cm);
    }

    void init()
    {
        m_core->sim.reset();
        m_window = lvtest::startCmWindowContext(m_facility);
        FFI &global = m_window->globalFFI();
        global.ffiModel->updateEventListener(global.sessionId, QString());
        server().cmWindowHooks.close = [] {
        };
        server().cmWindowHooks.hide = [] {
        };
        server().cmWindowHooks.minimise = [] {
        };
        reactive::spawn(server().updateClientState(), "load");
        chat().isConnManager = true;
        QApplication::clipboard()->clear();
    }

    void cleanup()
    {
        m_host.reset();
        QVERIFY(m_core->sim.settle());
        m_window.reset();
    }

    // The peer's text is copied as it was written (markup stays text); a date separator is never
    // part of a copy; the selection survives the peer's next message.
    void selectAndCopyMessages_data()
    {
        QTest::addColumn<CopyWay>("way");
        QTest::addColumn<QString>("copied");
        const QString first = QStringLiteral("<b>hello</b> & welcome");
        const QString second = QStringLiteral("line one\nline two");
        const QString mine = QStringLiteral("thanks");
        QTest::newRow("click, Ctrl+C") << CopyWay::ctrlC << second;
        QTest::newRow("context menu Copy") << CopyWay::menuCopy << second;
        QTest::newRow("Ctrl+A, Ctrl+C")
            << CopyWay::selectAllKeys
            << first + QLatin1Char('\n') + second + QLatin1Char('\n') + mine;
        QTest::newRow("context menu Select All, then Copy")
            << CopyWay::menuSelectAll
            << first + QLatin1Char('\n') + second + QLatin1Char('\n') + mine;
    }
    void selectAndCopyMessages()
    {
        QFETCH(CopyWay, way);
        QFETCH(QString, copied);
        ChatPage *page = makePage(ChatPageType::desktopCM);
        QVERIFY(page);
        addClient(3, "703");
        QTRY_COMPARE(server().clients().size(), 1);
        cm("{'op': 'chat', 'id': 3, 'text': '<b>hello</b> & welcome'}");
        cm("{'op': 'chat', 'id': 3, 'text': 'line one\\nline two'}");
        QTRY_COMPARE(page->view()->model()->rowCount(), 3); // the day, then two messages
        chat().send(QStringLiteral("thanks"));
        QCOMPARE(page->view()->model()->rowCount(), 4);

        QListView *view = page->view();
        const QModelIndex secondMessage = view->model()->index(2, 0);
        const QPoint onSecond = view->visualRect(secondMessage).center();
        switch (way) {
        case CopyWay::ctrlC:
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, onSecond);
            QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
            break;
        case CopyWay::menuCopy: {
            // The menu's press selects the message under it.
            QMenu *menu = openMessageMenu(*page, onSecond);
            QVERIFY(menu);
            chooseFromMenu(*menu, "Copy");
            break;
        }
        case CopyWay::selectAllKeys:
            view->setFocus();
            QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
            break;
        case CopyWay::menuSelectAll: {
            QMenu *menu = openMessageMenu(*page, onSecond);
            QVERIFY(menu);
            chooseFromMenu(*menu, "Select All");
            QTRY_VERIFY(!view->findChild<QMenu *>(QStringLiteral("ChatMessageMenu")));
            menu = openMessageMenu(*page, onSecond);
            QVERIFY(menu);
            chooseFromMenu(*menu, "Copy");
            break;
        }
        }
        QCOMPARE(QApplication::clipboard()->text(), copied);
        QVERIFY(!QApplication::clipboard()->mimeData()->hasHtml());

        // The peer writes again: what the user selected stays selected.
        QVERIFY(view->selectionModel()->isSelected(secondMessage));
        cm("{'op': 'chat', 'id': 3, 'text': 'one more'}");
        QTRY_COMPARE(view->model()->rowCount(), 5);
        QVERIFY(view->selectionModel()->isSelected(secondMessage));
        QCOMPARE(page->selectedText(), copied);
    }

    // The chat asks for its input's focus a moment after it opens or sends (the model's
    // focusInput): the input takes it unless another widget took the focus in that moment, as a
    // toolbar menu opened by a click right after Return does; that menu keeps the keyboard. A
    // menu that had the focus at the ask and closed meanwhile (the one "Text chat" was chosen
    // from) handed it on to whatever came next, and the input takes it from there.
    void inputFocusLeavesAWidgetThatTookIt_data()
    {
        QTest::addColumn<QString>("focusedAtAsk");
        QTest::addColumn<bool>("menuTakesFocus");
        QTest::addColumn<bool>("menuCloses");
        QTest::addColumn<QString>("focusedAfter");
        QTest::newRow("opened, nothing else: the input") << "other" << false << false << "input";
        QTest::newRow("sent, a menu in the moment: the menu") << "input" << true << false << "menu";
        QTest::newRow("opened, a menu in the moment: the menu")
            << "other" << true << false << "menu";
        QTest::newRow("opened from a menu that closed: the input")
            << "menu" << false << true << "input";
    }
    void inputFocusLeavesAWidgetThatTookIt()
    {
        QFETCH(QString, focusedAtAsk);
        QFETCH(bool, menuTakesFocus);
        QFETCH(bool, menuCloses);
        QFETCH(QString, focusedAfter);
        ChatPage *page = makePage(std::nullopt);
        QVERIFY(page);
        const auto [other, menu] = twoFieldsBeside();
        QVERIFY(other);
        QWidget *const widgets[] = {page->input(), other, menu};
        const auto named = [&](const QString &name) {
            return name == QLatin1String("input")   ? widgets[0]
                   : name == QLatin1String("other") ? widgets[1]
                                                    : widgets[2];
        };
        named(focusedAtAsk)->setFocus();
        QTRY_VERIFY(named(focusedAtAsk)->hasFocus());
        QVERIFY(chat().viewHooks.focusInput);
        chat().viewHooks.focusInput();
        QVERIFY(page->inputFocusPending());
        if (menuTakesFocus)
            menu->setFocus();
        if (menuCloses) {
            // The window hands the keys to its next widget, outside the chat.
            menu->hide();
            other->setFocus();
        }
        QTRY_VERIFY(!page->inputFocusPending());
        QVERIFY(named(focusedAfter)->hasFocus());
    }

    // The connection manager's side page shows only once its window has grown, which the
    // window system may answer late: a request for the keys whose moment comes before the page
    // shows holds until it does; the input then takes them, unless the user put them elsewhere
    // meanwhile.
    void inputFocusWaitsForThePageToShow_data()
    {
        QTest::addColumn<bool>("userMovedTheKeys");
        QTest::newRow("nothing else happened: the input") << false;
        QTest::newRow("the user clicked another field: that field") << true;
    }
    void inputFocusWaitsForThePageToShow()
    {
        QFETCH(bool, userMovedTheKeys);
        ChatPage *page = makePage(std::nullopt);
        QVERIFY(page);
        const auto [other, another] = twoFieldsBeside();
        QVERIFY(other);
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        page->hide();
        chat().viewHooks.focusInput();
        QTRY_VERIFY(!page->inputFocusPending());
        QVERIFY(other->hasFocus());
        if (userMovedTheKeys)
            another->setFocus();
        page->show();
        if (userMovedTheKeys) {
            QVERIFY(lvtest::processPostedEvents());
            QVERIFY(another->hasFocus());
        } else {
            QTRY_VERIFY(page->input()->hasFocus());
        }
    }

    // One line at first, one more per line of text up to five; beyond that the input keeps its
    // height and scrolls. Every line up to the fifth shows without scrolling.
    void inputGrowsFromOneToFiveLines_data()
    {
        QTest::addColumn<QStringList>("lines"); // typed with Shift+Return between them
        QTest::addColumn<int>("shown");
        QTest::addColumn<bool>("scrolls");
        QStringList typed;
        for (int n = 1; n <= 7; ++n) {
            typed << QStringLiteral("line %1").arg(n);
            QTest::addRow("%d typed", n)
                << typed << std::min(n, ChatPage::kInputMaxLines) << (n > 5);
        }
        // A long text wraps at the input's width: its wrapped lines count too.
        QTest::newRow("one long text") << QStringList{QStringLiteral("word ").repeated(80)}
                                       << ChatPage::kInputMaxLines << true;
    }
    void inputGrowsFromOneToFiveLines()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, shown);
        QFETCH(bool, scrolls);
        ChatPage *page = makePage(std::nullopt);
        QVERIFY(page);
        chat().changeCurrentKey(MessageKey{QStringLiteral("703"), ChatModel::kClientModeID});
        QPlainTextEdit *input = page->input();
        const int lineSpacing = int(std::ceil(QFontMetricsF(input->font()).lineSpacing()));
        QTRY_VERIFY(input->height() > lineSpacing);
        const int oneLine = input->height();
        QVERIFY2(oneLine < 2 * lineSpacing + 2 * 10 + 2 * 4 + 2,
                 qPrintable(QStringLiteral("empty input %1 high").arg(oneLine)));

        input->setFocus();
        for (int i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
            QTest::keyClicks(input, lines[i]);
        }
        QCOMPARE(sentChats(), 0);
        QTRY_COMPARE(input->height(), oneLine + (shown - 1) * lineSpacing);
        QTRY_COMPARE(input->verticalScrollBar()->maximum() > 0, scrolls);

        // Sent, the input is one line again.
        QTest::keyClick(input, Qt::Key_Return);
        QTRY_COMPARE(input->height(), oneLine);
        QCOMPARE(sentChats(), 1);
    }

    // desktopCM: read-only only while the current client is marked disconnected. mobileMain:
    // writable only for a client's conversation that exists. Without a type: always writable.
    // Messages can be selected and copied whether or not the input is read-only.
    void readOnlyInput_data()
    {
        QTest::addColumn<int>("type"); // -1: none
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("readOnly");
        const QStringList situations{
            QStringLiteral("connected"),      QStringLiteral("disconnected"),
            QStringLiteral("reconnected"),    QStringLiteral("client mode"),
            QStringLiteral("no such client"), QStringLiteral("no conversation")};
        const QList<std::pair<int, QList<bool>>> expected{
            {-1, {false, false, false, false, false, false}},
            {int(ChatPageType::desktopCM), {false, true, false, false, false, false}},
            {int(ChatPageType::mobileMain), {false, false, false, true, true, true}},
        };
        const QStringList names{QStringLiteral("no type"), QStringLiteral("mobileMain"),
                                QStringLiteral("desktopCM")};
        for (const auto &[type, readOnly] : expected) {
            const QString typeName = type < 0 ? names[0] : names[type + 1];
            for (int i = 0; i < situations.size(); ++i) {
                QTest::addRow("%s, %s", qPrintable(typeName), qPrintable(situations[i]))
                    << type << situations[i] << readOnly[i];
            }
        }
    }
    void readOnlyInput()
    {
        QFETCH(int, type);
        QFETCH(QString, situation);
        QFETCH(bool, readOnly);
        addClient(3, "703");
        QTRY_COMPARE(server().clients().size(), 1);
        ChatPage *page = makePage(pageType(type));
        QVERIFY(page);
        if (situation == QLatin1String("no conversation")) {
            // The key of client 3 became current without a conversation being made for it.
            chat().updateConnIdOfKey(MessageKey{QStringLiteral("703"), 3});
            QVERIFY(!chat().currentUser());
        } else if (situation == QLatin1String("client mode")) {
            chat().changeCurrentKey(MessageKey{QStringLiteral("703"), ChatModel::kClientModeID});
        } else if (situation == QLatin1String("no such client")) {
            chat().changeCurrentKey(MessageKey{QStringLiteral("799"), 42});
        } else {
            chat().changeCurrentKey(MessageKey{QStringLiteral("703"), 3});
            cm("{'op': 'chat', 'id': 3, 'text': 'hello'}");
            QTRY_COMPARE(page->view()->model()->rowCount(), 2);
            QVERIFY(!page->isReadOnly());
            if (situation != QLatin1String("connected")) {
                cm("{'op': 'remove', 'id': 3, 'close': false}");
                QTRY_VERIFY(server().clientById(3) && server().clientById(3)->disconnected);
            }
            if (situation == QLatin1String("reconnected")) {
                addClient(9, "703");
                QTRY_COMPARE(chat().currentKey().connId, 9);
            }
        }
        QTRY_COMPARE(page->isReadOnly(), readOnly);
        QCOMPARE(page->input()->isReadOnly(), readOnly);

        // The user types and presses Return: a read-only input takes nothing and sends nothing.
        page->input()->setFocus();
        QTest::keyClicks(page->input(), QStringLiteral("hi"));
        QCOMPARE(page->input()->toPlainText().isEmpty(), readOnly);
        QTest::keyClick(page->input(), Qt::Key_Return);
        QVERIFY(m_core->sim.settle());
        QCOMPARE(sentChats(), readOnly ? 0 : 1);

        // What is shown can still be copied.
        if (situation == QLatin1String("connected") || situation == QLatin1String("disconnected") ||
            situation == QLatin1String("reconnected")) {
            page->view()->selectAll();
            page->copySelection();
            QVERIFY(QApplication::clipboard()->text().contains(QStringLiteral("hello")));
        }
    }
};

LV_TEST_MAIN(TestChatPage)
#include "tst_chat_page.moc"
