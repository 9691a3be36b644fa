// The floating layers of a session page: stored positions of floating frames (read, written once
// after a burst of moves, kept on screen), dragging, the keyboard rule, the blockable overlay, the
// chat window, the mobile-actions bar and the quality monitor panel.

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "platform/multi_window.h"
#include "support/coro_test.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"
#include "ui/overlays/blockable_overlay.h"
#include "ui/overlays/blockable_overlay_state.h"
#include "ui/overlays/draggable.h"
#include "ui/overlays/draggable_chat_window.h"
#include "ui/overlays/draggable_positions.h"
#include "ui/overlays/mobile_actions_overlay.h"
#include "ui/overlays/quality_monitor.h"
#include "ui/widgets/custom_app_bar.h"

#include <QJsonArray>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace lv;
using lvtest::run;

namespace {

// Records the presses that reach the page under the overlay.
class PressCounter : public QWidget
{
public:
    // Goes up by one for each press this widget itself receives, so tests can tell zero, one and
    // repeated deliveries apart.
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Accepting the event ends its delivery here; an ignored press would travel on to the
        // parent widget and could be handled a second time there.
        ++presses;
        event->accept();
    }
};

// Records the pointer's presses, moves and releases that reach the remote picture.
class PointerLog : public QWidget
{
public:
    using QWidget::QWidget;
    // Kept in arrival order, so one comparison checks the sequence, the absence of stray events
    // and, when the list is empty, that nothing got through.
    QStringList events;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        events << QStringLiteral("press");
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        events << QStringLiteral("move");
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        events << QStringLiteral("release");
        event->accept();
    }
};

// Presses at from, moves and releases at from + by, all in the coordinates of handle. A handle
// that moves its own window has already shifted when the release arrives, so the callers' expected
// places also show that the release adds no second movement.
void drag(QWidget *handle, QPoint from, QPoint by)
{
    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    // The move is built by hand so that it carries the held left button: a move event names no
    // button of its own, and the pressed state is in the buttons argument after it.
    QMouseEvent move(QEvent::MouseMove, QPointF(from + by), handle->mapToGlobal(QPointF(from + by)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once instead of queueing, so the new position can be checked as soon
    // as drag returns.
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, from + by);
}

// Clicks whatever the window shows on top at point, as a real pointer would.
void clickAt(QWidget *window, QPoint point)
{
    // The target is looked up afresh on each call. That is why clicking the same point twice can
    // reach the mask first and the page afterwards, once the mask has gone.
    QWidget *target = window->childAt(point);
    // childAt gives null where no visible child covers the point; the click then goes to the
    // window itself.
    if (!target)
        target = window;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window, point));
}

} // namespace

// Runs each test against a simulated core and a fresh 800 x 700 window; the expected coordinates
// below are worked out from that size. init builds the context and window and empties the stored
// positions, and cleanup destroys them. Position tests put text or coordinates in place first,
// then load, move or resize, and compare the resulting geometry.
class TestOverlays : public QObject
{
    Q_OBJECT

private:
    // Made once for the whole run and kept when a window is replaced, so a value written by one
    // context can be read back by the next one. The members below are destroyed before it, as they
    // are declared later.
    std::unique_ptr<lvtest::SimBridge> m_core;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_context;
    // Parent of the floating widgets under test. It is reset before m_context, so that those
    // widgets are gone before the context whose positions they use.
    std::unique_ptr<QWidget> m_window;

    // The option writes of key the core received, oldest first.
    QStringList writesOf(const QString &key) const
    {
        // Filters the recorded calls by their first argument, the key, and keeps the second, the
        // value. A key that was not written gives an empty list.
        QStringList values;
        for (const auto &call : m_core->sim.allCalls("set_local_vellum_option")) {
            const QJsonArray args = call.toArray();
            if (args.at(0).toString() == key)
                values << args.at(1).toString();
        }
        return values;
    }

    // Waits until the write is done, so a load that follows it sees the new value. Needs
    // m_context, so it can only be called after freshWindow.
    void store(const QString &key, const QString &value)
    {
        lvtest::await(m_context->platformFFI().ffiBind().setLocalVellumOption(key, value));
    }

    // A fresh window context, so that the positions are read again from the core.
    void freshWindow()
    {
        // Takes the old window and its child widgets down while the context they were built with
        // still exists.
        m_window.reset();
        m_context = std::make_unique<WindowContext>(m_facility, 0, QStringList());
        m_context->currentDesktopType = DesktopType::remote;
        run(m_context->platformFFI().init(QStringLiteral("remote")));
        m_window = std::make_unique<QWidget>();
        // Changing this size breaks the expected places: 550 is 800 - 250, and 322 is 700 - 28 -
        // 350.
        m_window->resize(800, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

private slots:
    void initTestCase() { m_core = std::make_unique<lvtest::SimBridge>(); }

    // Runs before each test and before each data row, so no row starts from a position left by
    // another.
    void init()
    {
        freshWindow();
        // An empty value loads as an invalid position, which makes each test start as if no frame
        // had ever been moved. The core outlives the tests, so without this a stored place would
        // carry over.
        for (const char *key :
             {"draggablePositionChat", "draggablePositionMobile", "draggablePositionIOS"})
            store(QString::fromLatin1(key), QString());
        // Has to come after the stores above: their option writes would otherwise be counted by
        // writesOf, and the burst test expects none at its start.
        m_core->sim.reset();
    }

    void cleanup()
    {
        m_window.reset();
        m_context.reset();
    }

    void storedPositionIsRead_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QPointF>("expected");
        // Anything other than exactly two numbers separated by a comma is expected to load as this
        // one marker value.
        const QPointF invalid = DraggableKeyPosition::kInvalid;
        QTest::newRow("decimals") << "1.5,2.5" << QPointF(1.5, 2.5);
        QTest::newRow("whole numbers") << "100,250" << QPointF(100, 250);
        QTest::newRow("empty is invalid") << "" << invalid;
        QTest::newRow("no comma is invalid") << "12" << invalid;
        QTest::newRow("three parts are invalid") << "1,2,3" << invalid;
        QTest::newRow("not numbers are invalid") << "left,top" << invalid;
    }

    void storedPositionIsRead()
    {
        QFETCH(QString, stored);
        QFETCH(QPointF, expected);
        store(QStringLiteral("draggablePositionChat"), stored);
        // Bound by reference, so that the last check can compare addresses and prove that a second
        // lookup returns the same object.
        auto &positions = DraggablePositions::of(*m_context);
        positions.load(*m_context);
        QCOMPARE(positions.chat.pos(), expected);
        QCOMPARE(positions.chat.isInvalid(), expected == DraggableKeyPosition::kInvalid);
        // Only the chat key was given a value; the mobile key was emptied in init, so a valid
        // position here would mean that the keys are mixed up.
        QVERIFY(positions.mobileActions.isInvalid());
        QCOMPARE(&DraggablePositions::of(*m_context), &positions); // one per window
    }

    void burstOfMovesIsWrittenOnce()
    {
        // The position shared by the window is used, not a local one, so that its stored value can
        // be looked up again through the next context.
        auto &position = DraggablePositions::of(*m_context).mobileActions;
        position.load(*m_context);
        for (int i = 1; i <= 10; ++i)
            position.update(QPointF(10 * i, 5 * i + 0.5));
        // The loop returns to no event loop, so all ten updates fall within a single wait. The
        // last one is i = 10, which gives x = 100 and y = 50.5.
        QVERIFY(writesOf(position.key()).isEmpty()); // nothing before the wait is over
        // Polls while events are processed, which lets the delayed write happen; the ten seconds
        // are an upper limit, not a fixed delay.
        QTRY_COMPARE_WITH_TIMEOUT(writesOf(position.key()).size(), 1, 10000);
        QVERIFY(!position.isStorePending());
        // Only the last position is written, and a whole number is written without decimals:
        // "100", not "100.0".
        QCOMPARE(writesOf(position.key()).constFirst(), QStringLiteral("100,50.5"));

        // What was written reads back in the next session window.
        freshWindow();
        // Looked up again because the old reference belongs to the context that freshWindow has
        // replaced.
        auto &again = DraggablePositions::of(*m_context);
        again.load(*m_context);
        QCOMPARE(again.mobileActions.pos(), QPointF(100, 50.5));
    }

    void tryAdjustKeepsFramesOnScreen_data()
    {
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QSizeF>("frame");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QPointF>("expected");
        // The lowest allowed y is 700 - 28 - 350 = 322, so 400 is pulled up to it while x = 100
        // stays.
        QTest::newRow("28 pixels left free at the bottom")
            << QPointF(100, 400) << QSizeF(250, 350) << 1.0 << QPointF(100, 322);
        // The largest x is 800 - 250 = 550; no margin is kept at the right, unlike at the bottom.
        QTest::newRow("past the right edge")
            << QPointF(700, 10) << QSizeF(250, 350) << 1.0 << QPointF(550, 10);
        // The frame counts with its scaled width, 200 * 1.5 = 300, so the largest x is 800 - 300 =
        // 500.
        QTest::newRow("scaled frame")
            << QPointF(700, 10) << QSizeF(200, 45) << 1.5 << QPointF(500, 10);
        QTest::newRow("negative goes to zero")
            << QPointF(-20, -5) << QSizeF(250, 350) << 1.0 << QPointF(0, 0);
        QTest::newRow("inside stays")
            << QPointF(10, 10) << QSizeF(250, 350) << 1.0 << QPointF(10, 10);
    }

    void tryAdjustKeepsFramesOnScreen()
    {
        QFETCH(QPointF, start);
        QFETCH(QSizeF, frame);
        QFETCH(double, scale);
        QFETCH(QPointF, expected);
        DraggableKeyPosition position(QStringLiteral("draggablePositionChat"));
        position.load(*m_context);
        position.update(start);
        // The area is passed in as numbers, so this test depends on no widget's size, only on the
        // start set by update.
        position.tryAdjust(frame.width(), frame.height(), scale, QSizeF(800, 700));
        QCOMPARE(position.pos(), expected);
    }

    void draggingStopsAtTheEdges_data()
    {
        QTest::addColumn<QPointF>("delta");
        QTest::addColumn<QPointF>("expected");
        // 100 + 900 = 1000 is cut to 800 - 250 = 550.
        QTest::newRow("past the right edge") << QPointF(900, 0) << QPointF(550, 100);
        QTest::newRow("past the top") << QPointF(0, -500) << QPointF(100, 0);
        QTest::newRow("past the left") << QPointF(-500, 0) << QPointF(0, 100);
        // 100 + 600 = 700 is cut to 700 - 350 = 350. The 28 pixels that tryAdjust leaves free do
        // not apply while dragging, so a frame can be dragged lower than 322.
        QTest::newRow("full height is the drag bound") << QPointF(0, 600) << QPointF(100, 350);
        QTest::newRow("inside") << QPointF(20, 30) << QPointF(120, 130);
    }

    void draggingStopsAtTheEdges()
    {
        QFETCH(QPointF, delta);
        QFETCH(QPointF, expected);
        DraggableKeyPosition position(QStringLiteral("draggablePositionChat"));
        position.load(*m_context);
        position.update({100, 100});
        // Starts empty, so the final comparison fails both when no signal came and when it carried
        // the unlimited position.
        std::optional<QPointF> told;
        Draggable frame(position, 250, 350, false, false, {}, m_window.get());
        connect(&frame, &Draggable::moved, this, [&told](QPointF at) { told = at; });
        // Calls the pan step directly with a delta, leaving mouse handling out; the stored
        // position, the widget's place and the signal must then all agree on the limited value.
        frame.onPanUpdate(delta);
        QCOMPARE(position.pos(), expected);
        QCOMPARE(frame.geometry().topLeft(), expected.toPoint());
        QCOMPARE(told, std::optional<QPointF>(expected));
    }

    void keyboardPushesTheFrameUpAndLetsItBack()
    {
        auto &position = DraggablePositions::of(*m_context).chat;
        position.load(*m_context);
        position.update({50, 300});
        Draggable frame(position, 250, 350, true, true, {}, m_window.get());
        QCOMPARE(frame.y(), 300);
        frame.setKeyboardInset(200); // 300 + 350 + 200 > 700
        // The frame's bottom is brought to the top of the keyboard: 700 - 200 - 350 = 150.
        QCOMPARE(frame.y(), 150);
        frame.setKeyboardInset(0);
        // The place from before the keyboard is restored, so the push upwards must not replace it
        // for good.
        QCOMPARE(frame.y(), 300);
    }

    // A frame moved into another overlay (as the chat window into the page's new overlay at the
    // first frame) keeps inside the one it is in: at the move, and as that one shrinks; the
    // overlay it left moves it no more.
    void frameFollowsTheOverlayItIsIn()
    {
        auto &position = DraggablePositions::of(*m_context).chat;
        position.load(*m_context);
        position.update({500, 300});
        auto *first = new QWidget(m_window.get());
        first->setGeometry(m_window->rect());
        auto *second = new QWidget(m_window.get());
        second->setGeometry(m_window->rect());
        first->show();
        second->show();
        // Declared after the overlays and living on the stack, the frame is destroyed at the end
        // of the test and detaches from its parent, before cleanup deletes the window and the
        // overlays in it.
        Draggable frame(position, 250, 350, false, true, {}, first);
        QCOMPARE(frame.geometry(), QRect(500, 300, 250, 350));

        frame.setParent(second);
        // setParent hides a widget, so it has to be shown again in its new overlay.
        frame.show();
        second->resize(600, 500); // 600 - 250 = 350; 500 - 28 - 350 = 122
        QCOMPARE(frame.geometry(), QRect(350, 122, 250, 350));
        QVERIFY(second->rect().contains(frame.geometry()));

        // 300 x 400 would force another place if the frame still listened to its old overlay; the
        // unchanged geometry shows that it does not.
        first->resize(300, 400);
        QCOMPARE(frame.geometry(), QRect(350, 122, 250, 350));
        // Moved into one already smaller than its place, it fits at once.
        auto *third = new QWidget(m_window.get());
        third->setGeometry(0, 0, 500, 450);
        frame.setParent(third);
        // The frame at (350, 122) would reach to x = 600 and y = 472, outside 500 x 450. No resize
        // follows the move, so the adjustment has to come from the change of parent itself.
        QVERIFY(third->rect().contains(frame.geometry()));
    }

    // While the page is blocked (the chat has the focus) a press goes to the mask's callback
    // and reaches nothing below, also when the callback frees the page.
    void blockableOverlay_data()
    {
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<bool>("callbackFrees");
        QTest::addColumn<int>("pagePresses");
        QTest::addColumn<int>("callbacks");
        QTest::newRow("blocked, the press frees the page: the page gets nothing")
            << true << true << 0 << 1;
        QTest::newRow("blocked and kept blocked: the page gets nothing") << true << false << 0 << 1;
        QTest::newRow("clear: presses go through") << false << true << 1 << 0;
    }

    void blockableOverlay()
    {
        QFETCH(bool, blocked);
        QFETCH(bool, callbackFrees);
        QFETCH(int, pagePresses);
        QFETCH(int, callbacks);
        auto state = std::make_shared<BlockableOverlayState>(m_context.get());
        int called = 0;
        state->onMiddleBlocked = [&] {
            ++called;
            if (callbackFrees)
                state->setMiddleBlocked(false); // what the session page does
        };
        QList<bool> changes;
        // Collects each change that is announced, in order, so a repeated set of the same value
        // would show up as an extra entry.
        state->addMiddleBlockedListener(this, [&](bool value) { changes << value; });
        auto *page = new PressCounter;
        auto *overlay = new BlockableOverlay(page, state, m_window.get());
        overlay->setGeometry(m_window->rect());
        overlay->show();
        // A living overlay registers itself with the shared state; the end of this test checks
        // what the state falls back to once it is deleted.
        QCOMPARE(state->state(), overlay);

        state->setMiddleBlocked(blocked);
        state->setMiddleBlocked(blocked); // no second notification
        clickAt(m_window.get(), QPoint(200, 200));
        QCOMPARE(page->presses, pagePresses);
        QCOMPARE(called, callbacks);
        // The first row gives true from the test and false from the callback. In the second the
        // flag stays set, leaving one entry. In the third the flag was clear from the start, so
        // setting it to false announces nothing.
        QCOMPARE(changes, blocked ? (callbackFrees ? QList<bool>{true, false} : QList<bool>{true})
                                  : QList<bool>{});
        // Once the flag is clear, the page gets presses directly.
        clickAt(m_window.get(), QPoint(200, 200));
        // callbackFrees stands for "the page is clear by now". It is also true in the row that was
        // never blocked, where the count goes from 1 to 2; a new unblocked row has to set it too.
        QCOMPARE(page->presses, pagePresses + (callbackFrees ? 1 : 0));

        // Entries go above the mask.
        auto *entry = new PressCounter;
        overlay->insertEntry(entry, true);
        // Blocks again so that the mask is up: the entry's press then proves that it lies above
        // the mask, not merely above the page.
        state->setMiddleBlocked(true);
        clickAt(m_window.get(), QPoint(10, 10));
        QCOMPARE(entry->presses, 1);
        delete overlay;
        // With the overlay gone, the state answers with the context's own window instead of a
        // deleted widget.
        QCOMPARE(state->state(), m_context->window());
    }

    // The first click on a toolbar button under the blocked page (after typing in the chat)
    // takes the focus from the chat and clicks the button: press and release both reach it, and
    // only once. Over the rest of the page (the remote picture) the press, the drag and the
    // release of that click reach nothing: only the toolbar takes them.
    void aClickThatFreesThePageActsOnTheToolbarOnly_data()
    {
        QTest::addColumn<bool>("onToolbar");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<QPoint>("dragBy");
        QTest::addColumn<int>("clicks");
        QTest::newRow("a toolbar button, left button") << true << Qt::LeftButton << QPoint() << 1;
        QTest::newRow("a toolbar button, right button: the button ignores it")
            << true << Qt::RightButton << QPoint() << 0;
        QTest::newRow("the picture: a click") << false << Qt::LeftButton << QPoint() << 0;
        QTest::newRow("the picture: a right click") << false << Qt::RightButton << QPoint() << 0;
        QTest::newRow("the picture: a drag") << false << Qt::LeftButton << QPoint(40, 30) << 0;
    }

    // Splits one click into its press, moves and release, since the mask vanishes in the middle of
    // it: the press clears the flag, and the rest must still be handled without leaking to the
    // picture.
    void aClickThatFreesThePageActsOnTheToolbarOnly()
    {
        QFETCH(bool, onToolbar);
        QFETCH(Qt::MouseButton, button);
        QFETCH(QPoint, dragBy);
        QFETCH(int, clicks);
        auto state = std::make_shared<BlockableOverlayState>(m_context.get());
        state->onMiddleBlocked = [&] {
            state->setMiddleBlocked(false);
        };
        // The page as a session's: the picture fills it, the toolbar lies over its top.
        auto *page = new QWidget;
        auto *picture = new PointerLog(page);
        picture->setGeometry(0, 0, 400, 300);
        auto *toolbar = new QWidget(page);
        toolbar->setGeometry(100, 0, 200, 40);
        // This property marks the toolbar as the part of the page that may receive the press which
        // frees the page; the picture lacks it and gets nothing.
        toolbar->setProperty(BlockableOverlay::kTakesFreeingPressProperty, true);
        auto *target = new QPushButton(QStringLiteral("Display"), toolbar);
        target->setGeometry(50, 5, 80, 30);
        auto *overlay = new BlockableOverlay(page, state, m_window.get());
        overlay->setGeometry(m_window->rect());
        overlay->show();
        QSignalSpy clicked(target, &QPushButton::clicked);
        state->setMiddleBlocked(true);
        // The button's centre is (189, 19) in the window, from 100 + 50 + 39 and 0 + 5 + 14. The
        // other point, (200, 200), lies on the picture, below the toolbar.
        const QPoint at =
            onToolbar ? target->mapTo(m_window.get(), target->rect().center()) : QPoint(200, 200);
        // Remembered before the press, because a new lookup after it would find the button or the
        // picture. Sending the later events to this same widget copies how Qt keeps a pressed
        // mouse with the widget that took the press.
        QWidget *pressed = m_window->childAt(at);
        QVERIFY(pressed && pressed != target && pressed != picture); // the mask takes it
        const QPoint from = pressed->mapFrom(m_window.get(), at);
        QTest::mousePress(pressed, button, {}, from);
        // The press alone frees the page; the release is not needed for it.
        QCOMPARE(state->middleBlocked().value(), false);
        // The rest of the click stays with the mask, which took its press.
        for (const QPoint step : {dragBy / 2, dragBy}) {
            if (dragBy.isNull())
                break;
            QMouseEvent move(QEvent::MouseMove, QPointF(from + step),
                             pressed->mapToGlobal(QPointF(from + step)), Qt::NoButton, button,
                             Qt::NoModifier);
            QApplication::sendEvent(pressed, &move);
        }
        QTest::mouseRelease(pressed, button, {}, from + dragBy);
        QCOMPARE(clicked.count(), clicks);
        QCOMPARE(picture->events, QStringList{});
        // The next click goes straight to what lies under the pointer.
        clickAt(m_window.get(), at);
        // clickAt uses the left button in each row, so the toolbar row with the right button also
        // gains one click here, going from 0 to 1.
        QCOMPARE(clicked.count(), clicks + (onToolbar ? 1 : 0));
        QCOMPARE(picture->events,
                 onToolbar ? QStringList{}
                           : QStringList({QStringLiteral("press"), QStringLiteral("release")}));
        delete overlay;
    }

    void chatWindowOpensAtItsFirstPlaceAndMoves()
    {
        // The chat key is empty, so the loaded position is invalid and the window falls back to
        // the first place it is given.
        DraggablePositions::of(*m_context).load(*m_context);
        auto active = std::make_shared<reactive::Rx<bool>>(true);
        int hides = 0;
        QList<QPointF> told;
        ChatWindowBinding chat{new QWidget, active, [&] { ++hides; },
                               [&](QPointF at) {
                                   told << at;
                               }};
        auto *window =
            new DraggableChatWindow(*m_context, QPointF(500, 600), 250, 350, chat, m_window.get());
        window->show();
        // The first place, kept on screen (700 - 28 - 350 = 322).
        QCOMPARE(window->geometry(), QRect(500, 322, 250, 350));
        drag(window->titleBar(), QPoint(100, 10), QPoint(-40, -20));
        // (500, 322) moved by (-40, -20) is (460, 302). The single entry in told shows that the
        // callback ran once for the whole drag, with the final place.
        QCOMPARE(window->pos(), QPoint(460, 302));
        QCOMPARE(told, QList<QPointF>{QPointF(460, 302)});
        QTest::mouseClick(window->findChild<QToolButton *>(QStringLiteral("chatCloseButton")),
                          Qt::LeftButton);
        QCOMPARE(hides, 1);

        // A stored place wins over the first place.
        delete window;
        // The position belongs to the window context, not to the deleted chat window, so the next
        // chat window picks this place up and ignores (500, 600).
        DraggablePositions::of(*m_context).chat.update({30, 40});
        chat.chatPage = new QWidget; // the first page went with the first window
        window =
            new DraggableChatWindow(*m_context, QPointF(500, 600), 250, 350, chat, m_window.get());
        QCOMPARE(window->pos(), QPoint(30, 40));
        delete window;
    }

    void mobileActionsBar_data()
    {
        QTest::addColumn<double>("canvasScale");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QRect>("geometry");
        // Twice 0.3 is 0.6, below the minimum of 0.85. The 200 x 45 bar becomes 170 x 38 and is
        // centred at (800 - 170) / 2 = 315. It leaves 68 pixels below it, against 80 at scale 1.0,
        // so the gap scales with the bar.
        QTest::newRow("small canvas scale is raised to 0.85, default place")
            << 0.3 << "" << 0.85 << QRect(315, 594, 170, 38);
        QTest::newRow("twice the canvas scale") << 0.5 << "" << 1.0 << QRect(300, 575, 200, 45);
        // x is limited to 800 - 200 = 600 and y to 700 - 28 - 45 = 627, the same bottom margin as
        // for the chat frame.
        QTest::newRow("stored place is kept on screen")
            << 0.5 << "700,690" << 1.0 << QRect(600, 627, 200, 45);
    }

    void mobileActionsBar()
    {
        QFETCH(double, canvasScale);
        QFETCH(QString, stored);
        QFETCH(double, scale);
        QFETCH(QRect, geometry);
        store(QStringLiteral("draggablePositionMobile"), stored);
        // Has to run after the store and before the bar is made, as the bar takes its place from
        // the loaded position.
        DraggablePositions::of(*m_context).load(*m_context);
        QStringList actions;
        MobileActionsSession session{[=] { return canvasScale; },
                                     [&] { actions << QStringLiteral("back"); },
                                     [&] { actions << QStringLiteral("home"); },
                                     [&] {
                                         actions << QStringLiteral("recent");
                                     }};
        auto *bar = makeMobileActionsOverlayEntry(
            *m_context, [&] { actions << QStringLiteral("hide"); }, session, m_window.get());
        QCOMPARE(bar->scale(), scale);
        QCOMPARE(bar->geometry(), geometry);
        for (const char *name : {"mobileBack", "mobileHome", "mobileRecent", "mobileHide"})
            QTest::mouseClick(bar->findChild<QToolButton *>(QLatin1String(name)), Qt::LeftButton);
        // Each button adds its own word, so the order also proves that no button is wired to
        // another one's action.
        QCOMPARE(actions, (QStringList{QStringLiteral("back"), QStringLiteral("home"),
                                       QStringLiteral("recent"), QStringLiteral("hide")}));
        // A drag over a button moves the bar and does not press the button.
        auto *home = bar->findChild<QToolButton *>(QStringLiteral("mobileHome"));
        const QPoint before = bar->pos();
        drag(home, QPoint(5, 5), QPoint(-30, -40));
        QCOMPARE(bar->pos(), before + QPoint(-30, -40));
        // Still the four entries from the clicks above: the release at the end of the drag must
        // not count as a click on the home button.
        QCOMPARE(actions.size(), 4);
        delete bar;
    }

    void qualityMonitor_data()
    {
        QTest::addColumn<QString>("fps");
        QTest::addColumn<QString>("delay");
        QTest::addColumn<bool>("hasDelay");
        QTest::addColumn<QString>("shown");
        QTest::newRow("zero fps shows a zero delay") << "0"
                                                     << "35" << true << "0ms";
        // Spaces between the zeros must not make the text count as a running frame rate.
        QTest::newRow("spaced zeros count as zero") << " 0 0"
                                                    << "35" << true << "0ms";
        QTest::newRow("running video shows the delay") << "30"
                                                       << "35" << true << "35ms";
        QTest::newRow("no delay") << "30"
                                  << "" << false << "-ms";
    }

    void qualityMonitor()
    {
        QFETCH(QString, fps);
        QFETCH(QString, delay);
        QFETCH(bool, hasDelay);
        QFETCH(QString, shown);
        // Declared before the monitor, whose callback reads it by reference; changes made to it
        // here are picked up by refresh().
        QualityMonitorSnapshot data;
        QualityMonitor monitor([&] { return data; });
        QCOMPARE(monitor.size(), QSize(0, 0)); // show flag off: nothing
        data.show = true;
        data.fps = fps;
        // Without this the delay stays unset, which is shown as "-ms" and is not the same case as
        // a delay of zero.
        if (hasDelay)
            data.delay = delay;
        data.speed = QStringLiteral("1.2MB/s");
        monitor.refresh();
        QCOMPARE(monitor.valueOf(QStringLiteral("Delay")), shown);
        QCOMPARE(monitor.valueOf(QStringLiteral("Speed")), QStringLiteral("1.2MB/s"));
        // Codec and target bitrate were not filled in; a missing value shows a dash, followed by
        // the unit where there is one.
        QCOMPARE(monitor.valueOf(QStringLiteral("Codec")), QStringLiteral("-"));
        QCOMPARE(monitor.valueOf(QStringLiteral("Target Bitrate")), QStringLiteral("-kb"));
        QVERIFY(monitor.width() <= QualityMonitor::kMaxWidth);
        data.show = false;
        monitor.refresh();
        // Once hidden, the panel has no row to read, so even the delay shown a moment ago comes
        // back as an empty string.
        QCOMPARE(monitor.valueOf(QStringLiteral("Delay")), QString());
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included here, after the
// class definition.
LV_TEST_MAIN(TestOverlays)
#include "tst_overlays.moc"
