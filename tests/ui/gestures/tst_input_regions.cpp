// The input regions around a remote image, driven with Qt key and mouse events: keys with their
// native scan codes reach the core as USB HID usages in every keyboard mode, every key is
// answered as handled, modifiers held on the keyboard decorate mouse messages and are released
// on leaving, the keys stay where they were when the window is shown again after a minimise, and
// pointer positions become remote points for each scroll style.

#include "models/input/relative_mouse_model.h"
#include "support/input_session.h"
#include "support/test_registry.h"
#include "ui/gestures/camera_raw_pointer_mouse_region.h"
#include "ui/gestures/raw_key_focus_scope.h"
#include "ui/gestures/raw_pointer_mouse_region.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

using namespace lv;
using lvtest::InputSessions;
using lvtest::KeySent;

namespace {

// The window around the regions; records every key that would travel past the scope.
class Window : public QWidget
{
public:
    // Counts presses and releases alike. Qt passes a key event on to the parent widget when the
    // focused child ignores it, so a count of 0 means the scope accepted each key it was given.
    int keysSeen = 0;

protected:
    void keyPressEvent(QKeyEvent *) override { ++keysSeen; }
    void keyReleaseEvent(QKeyEvent *) override { ++keysSeen; }
};

// A plain enum, so its values convert to int and can be stored in the QList<int> column of
// keysReachTheCoreInEveryMode_data().
enum Step { press, repeat, release };

} // namespace

// ScrollStyle is a test-data column in pointerPositionsByViewStyle_data(). The macro specialises a
// Qt template, so it has to stand outside every namespace.
Q_DECLARE_METATYPE(lv::ScrollStyle)

class TestInputRegions : public QObject
{
    Q_OBJECT

private:
    // Created once for the whole run and reset before each test, while m_ffi and m_window belong
    // to a single test.
    std::unique_ptr<InputSessions> m_s;
    std::unique_ptr<FFI> m_ffi;
    std::unique_ptr<Window> m_window;
    // The three pointers below own nothing: the widgets sit in m_window's widget tree and die with
    // it, so the pointers are stale from cleanup() until the next build().
    RawKeyFocusScope *m_scope = nullptr;
    RawPointerMouseRegion *m_region = nullptr;
    QWidget *m_image = nullptr;
    // Log of the signals in the order they came: "enter", "exit" and "down" from the region,
    // "focus" and "blur" from the scope. Emptied in init().
    QStringList m_pageCalls;

    // The page's wiring: the region reports entering and leaving, a press asks for the focus.
    void build(std::optional<QCursor> cursor = std::nullopt)
    {
        // Needs the session opened by init(), because the margins and the input model come from
        // m_ffi. Tests that want a session state in place before the widgets exist set it before
        // calling this.
        m_window = std::make_unique<Window>();
        auto *layout = new QVBoxLayout(m_window.get());
        // The drawing area starts after the window border and the tab bar.
        layout->setContentsMargins(int(m_ffi->canvasModel->leftToEdge()),
                                   int(m_ffi->canvasModel->topToEdge()), 0, 0);
        m_image = new QWidget;
        InputModel *input = m_ffi->inputModel;
        m_region = new RawPointerMouseRegion(input, m_image, cursor);
        m_scope = new RawKeyFocusScope(input, m_region);
        connect(m_region, &RawPointerMouseRegion::entered, this, [this, input] {
            m_pageCalls << "enter";
            input->enterOrLeave(true);
        });
        connect(m_region, &RawPointerMouseRegion::left, this, [this, input](QPointF position) {
            m_pageCalls << "exit";
            input->tryMoveEdgeOnExit(position);
            input->enterOrLeave(false);
        });
        connect(m_region, &RawPointerMouseRegion::pressed, this, [this] {
            m_pageCalls << "down";
            m_scope->setFocus(Qt::MouseFocusReason);
        });
        connect(m_scope, &RawKeyFocusScope::focusChanged, this,
                [this](bool focused) { m_pageCalls << (focused ? "focus" : "blur"); });
        layout->addWidget(m_scope);
        m_window->resize(1200, 800);
        // The window must be exposed, active and focused before a test goes on: sendKey()
        // addresses QApplication::focusWidget(), which is null while no window of the application
        // is active.
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QTRY_COMPARE(QApplication::focusWidget(), m_scope);
        // Showing, activating and focusing the window may already have produced messages. They are
        // taken and dropped here, so a test compares only what its own events caused.
        m_s->takeMouse(*m_ffi);
        m_s->takeKeys(*m_ffi);
    }

    // Sends to whichever widget has the focus now, so the same call reaches the scope or another
    // widget depending on the test's focus moves. The scan codes are X11 key codes, such as 38 for
    // the A key. Delivery is synchronous, so the result can be checked right after the call.
    void sendKey(QEvent::Type type, int key, quint32 scanCode, const QString &text,
                 bool autoRepeat = false, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent e(type, key, modifiers, scanCode, 0, 0, text, autoRepeat);
        QApplication::sendEvent(QApplication::focusWidget(), &e);
    }

    // Takes the position in m_image's coordinates and derives the window and screen positions from
    // it, so that all three agree. `button` is the one that caused the event, and `buttons` is the
    // state after it: a release of the last button passes {}.
    void sendMouse(QEvent::Type type, QPoint local, Qt::MouseButton button,
                   Qt::MouseButtons buttons)
    {
        const QPointF scene = m_image->mapTo(m_window.get(), QPointF(local));
        QMouseEvent e(type, QPointF(local), scene, m_image->mapToGlobal(QPointF(local)), button,
                      buttons, Qt::NoModifier);
        QApplication::sendEvent(m_image, &e);
    }
    void hoverAt(QPoint local) { sendMouse(QEvent::MouseMove, local, Qt::NoButton, {}); }

private slots:
    void initTestCase() { m_s = std::make_unique<InputSessions>(); }
    void cleanupTestCase() { m_s.reset(); }
    void init()
    {
        // Wipes what the previous test left in the shared sessions before a new one is opened with
        // a single 1920x1080 display.
        m_s->reset();
        m_ffi = m_s->open("Windows", QRectF(0, 0, 1920, 1080));
        m_pageCalls.clear();
    }
    void cleanup()
    {
        // The window goes first: its regions and scope were built on m_ffi->inputModel and must
        // not outlive it.
        m_window.reset();
        m_ffi.reset();
    }

    void keysReachTheCoreInEveryMode_data()
    {
        QTest::addColumn<int>("key");
        // The column type is quint32, hence the u suffix in the rows: QTest checks that each
        // streamed value has exactly its column's type.
        QTest::addColumn<quint32>("scanCode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("steps");
        QTest::addColumn<QList<KeySent>>("expected");
        const QList<int> click{press, release};
        // A KeySent row reads as text, USB HID usage, a value that is 0 throughout these rows, and
        // whether the key went down. X11 code 38 becomes usage 4, and the release carries no text.
        QTest::newRow("letter") << int(Qt::Key_A) << 38u << "a" << click
                                << QList<KeySent>{{"a", 4, 0, true}, {"", 4, 0, false}};
        QTest::newRow("shifted letter") << int(Qt::Key_A) << 38u << "A" << click
                                        << QList<KeySent>{{"A", 4, 0, true}, {"", 4, 0, false}};
        QTest::newRow("letter of another layout")
            << int(Qt::Key_A) << 38u << QString::fromUtf8("ф") << click
            << QList<KeySent>{{QString::fromUtf8("ф"), 4, 0, true}, {"", 4, 0, false}};
        // Four steps give four messages: the press and the two repeats are each sent as a down,
        // and the release as the one up. The release half of each repeat is swallowed, otherwise
        // the peer would see the key let go twice in between.
        QTest::newRow("held letter repeats, its repeat releases are no releases")
            << int(Qt::Key_A) << 38u << "a" << QList<int>{press, repeat, repeat, release}
            << QList<KeySent>{
                   {"a", 4, 0, true}, {"a", 4, 0, true}, {"a", 4, 0, true}, {"", 4, 0, false}};
        // Qt gives Enter the text "\r"; the expected text is empty, so the key travels by its
        // usage 0x28 alone.
        QTest::newRow("enter types no control character")
            << int(Qt::Key_Return) << 36u << "\r" << click
            << QList<KeySent>{{"", 0x28, 0, true}, {"", 0x28, 0, false}};
        QTest::newRow("left shift") << int(Qt::Key_Shift) << 50u << "" << click
                                    << QList<KeySent>{{"", 0xE1, 0, true}, {"", 0xE1, 0, false}};
        // Qt::Key_Control is the same for both sides of the keyboard. Only the scan code tells
        // them apart: 105 gives 0xE4 here, while 37 gives 0xE0 in
        // keysPressedElsewhereAreNotThePeers().
        QTest::newRow("right control") << int(Qt::Key_Control) << 105u << "" << click
                                       << QList<KeySent>{{"", 0xE4, 0, true}, {"", 0xE4, 0, false}};
        QTest::newRow("right alt") << int(Qt::Key_AltGr) << 108u << "" << click
                                   << QList<KeySent>{{"", 0xE6, 0, true}, {"", 0xE6, 0, false}};
        // Qt::Key_5 is also the key of the digit row, so the keypad usage 0x5D has to come from
        // scan code 84 and not from the Qt key.
        QTest::newRow("keypad five") << int(Qt::Key_5) << 84u << "5" << click
                                     << QList<KeySent>{{"5", 0x5D, 0, true}, {"", 0x5D, 0, false}};
        QTest::newRow("F12") << int(Qt::Key_F12) << 96u << "" << click
                             << QList<KeySent>{{"", 0x45, 0, true}, {"", 0x45, 0, false}};
        // Nothing is sent, yet the key must still be accepted: the keysSeen check at the end of
        // the test covers this row too.
        QTest::newRow("windows key is never sent")
            << int(Qt::Key_Meta) << 133u << "" << click << QList<KeySent>{};
        // Scan code 0 has no usage, so 0 is sent in its place and the text is what still
        // identifies the key.
        QTest::newRow("unknown scan code keeps its text")
            << int(Qt::Key_A) << 0u << "a" << click
            << QList<KeySent>{{"a", 0, 0, true}, {"", 0, 0, false}};
    }
    void keysReachTheCoreInEveryMode()
    {
        QFETCH(int, key);
        QFETCH(quint32, scanCode);
        QFETCH(QString, text);
        QFETCH(QList<int>, steps);
        QFETCH(QList<KeySent>, expected);
        build();
        for (const QString mode : {"legacy", "map", "translate"}) {
            // The mode is stored in the core first and the input model then updates from it; in
            // the opposite order the model would work with the mode of the previous pass.
            lvtest::await(m_s->core().sessionSetKeyboardMode(m_ffi->sessionId, mode));
            lvtest::run(m_ffi->inputModel->updateKeyboardMode());
            for (int step : steps) {
                if (step == press) {
                    sendKey(QEvent::KeyPress, key, scanCode, text);
                } else if (step == repeat) {
                    // What X11 delivers for a held key: a release and a press, both repeats.
                    sendKey(QEvent::KeyRelease, key, scanCode, text, true);
                    sendKey(QEvent::KeyPress, key, scanCode, text, true);
                } else {
                    sendKey(QEvent::KeyRelease, key, scanCode, text);
                }
            }
            // takeKeys() also empties the record, so each mode is compared on its own. All three
            // modes run in one window, which works because the steps of each row end with the key
            // released.
            QCOMPARE(m_s->takeKeys(*m_ffi), expected);
        }
        QCOMPARE(m_window->keysSeen, 0);
    }

    void keysAreHandledEvenWhenIgnored_data()
    {
        QTest::addColumn<bool>("viewOnly");
        QTest::addColumn<QString>("inputSource");
        // Each row gives one reason for a key not to be sent: the session is view-only, or the
        // input source is the one where the core reads the keyboard itself.
        QTest::newRow("view-only session") << true << "Input source 2";
        QTest::newRow("core reads the keyboard") << false << "Input source 1";
    }
    void keysAreHandledEvenWhenIgnored()
    {
        QFETCH(bool, viewOnly);
        QFETCH(QString, inputSource);
        build();
        m_ffi->ffiModel->setViewOnly(viewOnly);
        m_s->context->stateGlobal().inputSource = inputSource;
        sendKey(QEvent::KeyPress, Qt::Key_A, 38, "a");
        sendKey(QEvent::KeyRelease, Qt::Key_A, 38, "");
        // Put back before the checks, because a failing QCOMPARE returns from the test at once and
        // would skip this line. The state belongs to the shared sessions, which outlive the test.
        m_s->context->stateGlobal().inputSource = QStringLiteral("Input source 2");
        QCOMPARE(m_window->keysSeen, 0);
        QVERIFY(m_s->takeKeys(*m_ffi).isEmpty());
    }

    void windowShortcutsDoNotTakeThePeersKeys()
    {
        build();
        int fired = 0;
        auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), m_window.get());
        connect(shortcut, &QShortcut::activated, this, [&] { ++fired; });
        // QTest::keyClick() offers the press to the shortcuts first, as a real key press would be.
        // sendKey() delivers straight to the widget, so with it the shortcut could not fire in any
        // case and the test would prove nothing.
        QTest::keyClick(m_scope, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(fired, 0);
        QVERIFY(!m_s->takeKeys(*m_ffi).isEmpty());
    }

    void tabStaysWithThePeer()
    {
        build();
        auto *other = new QWidget(m_window.get());
        other->setFocusPolicy(Qt::StrongFocus);
        // QWidget::event() uses Tab to move the focus before keyPressEvent() is reached, so the
        // scope has to claim it earlier. As with Enter, the control character is dropped and the
        // usage, 0x2B, is sent. Only a press is sent here, hence the single expected message.
        sendKey(QEvent::KeyPress, Qt::Key_Tab, 23, "\t");
        QCOMPARE(QApplication::focusWidget(), m_scope);
        QCOMPARE(m_s->takeKeys(*m_ffi), (QList<KeySent>{{"", 0x2B, 0, true}}));
    }

    // The window minimised and shown again: a field over the view that had the keys keeps them,
    // and the view takes them back only when nothing had them (the window's blur cleared them
    // from it).
    void windowShownAgainLeavesTheKeysWhereTheyWere_data()
    {
        QTest::addColumn<bool>("fieldHadThem");
        QTest::newRow("a field over the view had them") << true;
        QTest::newRow("nothing had them") << false;
    }
    void windowShownAgainLeavesTheKeysWhereTheyWere()
    {
        QFETCH(bool, fieldHadThem);
        build();
        auto *field = new QLineEdit(m_window.get());
        field->show();
        if (fieldHadThem)
            field->setFocus(Qt::OtherFocusReason);
        else
            m_scope->clearFocus();
        // Asks the window and not QApplication: a window remembers which child has its focus even
        // while it is inactive, so the answer does not depend on the window system activating it
        // in time. After clearFocus() it is null.
        QCOMPARE(m_window->focusWidget(), fieldHadThem ? field : nullptr);
        m_window->showMinimized();
        m_window->showNormal();
        // The cast gives both branches a common type, since QLineEdit* and RawKeyFocusScope* do
        // not convert to each other.
        QCOMPARE(m_window->focusWidget(), fieldHadThem ? static_cast<QWidget *>(field) : m_scope);
    }

    // The focus moves between the scope and another widget of the window while keys go up and
    // down: a key pressed while something else had the keys is not the peer's (neither its
    // repeats nor its release), and a key pressed over the session is released for the peer
    // exactly once, when the scope loses the keys, wherever its own release goes. Steps: "A+"
    // a press, "A*" a repeat (as X11 gives it: a release and a press, both repeats), "A-" a
    // release; "out" and "in" move the focus away and back.
    void keysPressedElsewhereAreNotThePeers_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<KeySent>>("expected");
        const KeySent aDown{"a", 4, 0, true}, aUp{"", 4, 0, false};
        const KeySent escDown{"", 0x29, 0, true}, escUp{"", 0x29, 0, false};
        const KeySent shiftDown{"", 0xE1, 0, true}, shiftUp{"", 0xE1, 0, false};
        const KeySent ctrlDown{"", 0xE0, 0, true}, ctrlUp{"", 0xE0, 0, false};
        QTest::newRow("release of a key pressed elsewhere")
            << QStringList{"out", "Esc+", "in", "Esc-"} << QList<KeySent>{};
        // The press went to the other widget, so the scope has no press of its own on record. The
        // two repeats and the release that arrive after "in" therefore send nothing.
        QTest::newRow("repeats and release of a key held since before the focus came")
            << QStringList{"out", "A+", "A*", "in", "A*", "A*", "A-"} << QList<KeySent>{};
        // The first "Esc-" belongs to the press made elsewhere and is dropped. From the second
        // "Esc+" on the key is the peer's: press and repeat give two downs, the release gives the
        // up.
        QTest::newRow("that key pressed again here is the peer's")
            << QStringList{"out", "Esc+", "in", "Esc-", "Esc+", "Esc*", "Esc-"}
            << QList<KeySent>{escDown, escDown, escUp};
        QTest::newRow("held here, released elsewhere")
            << QStringList{"A+", "A*", "out", "A-"} << QList<KeySent>{aDown, aDown, aUp};
        // The up is sent at "out", not at "A-". After that the key no longer counts as pressed
        // here, so the later repeat and release add nothing, although the user held it throughout.
        QTest::newRow("held here, released after the focus came back")
            << QStringList{"A+", "out", "in", "A*", "A-"} << QList<KeySent>{aDown, aUp};
        QTest::newRow("held modifier released once")
            << QStringList{"Shift+", "out", "in", "Shift-"} << QList<KeySent>{shiftDown, shiftUp};
        // All three ups are sent at "out", in reverse order of pressing: A, Shift, Ctrl. The
        // releases that follow go to the other widget.
        QTest::newRow("held chord: the last pressed goes first")
            << QStringList{"Ctrl+", "Shift+", "A+", "out", "A-", "Shift-", "Ctrl-"}
            << QList<KeySent>{ctrlDown, shiftDown, aDown, aUp, shiftUp, ctrlUp};
        QTest::newRow("keys pressed and released here")
            << QStringList{"out", "in", "Shift+", "A+", "A*", "A-", "Shift-"}
            << QList<KeySent>{shiftDown, aDown, aDown, aUp, shiftUp};
    }
    void keysPressedElsewhereAreNotThePeers()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<KeySent>, expected);
        struct Key
        {
            int key;
            quint32 scanCode;
            QString text;
        };
        // Scan codes 38, 9, 50 and 37 correspond to the usages 4, 0x29, 0xE1 and 0xE0 in the
        // expected rows. The text of Escape is a control character, which is why its expected text
        // is empty.
        const QMap<QString, Key> keys{{"A", {Qt::Key_A, 38, "a"}},
                                      {"Esc", {Qt::Key_Escape, 9, "\x1b"}},
                                      {"Shift", {Qt::Key_Shift, 50, ""}},
                                      {"Ctrl", {Qt::Key_Control, 37, ""}}};
        build();
        auto *other = new QWidget(m_window.get());
        other->setFocusPolicy(Qt::StrongFocus);
        other->show();
        for (const QString &step : steps) {
            if (step == QLatin1String("out")) {
                other->setFocus(Qt::OtherFocusReason);
                // Confirms that the focus really moved; otherwise the following keys would go to
                // the wrong widget and the comparison at the end would be hard to read.
                QCOMPARE(QApplication::focusWidget(), other);
                continue;
            }
            if (step == QLatin1String("in")) {
                m_scope->setFocus(Qt::OtherFocusReason);
                QCOMPARE(QApplication::focusWidget(), m_scope);
                continue;
            }
            // The last character is the kind of step and the rest is the key's name: "Shift+"
            // splits into "Shift" and '+'.
            const Key k = keys.value(step.chopped(1));
            const QChar kind = step.back();
            if (kind == '+') {
                sendKey(QEvent::KeyPress, k.key, k.scanCode, k.text);
            } else if (kind == '*') {
                sendKey(QEvent::KeyRelease, k.key, k.scanCode, k.text, true);
                sendKey(QEvent::KeyPress, k.key, k.scanCode, k.text, true);
            } else {
                sendKey(QEvent::KeyRelease, k.key, k.scanCode, k.text);
            }
        }
        QCOMPARE(m_s->takeKeys(*m_ffi), expected);
        // No modifier is left held for the mouse messages either.
        QVERIFY(!m_ffi->inputModel->shift() && !m_ffi->inputModel->ctrl());
        // The model's own list of keys still to be released must be empty as well, or a later loss
        // of focus could send a second up.
        QVERIFY(m_ffi->inputModel->toReleaseKeys().isEmpty());
    }

    void pointerPositionsByViewStyle_data()
    {
        QTest::addColumn<ScrollStyle>("style");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QPointF>("scroll");
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QString>("move"); // the move's "x","y"; "" when dropped
        // 1:1 the 1920x1080 desktop is larger than the 1200x772 view: the picture follows the
        // pointer (6 and 8 to the top-left) and the point sent is the one under it then.
        QTest::newRow("auto, scale 1") << ScrollStyle::scrollauto << 1.0 << QPointF()
                                       << QPoint(10, 20) << R"("x":"16","y":"27")";
        // The pointer is divided by the scale: 100 / 0.5 = 200 and 50 / 0.5 = 100.
        QTest::newRow("auto, half scale") << ScrollStyle::scrollauto << 0.5 << QPointF()
                                          << QPoint(100, 50) << R"("x":"200","y":"100")";
        // 1000 / 0.5 = 2000 and 700 / 0.5 = 1400 lie outside the 1920x1080 display, so the move is
        // dropped.
        QTest::newRow("auto, beyond the display")
            << ScrollStyle::scrollauto << 0.5 << QPointF() << QPoint(1000, 700) << "";
        // The scroll is a fraction of the scaled picture, here 3840x2160. For x: 0.5 * 3840 + 100
        // = 2020, divided by 2 gives 1010. For y: 0.25 * 2160 + 100 = 640, divided by 2 gives 320.
        QTest::newRow("scroll bars, scrolled")
            << ScrollStyle::scrollbar << 2.0 << QPointF(0.5, 0.25) << QPoint(100, 100)
            << R"("x":"1010","y":"320")";
        // Same arithmetic as with scroll bars: (1920 + 1000) / 2 = 1460 and (1080 + 500) / 2 =
        // 790.
        QTest::newRow("edge scrolling, scrolled to the end")
            << ScrollStyle::scrolledge << 2.0 << QPointF(0.5, 0.5) << QPoint(1000, 500)
            << R"("x":"1460","y":"790")";
    }
    void pointerPositionsByViewStyle()
    {
        QFETCH(ScrollStyle, style);
        QFETCH(double, scale);
        QFETCH(QPointF, scroll);
        QFETCH(QPoint, pointer);
        QFETCH(QString, move);
        build();
        CanvasModel &canvas = *m_ffi->canvasModel;
        canvas.setScrollStyle(style);
        canvas.setScale(scale);
        canvas.setScrollPercent(scroll.x(), scroll.y());
        // The image gets its real size only once build() has shown the window, so the canvas is
        // set up after it. The offsets are zeroed last, so each row starts with the picture in the
        // top-left corner.
        canvas.setSize(m_image->size());
        canvas.setX(0);
        canvas.setY(0);
        hoverAt(pointer);
        sendMouse(QEvent::MouseButtonPress, pointer, Qt::LeftButton, Qt::LeftButton);
        sendMouse(QEvent::MouseButtonRelease, pointer, Qt::LeftButton, {});
        // A press and release carry no position; a left release is sent even off the displays.
        QStringList expected;
        // In the row with a dropped move the press is dropped too, which leaves the up as the only
        // message.
        if (!move.isEmpty()) {
            expected << QStringLiteral(R"({"buttons":"","type":"",%1})").arg(move)
                     << R"({"buttons":"left","type":"down","x":"0","y":"0"})";
        }
        expected << R"({"buttons":"left","type":"up","x":"0","y":"0"})";
        QCOMPARE(m_s->takeMouse(*m_ffi), expected);
        // The region reports the press to the page in every row, also where the peer gets no
        // press, so a click beyond the display still brings the focus to the scope.
        QVERIFY(m_pageCalls.contains("down"));
    }

    void doubleClickAndSecondButton()
    {
        build();
        const QPoint p(40, 30);
        hoverAt(p);
        // Qt's order for a double click: the second press arrives as a double click.
        sendMouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        sendMouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, {});
        // Reaches the peer as an ordinary down, so the peer sees down, up, down and can recognise
        // the double click itself.
        sendMouse(QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
        // The right button pressed and released while the left is held.
        sendMouse(QEvent::MouseButtonPress, p, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
        // While both buttons are held the move names no button, and once the right one is up the
        // next move names the left again. The positions are the offsets added to (40, 30): first
        // (45, 35), then (46, 36).
        sendMouse(QEvent::MouseMove, p + QPoint(5, 5), Qt::NoButton,
                  Qt::LeftButton | Qt::RightButton);
        sendMouse(QEvent::MouseButtonRelease, p, Qt::RightButton, Qt::LeftButton);
        sendMouse(QEvent::MouseMove, p + QPoint(6, 6), Qt::NoButton, Qt::LeftButton);
        sendMouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, {});
        QCOMPARE(m_s->takeMouse(*m_ffi),
                 QStringList({R"({"buttons":"","type":"","x":"40","y":"30"})",
                              R"({"buttons":"left","type":"down","x":"0","y":"0"})",
                              R"({"buttons":"left","type":"up","x":"0","y":"0"})",
                              R"({"buttons":"left","type":"down","x":"0","y":"0"})",
                              R"({"buttons":"right","type":"down","x":"0","y":"0"})",
                              R"({"buttons":"","type":"","x":"45","y":"35"})",
                              R"({"buttons":"right","type":"up","x":"0","y":"0"})",
                              R"({"buttons":"left","type":"","x":"46","y":"36"})",
                              R"({"buttons":"left","type":"up","x":"0","y":"0"})"}));
    }

    // After a click collapsed a widget under the pointer, Qt's first motion can carry a stale
    // window position (the window's top-left corner) beside the right local and screen ones: the
    // point sent is the one under the pointer.
    void staleWindowPositionOfAMotion()
    {
        build();
        const QPoint local(40, 30);
        // Built by hand because sendMouse() would derive a matching window position. Here the
        // local and screen positions agree on (40, 30) and only the window position, (-1, 0), is
        // wrong.
        QMouseEvent e(QEvent::MouseMove, QPointF(local), QPointF(-1, 0),
                      m_image->mapToGlobal(QPointF(local)), Qt::NoButton, {}, Qt::NoModifier);
        QApplication::sendEvent(m_image, &e);
        QCOMPARE(m_s->takeMouse(*m_ffi),
                 QStringList({R"({"buttons":"","type":"","x":"40","y":"30"})"}));
    }

    // In relative mouse mode a region over part of the picture (the quality monitor's) reports
    // its pointer in the picture region's coordinates: the picture's place in the window and the
    // motion across the two regions stay whole. Each row: the local origin set or not.
    void regionOverThePictureKeepsThePicturesPositions_data()
    {
        QTest::addColumn<bool>("origin");
        QTest::newRow("positions in the picture region's coordinates") << true;
        QTest::newRow("positions in the region's own") << false;
    }
    void regionOverThePictureKeepsThePicturesPositions()
    {
        QFETCH(bool, origin);
        build();
        // Has no image or cursor of its own and is a child of the window, beside the scope rather
        // than inside it, so its local coordinates differ from the picture's.
        auto *over =
            new RawPointerMouseRegion(m_ffi->inputModel, nullptr, std::nullopt, m_window.get());
        over->setGeometry(700, 60, 200, 80);
        over->show();
        if (origin)
            over->setLocalOrigin(m_region);
        RelativeMouseModel &rel = m_ffi->inputModel->relativeMouse();
        // Replaces the real window's metrics with fixed ones, so the outcome does not depend on
        // where the window system placed the window.
        rel.setWindowMetricsReader([] {
            return RelativeMouseModel::WindowMetrics{
                QRectF(0, 0, 1200, 800), RelativeMouseModel::WindowMetrics::View{1, {1200, 800}}};
        });
        m_ffi->inputModel->updateImageWidgetSize(QSizeF(m_region->size()));
        QVERIFY(m_ffi->inputModel->setRelativeMouseMode(true));
        // The mode may come on some time after the request was accepted, so the test waits for it
        // before moving the pointer.
        QTRY_VERIFY(m_ffi->inputModel->relativeMouseMode().value());
        // A first motion in the picture region gives the model the picture's own place and
        // position, which the motion over the other region must then keep.
        hoverAt(QPoint(690, 100));
        const QPoint local(10, 10);
        // The local point (10, 10) is (710, 70) in the window. The picture starts 28 below the
        // window's top, so in its coordinates the point is (710, 42); without the origin the
        // region reports its own (10, 10).
        QMouseEvent e(QEvent::MouseMove, QPointF(local),
                      over->mapTo(m_window.get(), QPointF(local)),
                      over->mapToGlobal(QPointF(local)), Qt::NoButton, {}, Qt::NoModifier);
        QApplication::sendEvent(over, &e);
        const QPointF regionTopLeft = m_region->mapTo(m_window.get(), QPointF(0, 0));
        // Comparing with `origin` checks both rows: the places must be equal when the origin is
        // set and must differ when it is not. The position check below works the same way.
        QCOMPARE(rel.pointerRegionTopLeftGlobal() == regionTopLeft, origin);
        const QPointF inPicture = m_region->mapFromGlobal(over->mapToGlobal(QPointF(local)));
        QCOMPARE(rel.lastPointerPosition() == inPicture, origin);
        // The mode is switched off and the simulated core left to settle before cleanup() destroys
        // the session.
        m_ffi->inputModel->setRelativeMouseMode(false);
        QVERIFY(m_s->sim().settle());
    }

    void heldModifiersDecorateAndAreReleasedOnLeaving()
    {
        build();
        // Enter and leave are sent by hand, so the test does not depend on where the real pointer
        // is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(m_region, &enter);
        sendKey(QEvent::KeyPress, Qt::Key_Control, 105, "");
        sendKey(QEvent::KeyPress, Qt::Key_Shift, 50, "");
        hoverAt(QPoint(7, 8));
        QCOMPARE(
            m_s->takeMouse(*m_ffi).last(),
            QString(R"({"buttons":"","type":"","x":"7","y":"8","ctrl":"true","shift":"true"})"));
        // Drops the two presses, so the next takeKeys() holds only what leaving the region sends.
        m_s->takeKeys(*m_ffi);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(m_region, &leave);
        // Last pressed goes first, as with a lost focus: left shift (0xE1), then right control
        // (0xE4). The side is kept, so the key released is the one that was pressed.
        QCOMPARE(m_s->takeKeys(*m_ffi),
                 (QList<KeySent>{{"", 0xE1, 0, false}, {"", 0xE4, 0, false}}));
        QVERIFY(!m_ffi->inputModel->ctrl() && !m_ffi->inputModel->shift());
        QVERIFY(m_pageCalls.contains("exit"));
    }

    void cursorOnlyOutsideViewOnlySessions_data()
    {
        QTest::addColumn<bool>("viewOnly");
        QTest::addColumn<bool>("ownCursor");
        QTest::newRow("controlling") << false << true;
        QTest::newRow("view only") << true << false;
    }
    void cursorOnlyOutsideViewOnlySessions()
    {
        QFETCH(bool, viewOnly);
        QFETCH(bool, ownCursor);
        m_ffi->ffiModel->setViewOnly(viewOnly);
        build(QCursor(Qt::CrossCursor));
        m_region->updateCursor();
        // QWidget sets this attribute in setCursor() and clears it in unsetCursor(), so it tells
        // whether the region shows a cursor of its own or inherits its parent's.
        QCOMPARE(m_region->testAttribute(Qt::WA_SetCursor), ownCursor);
    }

    void cameraRegionNeverControlsThePeer()
    {
        m_ffi->connType = ConnType::viewCamera;
        // Builds its own window in place of build(), whose wiring is for the other region type. As
        // a local it is destroyed before cleanup() releases the session.
        Window window;
        auto *layout = new QVBoxLayout(&window);
        auto *image = new QWidget;
        auto *region = new CameraRawPointerMouseRegion(m_ffi->inputModel, image);
        int downs = 0;
        connect(region, &CameraRawPointerMouseRegion::pressed, &window, [&downs] { ++downs; });
        layout->addWidget(region);
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint p(20, 20);
        // A hover, a press, a drag and a release. The button states are spelled out as
        // Qt::MouseButtons because the entries of the list must all have the same tuple type.
        for (auto [type, button, buttons] :
             {std::tuple{QEvent::MouseMove, Qt::NoButton, Qt::MouseButtons()},
              std::tuple{QEvent::MouseButtonPress, Qt::LeftButton,
                         Qt::MouseButtons(Qt::LeftButton)},
              std::tuple{QEvent::MouseMove, Qt::NoButton, Qt::MouseButtons(Qt::LeftButton)},
              std::tuple{QEvent::MouseButtonRelease, Qt::LeftButton, Qt::MouseButtons()}}) {
            // sendMouse() cannot be used here: it addresses m_image, which only build() sets.
            QMouseEvent e(type, QPointF(p), image->mapTo(&window, QPointF(p)),
                          image->mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
            QApplication::sendEvent(image, &e);
        }
        // Above the top edge: handled as the top row, and still nothing reaches the peer.
        QMouseEvent above(QEvent::MouseMove, QPointF(20, -30), QPointF(20, -30), QPointF(20, -30),
                          Qt::NoButton, {}, Qt::NoModifier);
        QApplication::sendEvent(image, &above);
        // The press is still reported to the page, exactly once, while the session gets no mouse
        // message at all.
        QCOMPARE(downs, 1);
        QVERIFY(m_s->takeMouse(*m_ffi).isEmpty());
    }
};

// The class is declared in a .cpp file with Q_OBJECT, so the generated .moc has to be included
// after it; without it the meta-object code would be missing at link time.
LV_TEST_MAIN(TestInputRegions)
#include "tst_input_regions.moc"
