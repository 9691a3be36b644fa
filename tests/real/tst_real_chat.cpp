// The session's chat as a user meets it, with the real program on a virtual X server and real X
// events: the toolbar's chat menu asks the peer for a voice call (the peer takes it and the
// voice-call button joins the toolbar) and opens the chat window, where the user writes to the
// peer and reads the answer. When the user switches the theme to dark (elsewhere: the core tells
// the session window), the window follows; the chat, the toolbar expanded, with its control menu
// open and collapsed are captured dark (LV_SCREENSHOT_DIR). When the peer writes to the user who
// minimised the window, the window comes back with the chat open; when the user looks at another
// session's tab, the peer's tab counts the message until the user selects it. The user copies the
// peer's answer with the chat's context menu and pastes it back into the input.

#include "support/real_program.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

using namespace lvtest;

namespace {

constexpr int kChatStartWait = 90000;
constexpr int kChatWait = 30000;
constexpr quint32 kChatEscapeKeysym = 0xff1b;
constexpr quint32 kChatReturnKeysym = 0xff0d;
// The middle of a context menu's first entry, down from the menu's top.
constexpr int kChatMenuFirstEntry = 14;
constexpr quint32 kChatControlKeysym = 0xffe3;
constexpr quint32 kChatVKeysym = 0x76;
// A peer that answers the first chat message and takes a call.
const QString kChatPeer = QStringLiteral("700100620");
// A peer whose session joins the first one's window as a second tab.
const QString kChatSecondPeer = QStringLiteral("700100630");
// The show/hide bar below the row: 20 high, its chevron 22 right of its centre.
constexpr int kChatChevronFromBarCentre = 22;
constexpr int kChatShowHideBar = 20;
// The chat window: 250 x 350, its title bar 38 high with the close button 2 in from the right.
constexpr QSize kChatWindow(250, 350);
constexpr int kChatTitleBar = 38;
// The peer's chat bubbles are blue-grey.
const QColor kPeerBubble(0x60, 0x7d, 0x8b);
// A tab's count of unread chat messages is a red badge.
const QColor kChatUnreadBadge(0xf4, 0x43, 0x36);

// The lines of the input file of one kind.
QList<QJsonObject> linesOfKind(const QList<QJsonObject> &log, const char *kind)
{
    QList<QJsonObject> out;
    for (const QJsonObject &line : log)
        if (line.value(QLatin1String("kind")).toString() == QLatin1String(kind))
            out << line;
    return out;
}

// The presses, releases and moves with a button held that reached the peer.
int pressesOnThePeer(const QList<QJsonObject> &log)
{
    int count = 0;
    for (const QJsonObject &line : linesOfKind(log, "mouse")) {
        const QJsonObject msg = line.value(QLatin1String("msg")).toObject();
        const QString type = msg.value(QLatin1String("type")).toString();
        if (type == QLatin1String("down") || type == QLatin1String("up") ||
            (type.isEmpty() && !msg.value(QLatin1String("buttons")).toString().isEmpty()))
            ++count;
    }
    return count;
}

// The mouse messages that reached the peer, for a failure's message.
QString describeMouse(const QList<QJsonObject> &log)
{
    QStringList out;
    for (const QJsonObject &line : linesOfKind(log, "mouse"))
        out << QString::fromUtf8(QJsonDocument(line.value(QLatin1String("msg")).toObject())
                                     .toJson(QJsonDocument::Compact));
    return out.join(QLatin1Char('\n'));
}

} // namespace

class TestRealChat : public QObject
{
    Q_OBJECT

    VirtualX m_x;
    ProgramHome m_home;

    // The peer of a session writes to the user: the core tells the session.
    bool peerWrites(const QString &session, const QString &text) const
    {
        return m_home.control(
            QJsonObject{{QLatin1String("hook"), QLatin1String("session_event")},
                        {QLatin1String("session"), session},
                        {QLatin1String("event"),
                         QJsonObject{{QLatin1String("name"), QLatin1String("chat_client_mode")},
                                     {QLatin1String("text"), text}}}});
    }

private slots:
    void initTestCase()
    {
        const QString error = m_x.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(m_home.isValid());
        QVERIFY(m_home.setScenario(
            q("{'frames': {'quality_interval_ms': 0}, 'peers': {'" + kChatPeer.toUtf8() +
              "': {'platform': 'Linux', 'version': '1.3.0', 'displays': [{'width': 1024, "
              "'height': 576}], 'chat_replies': ['hello from the peer'], 'voice_call': "
              "'accept'}, '" +
              kChatSecondPeer.toUtf8() +
              "': {'platform': 'Linux', 'version': '1.3.0', 'displays': [{'width': 1024, "
              "'height': 576}]}}}")));
        // The user chose to close a window of several sessions without being asked.
        QVERIFY(m_home.setLocalOptions(
            {{QLatin1String("enable-confirm-closing-tabs"), QLatin1String("N")}}));
    }

    // The chat button is the accent button before the recording one, at the row's accent end.
    // "Text chat" opens the chat window under it; the user writes there and the peer's answer
    // shows. "Voice call" asks the peer, who takes it: the voice-call button joins the row. Then
    // the user switches the theme to dark: the session window follows, with the chat window,
    // the toolbar expanded, with its control menu open, and collapsed. Back in light, the peer
    // writes to the user who minimised the window, then while the user looks at a second
    // session's tab.
    void chatFromTheToolbarAndFromThePeer()
    {
        ProgramRun program(m_home, m_x.display(), QStringLiteral("program"));
        const QString error = program.start({QStringLiteral("--connect"), kChatPeer});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QRect frame;
        QRect buttons;
        // The chat button is placed from the recording button at the row's accent end.
        const QString shown =
            waitForSessionToolbar(m_x, program, kChatPeer, kChatStartWait, kChatWait,
                                  showsWholeToolbarRow, frame, buttons);
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
        // The pointer starts in the middle of the screen, over the remote picture, where the
        // toolbar collapses itself after a few seconds: a user reaching for the toolbar rests on
        // it first.
        m_x.movePointer(
            QPoint(frame.center().x(), buttons.bottom() + 1 + 6 + 1 + kChatShowHideBar / 2));
        const QRect view(frame.left(), frame.top() + kSessionTabBar, frame.width(),
                         frame.height() - kSessionTabBar);
        LV_VERIFY_CAPTURE(m_x, !areaOfColour(shot, view, kSimPictureColour).isEmpty(), kChatWait);

        // The chat menu ("Text chat", then "Voice call") opens below the chat button.
        QPoint chat;
        const auto openChatMenu = [&] {
            const int menuTop = buttons.bottom() + 1 + 6;
            const QRect menuArea(chat.x() - 10, menuTop + kSessionMenuTopSpace, 60,
                                 2 * kSessionMenuEntry);
            m_x.movePointer(chat);
            m_x.click(chat);
            return QTest::qWaitFor(
                [&] {
                    return pixelsOfColour(m_x.capture(), menuArea, kSimPictureColour, 6) <
                           menuArea.width() * menuArea.height() / 4;
                },
                kChatWait);
        };
        const auto menuEntry = [&](int index) {
            return QPoint(chat.x() + 40, buttons.bottom() + 1 + 6 + kSessionMenuTopSpace +
                                             index * kSessionMenuEntry + kSessionMenuEntry / 2);
        };

        // "Voice call": the peer takes it and the voice-call button joins the accent row
        // before the recording button.
        chat = QPoint(buttons.right() - 16 - kSessionRowButton, buttons.center().y());
        const int rowWidth = buttons.width();
        const bool chatMenuOpened = openChatMenu();
        m_x.saveShot(QStringLiteral("real_toolbar_chat_menu.png"));
        QVERIFY2(chatMenuOpened, qPrintable(QStringLiteral("accent row %1,%2 %3x%4")
                                                .arg(buttons.left())
                                                .arg(buttons.top())
                                                .arg(buttons.width())
                                                .arg(buttons.height())));
        m_x.movePointer(menuEntry(1));
        m_x.click(menuEntry(1));
        QTRY_VERIFY_WITH_TIMEOUT(!linesOfKind(m_home.inputLog(), "voice_call_request").isEmpty(),
                                 kChatWait);
        // Read once the row is whole: while the new button's place is laid out the row shows a
        // gap and its end cut off, as wide as the whole row (for as long as the program takes
        // on a loaded machine).
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QImage shot = m_x.capture();
                buttons = toolbarAccentButtons(shot, frame);
                return buttons.width() >= rowWidth + kSessionRowButton - 2 &&
                       toolbarRowIsWhole(shot, buttons);
            },
            kChatWait));
        m_x.saveShot(QStringLiteral("real_toolbar_voice_call.png"));

        // "Text chat".
        chat = QPoint(buttons.right() - 16 - 2 * kSessionRowButton, buttons.center().y());
        QVERIFY(openChatMenu());
        m_x.movePointer(menuEntry(0));
        m_x.click(menuEntry(0));

        // The chat window opens at the chat button's left, 12 below the toolbar's show/hide bar:
        // it covers none of the toolbar's buttons.
        const int barBottom = buttons.bottom() + 1 + 6 + 1 + kChatShowHideBar;
        const QRect chatWindow(QPoint(chat.x() - 16, barBottom + 12), kChatWindow);
        const QRect chatBody = chatWindow.adjusted(1, kChatTitleBar + 1, -1, -1);
        LV_VERIFY_CAPTURE(m_x,
                          pixelsOfColour(shot, chatBody, kSimPictureColour, 6) <
                              chatBody.width() * chatBody.height() / 20,
                          kChatWait);
        // The user writes in its input at the bottom and sends with Return.
        const QPoint input(chatWindow.left() + 90, chatWindow.bottom() - 40);
        m_x.movePointer(input);
        m_x.click(input);
        QVERIFY(m_x.typeText(QStringLiteral("hello peer")));
        QVERIFY(m_x.tapKey(kChatReturnKeysym));
        QTRY_VERIFY_WITH_TIMEOUT(!linesOfKind(m_home.inputLog(), "chat").isEmpty(), kChatWait);
        const QJsonObject sent = linesOfKind(m_home.inputLog(), "chat").last();
        QCOMPARE(sent.value(QLatin1String("text")).toString(), QStringLiteral("hello peer"));
        QCOMPARE(sent.value(QLatin1String("peer")).toString(), kChatPeer);
        // The peer's answer shows in a bubble of its own.
        LV_VERIFY_CAPTURE(m_x, pixelsOfColour(shot, chatBody, kPeerBubble, 6) > 200, kChatWait);
        // Nothing typed in the chat reached the peer's desktop.
        QVERIFY(linesOfKind(m_home.inputLog(), "vellum_key").isEmpty());
        m_x.saveShot(QStringLiteral("real_toolbar_chat.png"));

        // The user copies the peer's answer: a right click on its bubble selects it and opens
        // the context menu, whose first entry is "Copy". Pasted into the input and sent, the
        // answer goes back to the peer as it was written.
        const QRect answer = areaOfColour(m_x.capture(), chatBody, kPeerBubble, 6);
        QVERIFY(!answer.isEmpty());
        const QList<VirtualX::Window> windowsBefore = m_x.windows();
        m_x.movePointer(answer.center());
        m_x.click(answer.center(), 3);
        // The menu is the window that was not there before, its top left at the pointer.
        QRect menu;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const VirtualX::Window &shown : m_x.windows()) {
                    const bool known = std::any_of(
                        windowsBefore.cbegin(), windowsBefore.cend(),
                        [&](const VirtualX::Window &before) { return before.id == shown.id; });
                    if (!known && shown.geometry.contains(answer.center() + QPoint(4, 4)))
                        menu = shown.geometry;
                }
                return !menu.isEmpty();
            }(),
            kChatWait);
        m_x.saveShot(QStringLiteral("real_chat_copy_menu.png"));
        const QPoint copyEntry(menu.left() + menu.width() / 3, menu.top() + kChatMenuFirstEntry);
        m_x.movePointer(copyEntry);
        m_x.click(copyEntry);
        QTRY_COMPARE_WITH_TIMEOUT(int(m_x.windows().size()), int(windowsBefore.size()), kChatWait);
        const int chatsBefore = int(linesOfKind(m_home.inputLog(), "chat").size());
        m_x.movePointer(input);
        m_x.click(input);
        QVERIFY(m_x.tapChord({kChatControlKeysym, kChatVKeysym}));
        QVERIFY(m_x.tapKey(kChatReturnKeysym));
        QTRY_COMPARE_WITH_TIMEOUT(int(linesOfKind(m_home.inputLog(), "chat").size()),
                                  chatsBefore + 1, kChatWait);
        QCOMPARE(
            linesOfKind(m_home.inputLog(), "chat").last().value(QLatin1String("text")).toString(),
            QStringLiteral("hello from the peer"));

        // The chat's input has the focus: the first click on a toolbar button both takes the
        // focus from the chat and acts, opening the control menu below it.
        {
            const QRect below(buttons.left(), buttons.bottom() + 30, 200, 200);
            const int pictureBefore = pixelsOfColour(m_x.capture(), below, kSimPictureColour, 6);
            QVERIFY(pictureBefore > 0);
            const QPoint control(buttons.left() + 16, buttons.center().y());
            m_x.movePointer(control);
            m_x.click(control);
            LV_VERIFY_CAPTURE(m_x,
                              pixelsOfColour(shot, below, kSimPictureColour, 6) < pictureBefore / 4,
                              kChatWait);
            m_x.saveShot(QStringLiteral("real_chat_first_click_after_typing.png"));
            // The menu has the keyboard, also when the chat's input asked for it back after the
            // message was sent: Escape closes it.
            QVERIFY(m_x.tapKey(kChatEscapeKeysym));
            LV_VERIFY_CAPTURE(
                m_x, pixelsOfColour(shot, below, kSimPictureColour, 6) > pictureBefore * 3 / 4,
                kChatWait);
            // The chat stays open; a click in its input gives it the focus again.
            m_x.movePointer(input);
            m_x.click(input);
        }

        // While the chat has the keyboard, a click or a drag on the picture goes to the page's
        // blocking layer, which lets the page be used again, and to nothing else: the peer gets
        // none of it. The chat stays open. The place is on the peer's desktop (the peer takes no
        // press outside it), clear of the chat window.
        const QRect desktop = areaOfColour(m_x.capture(), view, kSimPictureColour, 6);
        QVERIFY(desktop.width() > 400 && desktop.height() > 300);
        const QPoint picture(desktop.left() + desktop.width() / 4,
                             desktop.bottom() - desktop.height() / 4);
        QVERIFY(!chatWindow.adjusted(-100, -60, 0, 0).contains(picture));
        // First the page is free and the pointer moves over the picture, as a user's does: the
        // peer follows it.
        m_x.movePointer(picture);
        m_x.click(picture);
        const qsizetype mouseBefore = linesOfKind(m_home.inputLog(), "mouse").size();
        m_x.movePointer(picture + QPoint(20, 10));
        QTRY_VERIFY_WITH_TIMEOUT(linesOfKind(m_home.inputLog(), "mouse").size() > mouseBefore,
                                 kChatWait);
        const int pressesBefore = pressesOnThePeer(m_home.inputLog());
        // Back in the chat's input, the user clicks on the picture; back again, drags over it.
        m_x.movePointer(input);
        m_x.click(input);
        m_x.movePointer(picture);
        m_x.click(picture);
        m_x.movePointer(input);
        m_x.click(input);
        m_x.drag(picture, picture + QPoint(80, -40));
        // Free, the page sends the next click to the peer; once that is there, anything of the
        // ones before would be too.
        m_x.movePointer(picture);
        m_x.click(picture);
        QVERIFY2(QTest::qWaitFor(
                     [&] { return pressesOnThePeer(m_home.inputLog()) >= pressesBefore + 2; },
                     kChatWait),
                 qPrintable(describeMouse(m_home.inputLog())));
        QCOMPARE(pressesOnThePeer(m_home.inputLog()), pressesBefore + 2);

        // The user switches the theme to dark; the session window follows (light before the
        // switch: read before it is asked, as the program may follow within one capture).
        QVERIFY(darkShare(m_x.capture(), chatWindow) < 0.3);
        QVERIFY(m_home.control(QJsonObject{{QLatin1String("hook"), QLatin1String("change_theme")},
                                           {QLatin1String("dark"), QLatin1String("dark")}}));
        const QRect tabBar(frame.left(), frame.top(), frame.width(), kSessionTabBar);
        LV_VERIFY_CAPTURE(m_x, darkShare(shot, tabBar) > 0.5, kChatWait);
        LV_VERIFY_CAPTURE(m_x, darkShare(shot, chatWindow) > 0.5, kChatWait);
        m_x.saveShot(QStringLiteral("real_toolbar_chat_dark.png"));

        // The chat window's close button closes it.
        const QPoint closeChat(chatWindow.right() - 2 - 16, chatWindow.top() + kChatTitleBar / 2);
        m_x.movePointer(closeChat);
        m_x.click(closeChat);
        LV_VERIFY_CAPTURE(m_x, pixelsOfColour(shot, chatBody, kPeerBubble, 6) == 0, kChatWait);
        buttons = toolbarAccentButtons(m_x, frame);
        m_x.saveShot(QStringLiteral("real_toolbar_expanded_dark.png"));

        // The control menu open over the picture, in dark.
        const QRect below(buttons.left(), buttons.bottom() + 30, 200, 200);
        const int pictureBefore = pixelsOfColour(m_x.capture(), below, kSimPictureColour, 6);
        m_x.movePointer(QPoint(buttons.left() + 16, buttons.center().y()));
        m_x.click(QPoint(buttons.left() + 16, buttons.center().y()));
        LV_VERIFY_CAPTURE(
            m_x, pixelsOfColour(shot, below, kSimPictureColour, 6) < pictureBefore / 4, kChatWait);
        m_x.saveShot(QStringLiteral("real_toolbar_menu_dark.png"));
        QVERIFY(m_x.tapKey(kChatEscapeKeysym));
        LV_VERIFY_CAPTURE(m_x,
                          pixelsOfColour(shot, below, kSimPictureColour, 6) > pictureBefore * 3 / 4,
                          kChatWait);

        // Collapsed to its bar, in dark.
        const int barTop = buttons.bottom() + 1 + 6 + 1;
        m_x.movePointer(QPoint(frame.center().x(), barTop + kChatShowHideBar / 2));
        m_x.click(
            QPoint(frame.center().x() + kChatChevronFromBarCentre, barTop + kChatShowHideBar / 2));
        QTRY_VERIFY_WITH_TIMEOUT(toolbarAccentButtons(m_x, frame).isEmpty(), kChatWait);
        m_x.saveShot(QStringLiteral("real_toolbar_collapsed_dark.png"));

        // Switched back to light, the window follows again.
        QVERIFY(m_home.control(QJsonObject{{QLatin1String("hook"), QLatin1String("change_theme")},
                                           {QLatin1String("dark"), QLatin1String("light")}}));
        LV_VERIFY_CAPTURE(m_x, darkShare(shot, tabBar) < 0.5, kChatWait);

        // The user minimises the window. The peer writes: the window comes back, with the chat
        // window open on the conversation.
        const QString firstSession = openedSession(m_home.inputLog(), kChatPeer);
        QVERIFY(!firstSession.isEmpty());
        const int bubblesBefore = pixelsOfColour(m_x.capture(), frame, kPeerBubble, 6);
        const VirtualX::Window window = windowShowingPeer(m_x, program, kChatPeer);
        QVERIFY(window.id != 0);
        // The peer writes once the program knows the window is minimised (the X server knows
        // first; a message before the program does finds a window it takes for shown).
        const auto minimisedNotes = [&program] {
            static const QRegularExpression note(
                QStringLiteral("^lumivane\\.platform\\.window: window \\d+ minimized$"),
                QRegularExpression::MultilineOption);
            return program.outputTail(100000).count(note);
        };
        const qsizetype minimisedBefore = minimisedNotes();
        m_x.iconifyWindow(window.id);
        QTRY_VERIFY_WITH_TIMEOUT(windowShowingPeer(m_x, program, kChatPeer).id == 0, kChatWait);
        QTRY_VERIFY_WITH_TIMEOUT(minimisedNotes() > minimisedBefore, kChatWait);
        QVERIFY(peerWrites(firstSession, QStringLiteral("are you still there?")));
        QTRY_VERIFY_WITH_TIMEOUT(windowShowingPeer(m_x, program, kChatPeer).id == window.id,
                                 kChatWait);
        LV_VERIFY_CAPTURE(m_x, pixelsOfColour(shot, frame, kPeerBubble, 6) > bubblesBefore + 400,
                          kChatWait);
        m_x.saveShot(QStringLiteral("real_chat_back_from_minimised.png"));

        // A later start connects to a second peer: its session joins this window as a tab of
        // its own, selected.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_home.linkSocket()), kChatWait);
        {
            ProgramRun later(m_home, m_x.display(), QStringLiteral("second-peer"));
            const QString laterError = later.start({QStringLiteral("--connect"), kChatSecondPeer});
            QVERIFY2(laterError.isEmpty(), qPrintable(laterError));
            QVERIFY2(later.waitForExit(kChatWait), qPrintable(later.outputTail(40)));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!openedSession(m_home.inputLog(), kChatSecondPeer).isEmpty(),
                                 kChatWait);
        QCOMPARE(m_x.windowsOf(program.pid()).size(), 1);
        QCOMPARE(pixelsOfColour(m_x.capture(), tabBar, kChatUnreadBadge, 10), 0);

        // The first peer writes again: its tab counts the message in a red badge.
        QVERIFY(peerWrites(firstSession, QStringLiteral("one more thing")));
        QRect badge;
        LV_VERIFY_CAPTURE(m_x,
                          (badge = areaOfColour(shot, tabBar, kChatUnreadBadge, 10)).width() >= 12,
                          kChatWait);
        m_x.saveShot(QStringLiteral("real_chat_unread_tab.png"));
        // The user selects that tab (its label, left of the badge): the count clears.
        const QPoint firstTab(badge.left() - 30, badge.center().y());
        m_x.movePointer(firstTab);
        m_x.click(firstTab);
        LV_VERIFY_CAPTURE(m_x, pixelsOfColour(shot, tabBar, kChatUnreadBadge, 10) == 0, kChatWait);
        m_x.saveShot(QStringLiteral("real_chat_tab_read.png"));

        const QString ending = closeWindowsUntilExit(m_x, program, kChatWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }
};

LV_TEST_MAIN(TestRealChat)
#include "tst_real_chat.moc"
