// The connection card of the home page and the status line, against the real core: typing and
// grouping an ID, connecting from the field, the button, the recent peers and the connect entry,
// and the service state the line shows.

#include "app/start_modes.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/home/connection_page.h"
#include "desktop/home/online_status_widget.h"
#include "desktop/menus/popup_menu_route.h"
#include "models/common/formatter/id_text_editing_controller.h"
#include "models/peers/peer_model.h"
#include "models/session/state_model.h"
#include "models/windows/connect.h"
#include "platform/multi_window.h"
#include "reactive/registry.h"
#include "support/coro_test.h"
#include "support/main_window_fixture.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"
#include "ui/caller_focus.h"
#include "ui/theme.h"

#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <map>

using namespace lv;
using lvtest::run;

// One fixture serves the whole run and is opened and closed around each test or data row.
// Connecting does not bring up a real session window: the facility's factory, set in init, records
// the arguments of each window asked for. Tests type, click or feed events on a page from
// makePage, then compare the recorded windows, the calls the core logged and the page's own texts.
class TestConnectionPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<lvtest::MainWindowFixture> m_fx;
    // Keeps the contexts of the session windows made by the factory, by window id. cleanup empties
    // it before the fixture closes, because each context refers to the fixture's facility.
    std::map<int, std::unique_ptr<WindowContext>> m_sessions;
    // The arguments of each window asked for, in order. An empty list after the core has settled
    // is how the tests show that nothing was connected.
    QList<QJsonObject> m_created;

    Peers &recent() { return *m_fx->main().registry().find<Peers>(QStringLiteral("recent peer")); }

    void script(const char *op, const char *json)
    {
        m_fx->sim().script(op, lvtest::q(json).constData());
    }

    // The page becomes a child of the fixture's window, which owns it, and is returned once its
    // first frame has asked for the recent peers. On a timeout qFail marks the test as failed but
    // does not leave it. QVERIFY cannot be used here, since it expands to a return without a
    // value. Answers from the core may still be on their way, so tests that set the field
    // themselves settle first.
    ConnectionPage *makePage()
    {
        auto *page = new ConnectionPage(m_fx->main(), recent(), m_fx->window());
        m_fx->window()->show();
        page->show();
        // The panel's first frame asks the core for the last peer and the recent list.
        if (!QTest::qWaitFor(
                [this] { return !m_fx->sim().allCalls("main_load_recent_peers").isEmpty(); }))
            QTest::qFail("the panel never asked for the recent peers", __FILE__, __LINE__);
        return page;
    }

    // Feeds the list in as an event from the core, so the recent model and the cards change the
    // way they would in use. The peers are JSON text within the event, not a nested array. run()
    // returns when the event is handled, so callers can look at the cards at once.
    void loadRecent(const char *peersJson)
    {
        QJsonObject event{{QStringLiteral("name"), QStringLiteral("load_recent_peers")},
                          {QStringLiteral("peers"), QString::fromUtf8(lvtest::q(peersJson))}};
        run(m_fx->main().platformFFI().tryHandle(event));
    }

private slots:
    void initTestCase() { m_fx = std::make_unique<lvtest::MainWindowFixture>(); }

    void init()
    {
        m_created.clear();
        m_fx->sim().reset();
        m_fx->open();
        // Replaces the opening of a real window: the arguments are parsed and kept, and a bare
        // context stands for the new window.
        m_fx->facility().setFactory([this](int id, const QString &args) {
            m_created.append(QJsonDocument::fromJson(args.toUtf8()).object());
            m_sessions[id] = std::make_unique<WindowContext>(m_fx->facility(), id, QStringList());
            // This coroutine lambda has no captures and takes its parameters by value, so nothing
            // it uses can vanish while it is suspended. It answers false to whatever method it is
            // called with.
            m_fx->facility().setMethodHandler(
                id, [](QString, QJsonValue, int) -> QCoro::Task<QJsonValue> { co_return false; });
        });
    }

    void cleanup()
    {
        // The session windows' contexts go before the facility they were made in.
        m_sessions.clear();
        m_fx->close();
    }

    // Digits are grouped in threes from the right, so each edit can move the spaces: deleting the
    // last digit of "1 234 567" gives "123 456", not "1 234 56". A letter added to a grouped
    // number leaves the existing space in place, and a relay marker after the digits does not stop
    // them from being grouped.
    void typingGroupsTheId_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("backspaces");
        QTest::addColumn<QString>("shown");
        QTest::newRow("seven digits") << "1234567" << 0 << "1 234 567";
        QTest::newRow("seven digits, last deleted") << "1234567" << 1 << "123 456";
        QTest::newRow("letter in a grouped number") << "1234a" << 0 << "1 234a";
        QTest::newRow("pasted relay marker") << "123456789/r" << 0 << "123 456 789/r";
    }

    void typingGroupsTheId()
    {
        QFETCH(QString, typed);
        QFETCH(int, backspaces);
        QFETCH(QString, shown);
        ConnectionPage *page = makePage();
        // The last peer's ID the core answers is in the field before the test empties it.
        QVERIFY(m_fx->sim().settle());
        // Set through the controller, which the field follows. This comes after the settle above;
        // done earlier, the core's answer could fill the emptied field again.
        page->idController().setText(QString());
        QTest::keyClicks(page->idField(), typed);
        for (int i = 0; i < backspaces; ++i)
            QTest::keyClick(page->idField(), Qt::Key_Backspace);
        QCOMPARE(page->idField()->text(), shown);
        QCOMPARE(page->idController().text(), shown);
        // Regrouping must carry the cursor along. Typing 7 after "123 456" puts the cursor at 8,
        // but the text then becomes "1 234 567", nine characters long; a cursor left at 8 would
        // insert the next digit before the 7.
        QCOMPARE(page->idField()->cursorPosition(), int(shown.size()));
    }

    // A click into the field and the keys typed at once (a fast typist's come with the click, in
    // one turn of the event loop) all land in the field: the selection the focus makes for the
    // text already there does not swallow what was typed.
    void keysTypedRightAfterTheClickAreKept()
    {
        ConnectionPage *page = makePage();
        QVERIFY(m_fx->sim().settle());
        page->idController().setText(QString());
        QLineEdit *field = page->idField();
        // The field must gain the focus through the click, since it is that change of focus which
        // brings on the selection under test.
        field->clearFocus();
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClicks(field, QStringLiteral("700"));
        // Lets work queued by the click run between the two bursts of keys. If the field's text
        // were selected only now, the next key would replace the 700 and the result would be "100
        // 200".
        QCoreApplication::processEvents();
        QTest::keyClicks(field, QStringLiteral("100200"));
        QCOMPARE(field->text(), QStringLiteral("700 100 200"));
    }

    void connectOpensARemoteDesktopWithTheTrimmedId_data()
    {
        // Both ways must lead to the same request; the number only tells the test body which one
        // to use.
        QTest::addColumn<int>("how");
        QTest::newRow("button") << 0;
        QTest::newRow("enter in the field") << 1;
    }

    void connectOpensARemoteDesktopWithTheTrimmedId()
    {
        QFETCH(int, how);
        ConnectionPage *page = makePage();
        // The last peer's ID the core answers is in the field before the test empties it.
        QVERIFY(m_fx->sim().settle());
        page->idController().setText(QString());
        QTest::keyClicks(page->idField(), QStringLiteral("123456789"));
        if (how == 0)
            QTest::mouseClick(page->connectButton(), Qt::LeftButton);
        else
            QTest::keyClick(page->idField(), Qt::Key_Return);
        // Connecting goes through the core before the window is asked for, so the window is waited
        // for, up to five seconds.
        QTRY_COMPARE_WITH_TIMEOUT(m_created.size(), 1, 5000);
        // The field shows "123 456 789" by now, yet both the new window and the relay check get
        // the ID without the grouping spaces.
        QCOMPARE(m_created[0].value("id").toString(), QStringLiteral("123456789"));
        QCOMPARE(m_created[0].value("type").toInt(), 1);
        QCOMPARE(m_fx->sim().lastCall("main_handle_relay_id").at(0).toString(),
                 QStringLiteral("123456789"));
    }

    // Once the session is asked for, the field (or any other child of the panel) that held the
    // focus lets go of it; focus elsewhere stays where it is, and a panel gone by then asks
    // nothing of the focus.
    void connectTakesTheFocusFromThePanelsChildren_data()
    {
        // "kept" is whether the holder should still have the focus afterwards. Only a child of the
        // panel loses it: the panel itself and a sibling keep theirs.
        QTest::addColumn<QString>("holder");
        QTest::addColumn<bool>("panelGone");
        QTest::addColumn<bool>("kept");
        QTest::newRow("the id field") << "field" << false << false;
        QTest::newRow("the panel itself") << "panel" << false << true;
        QTest::newRow("a field beside the panel") << "beside" << false << true;
        QTest::newRow("beside a panel gone before the request") << "beside" << true << true;
    }
    void connectTakesTheFocusFromThePanelsChildren()
    {
        QFETCH(QString, holder);
        QFETCH(bool, panelGone);
        QFETCH(bool, kept);
        // A guarded pointer, because one row deletes the panel in the middle of the test.
        QPointer<ConnectionPage> page = makePage();
        QVERIFY(m_fx->sim().settle());
        auto *beside = new QLineEdit(m_fx->window());
        beside->show();
        // A widget has the focus only while its window is active, so without this wait the focus
        // checks could fail for reasons that have nothing to do with the panel.
        m_fx->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_fx->window()));
        QWidget *focused = beside;
        if (holder == QLatin1String("field"))
            focused = page->idField();
        else if (holder == QLatin1String("panel"))
            focused = page;
        focused->setFocusPolicy(Qt::StrongFocus);
        focused->setFocus();
        QTRY_VERIFY(focused->hasFocus());
        // The callback is made while the panel still exists and runs later, inside connect.
        // Deleting the panel in between proves that the callback copes with a panel that is gone.
        std::function<void()> whenRequested = releaseChildFocus(page);
        if (panelGone)
            delete page;
        // run() returns when the whole connect is done, so the window count and the focus can be
        // compared without waiting.
        run(lv::connect(m_fx->main(), whenRequested, QStringLiteral("123456789")));
        QCOMPARE(m_created.size(), 1);
        QCOMPARE(focused->hasFocus(), kept);
        // The line edit belongs to the fixture's window, not to the panel, so it is removed here
        // and not left to the window's end.
        delete beside;
    }

    // The panel's own connect: Enter in the field opens the session and the field lets go.
    void enterInTheFieldLeavesItWithoutFocus()
    {
        ConnectionPage *page = makePage();
        QVERIFY(m_fx->sim().settle());
        m_fx->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_fx->window()));
        page->idController().setText(QStringLiteral("123456789"));
        page->idField()->setFocus();
        QTRY_VERIFY(page->idField()->hasFocus());
        QTest::keyClick(page->idField(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(m_created.size(), 1, 5000);
        // Waited for separately: the window being recorded does not mean that the page has already
        // given up the focus.
        QTRY_VERIFY(!page->idField()->hasFocus());
    }

    void fileTransferFromThePanel()
    {
        ConnectionPage *page = makePage();
        page->idController().setId(QStringLiteral("555666777"));
        // The argument asks for a file transfer, which shows in the recorded type: 2 here, against
        // 1 for the plain connect above.
        page->onConnect(true);
        QTRY_COMPARE_WITH_TIMEOUT(m_created.size(), 1, 5000);
        QCOMPARE(m_created[0].value("type").toInt(), 2);
    }

    void emptyIdOpensNothing()
    {
        ConnectionPage *page = makePage();
        // The last peer's ID the core answers is in the field before the test empties it.
        QVERIFY(m_fx->sim().settle());
        page->idController().setText(QString());
        QTest::mouseClick(page->connectButton(), Qt::LeftButton);
        // Gives a wrongly sent request time to arrive; checked at once, the empty list would prove
        // nothing. The relay check must not be asked either, so the empty ID is stopped before any
        // of the connect calls looked at here.
        QVERIFY(m_fx->sim().settle());
        QVERIFY(m_created.isEmpty());
        QVERIFY(m_fx->sim().allCalls("main_handle_relay_id").isEmpty());
    }

    // The field refuses what links refuse: the ID stays in the field unsent (the core does not
    // even check it for a relay marker) and a line below the field says why, until the text
    // changes; an ID that may be connected to then is.
    void refusedIdIsNotSentAndThePageSaysWhy_data()
    {
        // "reason" is only a part of the message. The digits row goes past the limit of 512 named
        // there: 600 characters before any grouping.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("reason");
        QTest::newRow("parent path") << "../../etc/passwd"
                                     << "\"..\"";
        QTest::newRow("parent path with backslashes") << "a\\..\\b"
                                                      << "\"..\"";
        QTest::newRow("600 digits") << QString(600, QLatin1Char('4')) << "longer than 512";
    }
    void refusedIdIsNotSentAndThePageSaysWhy()
    {
        QFETCH(QString, typed);
        QFETCH(QString, reason);
        ConnectionPage *page = makePage();
        QVERIFY(m_fx->sim().settle());
        page->idController().setText(QString());
        QVERIFY(page->idError()->isHidden());
        QTest::keyClicks(page->idField(), typed);
        // Taken from the field and not from the typed text, because grouping may have put spaces
        // into it. The refusal must leave exactly this text standing.
        const QString shown = page->idField()->text();
        QTest::mouseClick(page->connectButton(), Qt::LeftButton);
        QVERIFY(m_fx->sim().settle());
        QVERIFY(m_created.isEmpty());
        QVERIFY(m_fx->sim().allCalls("main_handle_relay_id").isEmpty());
        QCOMPARE(page->idField()->text(), shown);
        QVERIFY(page->idError()->isVisible());
        QVERIFY2(page->idError()->text().contains(reason), qPrintable(page->idError()->text()));
        // With plain text no part of the message can be taken for markup and rendered as such.
        QCOMPARE(page->idError()->textFormat(), Qt::PlainText);
        // Enter says it again; an edit of the text takes it away.
        page->idError()->hide();
        QTest::keyClick(page->idField(), Qt::Key_Return);
        QVERIFY(page->idError()->isVisible());
        QTest::keyClick(page->idField(), Qt::Key_Backspace);
        QVERIFY(page->idError()->isHidden());
        QTest::keyClick(page->idField(), Qt::Key_Return);
        QVERIFY(page->idError()->isVisible());
        // A change made through the controller clears the message just as typing does, so a text
        // filled in by code does not stay under an old complaint.
        page->idController().setText(QStringLiteral("123456789"));
        QVERIFY(page->idError()->isHidden());
        // An earlier refusal leaves no lasting state: the same field now connects.
        QTest::keyClick(page->idField(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(m_created.size(), 1, 5000);
        QCOMPARE(m_created[0].value("id").toString(), QStringLiteral("123456789"));
        QVERIFY(page->idError()->isHidden());
    }

    // A copied ID often ends in a line break or sits in spaces: the field takes it pasted or
    // dropped without them, and connects to it. A control character inside the ID stays, and the
    // ID is refused as before.
    void pastedIdLosesTheWhitespaceAroundIt_data()
    {
        // An empty reason marks a row whose ID must connect. The three accepted texts end up as
        // the same ID and differ in what surrounds it and in how it arrives.
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("reason");
        QTest::newRow("line end, pasted") << "123456789\n"
                                          << false << "123 456 789"
                                          << "";
        QTest::newRow("spaces and CRLF, pasted") << "  123 456 789\r\n"
                                                 << false << "123 456 789"
                                                 << "";
        QTest::newRow("line end, dropped") << "123456789\n"
                                           << true << "123 456 789"
                                           << "";
        // The tab is not at either end, so it is not stripped. It also stays in the shown text,
        // which is left as pasted, and the ID is refused with the reason that names a control
        // character.
        QTest::newRow("tab inside, pasted") << "123\t456" << false << "123\t456"
                                            << "control character";
    }
    void pastedIdLosesTheWhitespaceAroundIt()
    {
        QFETCH(QString, pasted);
        QFETCH(bool, dropped);
        QFETCH(QString, shown);
        QFETCH(QString, reason);
        ConnectionPage *page = makePage();
        QVERIFY(m_fx->sim().settle());
        page->idController().setText(QString());
        QLineEdit *field = page->idField();
        if (dropped) {
            // The events only point to the mime data. It can live on the stack because sendEvent
            // returns after the field has handled the event.
            QMimeData mime;
            mime.setText(pasted);
            // As a drag of text from elsewhere ends over the field: it enters, moves, drops.
            const QPoint at = field->rect().center();
            QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(field, &enter);
            QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(field, &move);
            QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(field, &drop);
        } else {
            // The paste goes through the real clipboard and the key shortcut, so it takes the path
            // a user's paste takes and not setText, which would skip the field's own paste
            // handling.
            QGuiApplication::clipboard()->setText(pasted);
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        }
        QCOMPARE(field->text(), shown);
        QCOMPARE(page->idController().text(), shown);
        // Enter is pressed for the accepted and the refused rows alike. The settle after it lets a
        // request show up, so the refused row can check that there was none.
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(m_fx->sim().settle());
        if (reason.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(m_created.size(), 1, 5000);
            QCOMPARE(m_created[0].value("id").toString(), QStringLiteral("123456789"));
            QVERIFY(page->idError()->isHidden());
        } else {
            QVERIFY(m_created.isEmpty());
            QVERIFY2(page->idError()->text().contains(reason), qPrintable(page->idError()->text()));
        }
    }

    void connectEntryWritesTheIdIntoTheField()
    {
        ConnectionPage *page = makePage();
        // Connects without using the panel. No callback is given, so nothing is done about the
        // focus. The ID still reaches the field, grouped, because the entry writes into the
        // controller that the open panel has registered.
        run(lv::connect(m_fx->main(), nullptr, QStringLiteral("987654321")));
        QCOMPARE(page->idField()->text(), QStringLiteral("987 654 321"));
        delete page;
        // A gone panel leaves nothing behind for the connect entry to write into.
        QVERIFY(!m_fx->main().registry().isRegistered<IDTextEditingController>());
        // The panel's controller is looked up under two types, and both entries must go with the
        // panel. One left behind would still be found by a later connect.
        QVERIFY(!m_fx->main().registry().isRegistered<TextEditingController>());
    }

    void lastRemoteIdFillsAnEmptyField()
    {
        // Scripted before the page is made, because the page asks for the last ID on its own soon
        // after it opens.
        script("main_get_last_remote_id", "{'value': '111222333'}");
        ConnectionPage *page = makePage();
        QTRY_COMPARE(page->idField()->text(), QStringLiteral("111 222 333"));
    }

    void textAlreadyThereIsKept()
    {
        script("main_get_last_remote_id", "{'value': '111222333'}");
        // Another panel's text is already in the field's controller when this one opens.
        ConnectionPage *page = new ConnectionPage(m_fx->main(), recent(), m_fx->window());
        // makePage is not used, as it returns only after the first frame. No event has been
        // handled since the constructor, so the text is in place before the page decides whether
        // to ask for the last ID.
        page->idController().setText(QStringLiteral("42"));
        QTRY_COMPARE(m_fx->sim().allCalls("main_load_recent_peers").size(), 1);
        // The page does not fetch the last ID and then drop it: with text already present it does
        // not ask. The recent peers have been requested by now, so that decision has been made.
        QVERIFY(m_fx->sim().allCalls("main_get_last_remote_id").isEmpty());
        QCOMPARE(page->idField()->text(), QStringLiteral("42"));
    }

    // The title is the alias if there is one, else the grouped ID, else a dash. The subtitle joins
    // user and host with "@", or shows the one that is known. An empty subtitle in the table
    // stands for a card with no subtitle label as well.
    void recentPeers_data()
    {
        QTest::addColumn<QString>("peers");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("subtitles");
        QTest::newRow("alias, grouped id, dash")
            << "[{'id': '1', 'alias': 'Office'}, {'id': '123456789'}, {'id': ''}]"
            << QStringList{"Office", "123 456 789", "\u2014"} << QStringList{"", "", ""};
        QTest::newRow("user and host")
            << "[{'id': '1', 'username': 'ann', 'hostname': 'pc'}, {'id': '2', 'username': 'bob'},"
               " {'id': '3', 'hostname': 'srv'}]"
            << QStringList{"1", "2", "3"} << QStringList{"ann@pc", "bob", "srv"};
        // The cards stop at the first six of the list, in its order; peers 7 to 9 get none.
        QTest::newRow("nine peers show six")
            << "[{'id':'1'},{'id':'2'},{'id':'3'},{'id':'4'},{'id':'5'},{'id':'6'},{'id':'7'},"
               "{'id':'8'},{'id':'9'}]"
            << QStringList{"1", "2", "3", "4", "5", "6"} << QStringList{"", "", "", "", "", ""};
    }

    void recentPeers()
    {
        QFETCH(QString, peers);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, subtitles);
        ConnectionPage *page = makePage();
        // Before any peers are known the page shows a hint in place of the cards. As soon as the
        // list has entries the accessor returns null, so the hint must not be kept in a variable
        // across a load.
        QVERIFY(page->recentHint());
        QVERIFY(page->recentHint()->isVisible());
        loadRecent(peers.toUtf8().constData());
        QVERIFY(!page->recentHint());
        const QList<QWidget *> cards = page->recentPeerCards();
        QCOMPARE(cards.size(), titles.size());
        for (int i = 0; i < cards.size(); ++i) {
            auto *title = cards[i]->findChild<QLabel *>(QStringLiteral("title"));
            auto *subtitle = cards[i]->findChild<QLabel *>(QStringLiteral("subtitle"));
            // Aliases and IDs are data, so they are shown literally; a name containing tags must
            // not be rendered as rich text.
            QCOMPARE(title->textFormat(), Qt::PlainText);
            QCOMPARE(title->property("fullText").toString(), titles[i]);
            // A missing subtitle label reads as an empty string, which lets the table describe
            // cards with and without one in the same way.
            QCOMPARE(subtitle ? subtitle->property("fullText").toString() : QString(),
                     subtitles[i]);
        }
    }

    void recentPeerRowsKeepTheirLinesApart()
    {
        // The core answers the panel's first frame with its own list: that comes first.
        QSignalSpy coreList(&recent(), &Peers::changed);
        ConnectionPage *page = makePage();
        // The spy was set up before the page, so the core's list counts whether it came while
        // makePage waited or comes now. Without this wait it could arrive later and replace the
        // cards made below.
        QVERIFY(coreList.count() > 0 || coreList.wait(10000));
        page->resize(260, 600);
        // Rows made while the panel is hidden get their width only when it shows.
        page->hide();
        const QString longName(80, QLatin1Char('W'));
        // Both places marked %1 get the long name, so the title and the subtitle of the first card
        // are too wide for the page. The third peer has only an alias, for a card with a single
        // line.
        loadRecent(QStringLiteral("[{'id': '1', 'alias': '%1', 'username': '%1', 'hostname': "
                                  "'h'}, {'id': '123456789', 'username': 'ann', 'hostname': "
                                  "'pc'}, {'id': '2', 'alias': 'Office'}]")
                       .arg(longName)
                       .toUtf8()
                       .constData());
        const QList<QWidget *> cards = page->recentPeerCards();
        QCOMPARE(cards.size(), 3);
        page->show();
        QTRY_VERIFY(cards.last()->isVisible());
        // Showing the page must reuse the cards it made while hidden. The loop below relies on it,
        // as it goes on using the same pointers.
        QCOMPARE(page->recentPeerCards(), cards);
        // Carries out pending layout requests now, so the positions measured below are final.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Starts at -1 so that a first row at y 0 passes. QRect::bottom() is the last row inside,
        // so a card covering 0 to 39 has bottom 39 and a neighbour starting at 40 counts as below
        // it, not as overlapping.
        int previousBottom = -1;
        for (QWidget *card : cards) {
            const QRect cardRect(card->mapTo(page, QPoint(0, 0)), card->size());
            QVERIFY2(cardRect.top() > previousBottom, "a row runs into the one above");
            QVERIFY(cardRect.right() < page->width());
            previousBottom = cardRect.bottom();
            // Reset for each card, because the labels' positions are relative to the card and not
            // to the page.
            int lineBottom = -1;
            for (const char *name : {"title", "subtitle"}) {
                auto *line = card->findChild<QLabel *>(QLatin1String(name));
                if (!line)
                    continue;
                // Each line is one full line of its font high, under the one before it.
                QVERIFY(line->height() >= line->fontMetrics().height());
                QVERIFY(line->geometry().top() > lineBottom);
                lineBottom = line->geometry().bottom();
                // A long name is cut to the row, not the row widened to the name.
                QVERIFY(line->width() < page->width());
            }
        }
        auto *longTitle = cards[0]->findChild<QLabel *>(QStringLiteral("title"));
        // The label still holds the whole name although it is too narrow for it, so the shortening
        // happens in the drawing and loses nothing of the text.
        QCOMPARE(longTitle->text(), longName);
        QVERIFY(longTitle->fontMetrics().horizontalAdvance(longName) > longTitle->width());
    }

    void recentCardTextFollowsTheTheme_data()
    {
        QTest::addColumn<QString>("peers");
        QTest::addColumn<QString>("line");
        // Decides when dark comes in: before the peers are loaded, so the label is created in it,
        // or afterwards, so an existing label has to follow the change.
        QTest::addColumn<bool>("switchAfter");
        QTest::newRow("title made in the dark theme") << "[{'id': '5'}]"
                                                      << "title" << false;
        QTest::newRow("title made light, switched dark") << "[{'id': '5'}]"
                                                         << "title" << true;
        QTest::newRow("subtitle made in the dark theme") << "[{'id': '5', 'username': 'ann'}]"
                                                         << "subtitle" << false;
        QTest::newRow("hint made in the dark theme") << "[]"
                                                     << "hint" << false;
        QTest::newRow("hint made light, switched dark") << "[]"
                                                        << "hint" << true;
    }

    void recentCardTextFollowsTheTheme()
    {
        QFETCH(QString, peers);
        QFETCH(QString, line);
        QFETCH(bool, switchAfter);
        ThemeController &theme = ThemeController::of(m_fx->main());
        // Each row starts from light, so the later switch to dark is a real change whatever theme
        // was in force before.
        theme.changeDarkMode(ThemeMode::light);
        QSignalSpy coreList(&recent(), &Peers::changed);
        ConnectionPage *page = makePage();
        QVERIFY(coreList.count() > 0 || coreList.wait(10000));
        page->resize(300, 600);
        // One of the two switches runs, on either side of the load. Both kinds of row therefore
        // end in the dark theme and can share the pixel check below.
        if (!switchAfter)
            theme.changeDarkMode(ThemeMode::dark);
        loadRecent(peers.toUtf8().constData());
        if (switchAfter)
            theme.changeDarkMode(ThemeMode::dark);
        QWidget *label = line == QLatin1String("hint")
                             ? page->recentHint()
                             : page->recentPeerCards().value(0)->findChild<QWidget *>(line);
        QVERIFY(label);
        QTRY_VERIFY(label->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // As drawn on the card: the text must stand out from the card's background.
        const QImage image =
            page->grab().toImage().copy(QRect(label->mapTo(page, QPoint(0, 0)), label->size()));
        // Counts how often each colour occurs in the label's area. Text covers less than its
        // surroundings, so the commonest colour is taken as the background.
        std::map<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                ++counts[image.pixel(x, y)];
        }
        const auto background =
            std::max_element(counts.begin(), counts.end(), [](const auto &a, const auto &b) {
                return a.second < b.second;
            })->first;
        // Lightness runs from 0 to 255. A background in the upper half would mean that the card
        // itself had not turned dark, and the comparison with the text would say nothing.
        QVERIFY(QColor(background).lightness() < 128);
        // Only lighter pixels count. On a background of 30, text at 220 gives 190 and passes; text
        // left dark at 20 gives -10, so the result stays 0 and the check fails.
        int contrast = 0;
        for (const auto &[pixel, count] : counts)
            contrast =
                std::max(contrast, QColor(pixel).lightness() - QColor(background).lightness());
        QVERIFY2(contrast > 100,
                 qPrintable(QStringLiteral("text at most %1 lighter than the card").arg(contrast)));
    }

    void recentPeerCardConnectsAndShowsOnlineState()
    {
        ConnectionPage *page = makePage();
        loadRecent("[{'id': '222333444'}, {'id': '5'}]");
        // The event names only peer 5 as online and lists none as offline. The first card must
        // still read as offline, since a peer nobody reported is not shown as online.
        run(m_fx->main().platformFFI().tryHandle(
            {{"name", "callback_query_onlines"}, {"onlines", "5"}, {"offlines", ""}}));
        const QList<QWidget *> cards = page->recentPeerCards();
        QCOMPARE(cards[0]->findChild<QLabel *>("onlineDot")->property("online").toBool(), false);
        QCOMPARE(cards[1]->findChild<QLabel *>("onlineDot")->property("online").toBool(), true);

        QTest::mouseClick(page->recentPeerCards()[0], Qt::LeftButton);
        // The ID is in the field as soon as the click returns, while the window is asked for later
        // and has to be waited for.
        QCOMPARE(page->idField()->text(), QStringLiteral("222 333 444"));
        QTRY_COMPARE_WITH_TIMEOUT(m_created.size(), 1, 5000);
        QCOMPARE(m_created[0].value("id").toString(), QStringLiteral("222333444"));
    }

    // The link and the cards act on a left click, pressed and released on them; any other
    // button, a press released off them or a release of a press made elsewhere does nothing.
    void clicksOnTheCardsAndTheLink_data()
    {
        QTest::addColumn<bool>("onLink");
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<bool>("acts");
        // Builds the same five gestures for the card and for the link, ten rows in all. Only the
        // left click acts, and what it does differs: the card connects, the link opens a menu.
        for (const bool link : {false, true}) {
            const char *what = link ? "link" : "card";
            QTest::addRow("%s: left click", what) << link << "left" << true;
            QTest::addRow("%s: right click", what) << link << "right" << false;
            QTest::addRow("%s: middle click", what) << link << "middle" << false;
            QTest::addRow("%s: left press released off it", what) << link << "out" << false;
            QTest::addRow("%s: released after a press elsewhere", what)
                << link << "elsewhere" << false;
        }
    }
    void clicksOnTheCardsAndTheLink()
    {
        QFETCH(bool, onLink);
        QFETCH(QString, gesture);
        QFETCH(bool, acts);
        ConnectionPage *page = makePage();
        // The core's own answers (its empty recent list, the last peer) come first.
        QVERIFY(m_fx->sim().settle());
        loadRecent("[{'id': '222333444'}, {'id': '555666777'}]");
        QCOMPARE(int(page->recentPeerCards().size()), 2);
        page->idController().setText(QString());
        QWidget *target =
            onLink ? static_cast<QWidget *>(page->moreLink()) : page->recentPeerCards().at(0);
        // A widget other than the target, to take the press in the last gesture: the second card
        // when the link is tested, the link when the first card is.
        QWidget *elsewhere = onLink ? page->recentPeerCards().at(1) : page->moreLink();
        const QPoint inside = target->rect().center();
        if (gesture == "left") {
            QTest::mouseClick(target, Qt::LeftButton, {}, inside);
        } else if (gesture == "right") {
            QTest::mouseClick(target, Qt::RightButton, {}, inside);
        } else if (gesture == "middle") {
            QTest::mouseClick(target, Qt::MiddleButton, {}, inside);
        } else if (gesture == "out") {
            // The release is delivered to the target but at x -20, left of its edge at 0. The
            // target therefore has to check the position and not act on just any release that
            // follows its own press.
            QTest::mousePress(target, Qt::LeftButton, {}, inside);
            QTest::mouseMove(target, QPoint(-20, inside.y()));
            QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(-20, inside.y()));
        } else {
            // The target gets a release without having seen a press, so it must remember whether
            // the press was its own.
            QTest::mousePress(elsewhere, Qt::LeftButton, {}, elsewhere->rect().center());
            QTest::mouseRelease(target, Qt::LeftButton, {}, inside);
        }
        QVERIFY(m_fx->sim().settle());
        const bool menuShown = m_fx->window()->findChild<PopupMenuRoute *>() != nullptr;
        // The menu may appear in just one case, a proper click on the link. The comparison also
        // catches a card that opens a menu and a link that reacts to the wrong gesture.
        QCOMPARE(menuShown, onLink && acts);
        if (onLink && acts) {
            // The menu is closed again so that it is not still open when cleanup closes the
            // window.
            m_fx->window()->findChild<PopupMenuRoute *>()->pop();
        } else if (acts) {
            QTRY_COMPARE_WITH_TIMEOUT(m_created.size(), 1, 5000);
            QCOMPARE(m_created[0].value("id").toString(), QStringLiteral("222333444"));
        }
        // Applies to each row but the left click on a card. That includes the link's own click,
        // which opens its menu without connecting and leaves the field empty.
        if (!acts || onLink) {
            QVERIFY(m_created.isEmpty());
            QVERIFY(m_fx->sim().allCalls("main_handle_relay_id").isEmpty());
            QCOMPARE(page->idField()->text(), QString());
        }
    }

    // Status 0 reads as connecting and 1 as ready; -1 and 2 both read as offline, so an unfamiliar
    // number is not taken for a working connection. A stopped service outranks the number: the
    // last row has status 1 and still shows offline.
    void statusLine_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("text");
        QTest::newRow("connecting") << "{\"status_num\": 0}" << false << "Подключение…"
                                    << "Соединение с сервером…";
        QTest::newRow("ready") << "{\"status_num\": 1, \"video_conn_count\": 3}" << false
                               << "Онлайн"
                               << "Сервер доступен";
        QTest::newRow("not ready") << "{\"status_num\": -1}" << false << "Офлайн"
                                   << "Нет связи с сервером";
        QTest::newRow("other number") << "{\"status_num\": 2}" << false << "Офлайн"
                                      << "Нет связи с сервером";
        QTest::newRow("stopped whatever the status") << "{\"status_num\": 1}" << true << "Офлайн"
                                                     << "Служба QuillMark остановлена";
    }

    void statusLine()
    {
        QFETCH(QString, status);
        QFETCH(bool, stopped);
        QFETCH(QString, chip);
        QFETCH(QString, text);
        auto flag = std::make_shared<reactive::Rx<bool>>(stopped);
        // Must be registered before the widget is made, because its constructor looks the flag up
        // and throws without it, as statusLineNeedsTheFlag shows.
        m_fx->main().registry().put(QStringLiteral("stop-service"), flag);
        // The core's answer carries the status as a string that itself contains JSON. Building it
        // with QJsonObject escapes the inner quotes.
        QJsonObject scripted{{QStringLiteral("value"), status}};
        m_fx->sim().script("main_get_connect_status",
                           QJsonDocument(scripted).toJson(QJsonDocument::Compact).constData());
        // Declared before the widget, which holds a callback that refers to it, so the counter
        // outlives the widget at the end of the test.
        int rebuilds = 0;
        OnlineStatusWidget line(m_fx->main(), [&rebuilds] { ++rebuilds; });
        QTRY_VERIFY(!m_fx->sim().allCalls("main_get_connect_status").isEmpty());
        QTRY_COMPARE(line.chip()->text(), chip);
        QCOMPARE(line.text()->text(), text);
        // The widget is never shown, so isVisible() would be false for any child. isVisibleTo()
        // tells whether the button would appear if the line were shown.
        QCOMPARE(line.startButton()->isVisibleTo(&line), stopped);
        QVERIFY(rebuilds >= 1);
        // The number of video connections is compared only in the row whose status carries it; it
        // goes to the shared state and not into the line's own texts.
        if (status.contains("video_conn_count"))
            QCOMPARE(m_fx->main().stateGlobal().videoConnectionCount.value(), 3);
    }

    void unreadableStatusKeepsTheState()
    {
        m_fx->main().registry().put(QStringLiteral("stop-service"),
                                    std::make_shared<reactive::Rx<bool>>(false));
        // Set to ready first, so an unreadable answer that reset the state to some default would
        // be noticed.
        m_fx->main().stateGlobal().svcStatus.set(SvcStatus::ready);
        script("main_get_connect_status", "{'value': 'not json'}");
        OnlineStatusWidget line(m_fx->main(), {});
        QTRY_VERIFY(!m_fx->sim().allCalls("main_get_connect_status").isEmpty());
        // Seeing the call logged only shows that the question was asked. The settle lets the
        // unreadable answer be dealt with before the state is compared.
        QVERIFY(m_fx->sim().settle());
        QCOMPARE(m_fx->main().stateGlobal().svcStatus.value(), SvcStatus::ready);
        QCOMPARE(line.chip()->text(), QStringLiteral("Онлайн"));
    }

    void startButtonStartsTheService()
    {
        // The option is really set in the core and not scripted, so the check at the end can see
        // the button change it. The flag registered next is a separate value and is what makes the
        // line see the service as stopped.
        lvtest::await(m_fx->core().bridge->mainSetOption(QStringLiteral("stop-service"),
                                                         QStringLiteral("Y")));
        m_fx->main().registry().put(QStringLiteral("stop-service"),
                                    std::make_shared<reactive::Rx<bool>>(true));
        OnlineStatusWidget line(m_fx->main(), {});
        QTest::mouseClick(line.startButton(), Qt::LeftButton);
        QTRY_VERIFY(!m_fx->sim().allCalls("main_set_option").isEmpty());
        // Reads the option back from the core until it is no longer "Y". The test accepts any
        // other value and does not depend on how the button clears it.
        QTRY_VERIFY(lvtest::await(m_fx->core().bridge->mainGetOption(
                        QStringLiteral("stop-service"))) != QLatin1String("Y"));
    }

    void statusLineNeedsTheFlag()
    {
        // No flag is put into the registry here, while the tests above put one under the same
        // name. The test therefore needs the fixture to open with a registry that keeps nothing
        // from them.
        QVERIFY_THROWS_EXCEPTION(reactive::RegistryLookupError,
                                 OnlineStatusWidget(m_fx->main(), {}));
    }
};

LV_TEST_MAIN(TestConnectionPage)
#include "tst_connection_page.moc"
