// The input model against the stand-in core: key events in every keyboard mode and the
// conditions that swallow them, modifier releases owed on entering and leaving the image, mouse
// messages from pointer events in order, the mapping of view points to remote points for each
// scroll style, the display edges, the hold-back while the peer's own user moves the mouse, and
// the taps and moves of touch gestures and mobile actions.

#include "support/input_session.h"
#include "support/manual_clock.h"
#include "support/test_registry.h"

#include <QTest>

using namespace lv;
using lvtest::InputSessions;
using lvtest::KeySent;
using lvtest::run;

namespace {

// Fields not set here keep the defaults of RemoteKeyEvent. The usage carries the USB HID keyboard
// page in its upper half: 0x70004 is page 7, key 4.
RemoteKeyEvent key(quint32 usage, quint64 logical, const QString &character,
                   RemoteKeyEvent::Kind kind)
{
    RemoteKeyEvent e;
    e.physicalKey = usage;
    e.logicalKey = logical;
    e.character = character;
    e.kind = kind;
    return e;
}

constexpr auto down = RemoteKeyEvent::Kind::down;
constexpr auto repeat = RemoteKeyEvent::Kind::repeat;
constexpr auto up = RemoteKeyEvent::Kind::up;

// The event lists kind, buttons and position, while this helper takes the position first so that a
// plain hover needs one argument. Buttons is a bit mask: 1 is left, 2 is right, 3 is both held.
InputPointerEvent mouse(QPointF position, int buttons = 0,
                        PointerDeviceKind kind = PointerDeviceKind::mouse)
{
    return InputPointerEvent{kind, buttons, position};
}

} // namespace

// Lets the ScrollStyle column pass through the QVariant behind addColumn and QFETCH. The macro has
// to stand outside any namespace and ahead of its first use below.
Q_DECLARE_METATYPE(lv::ScrollStyle)

class TestInputModel : public QObject
{
    Q_OBJECT

private:
    // One holder serves the whole run: it is built in initTestCase, cleared before each test
    // function and data row, and destroyed in cleanupTestCase. Mind the difference between
    // m_s.reset(), which destroys the holder, and m_s->reset(), which keeps it and clears its
    // state.
    std::unique_ptr<InputSessions> m_s;

    // A mouse that has hovered over the image, as every live mouse has before it presses.
    void hover(FFI &ffi, QPointF view)
    {
        // Tests name points in view coordinates, but the model takes window coordinates, so
        // inWindow converts them for the given session. The event has no button bits set, which
        // makes it a plain move.
        ffi.inputModel->onPointHoverImage(mouse(InputSessions::inWindow(ffi, view.x(), view.y())));
    }

private slots:
    void initTestCase() { m_s = std::make_unique<InputSessions>(); }
    void cleanupTestCase() { m_s.reset(); }
    void init() { m_s->reset(); }

    void keysAreSentAlikeInEveryKeyboardMode_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("legacy") << "legacy";
        QTest::newRow("map") << "map";
        QTest::newRow("translate") << "translate";
    }
    void keysAreSentAlikeInEveryKeyboardMode()
    {
        QFETCH(QString, mode);
        auto ffi = m_s->open("Windows");
        // The mode is stored in the core first and then read back by updateKeyboardMode. With the
        // two steps swapped, the model would hold whatever mode the core had before.
        lvtest::await(m_s->core().sessionSetKeyboardMode(ffi->sessionId, mode));
        run(ffi->inputModel->updateKeyboardMode());
        QCOMPARE(ffi->inputModel->keyboardMode(), mode);
        // Caps is off, num and scroll are on, so the lock modes are 4 + 8 = 12, the third value in
        // each key expected below.
        ffi->inputModel->setLockStateReader([] {
            return InputModel::LockState{false, true, true};
        });

        auto &model = *ffi->inputModel;
        model.handleKeyEvent(key(0x70004, LogicalKeys::qtKeyBase + 'A', "a", down));
        model.handleKeyEvent(key(0x70004, LogicalKeys::qtKeyBase + 'A', "a", repeat));
        // The release carries no text, and the message is expected to have an empty name too; the
        // key is still identified by its usage.
        model.handleKeyEvent(key(0x70004, LogicalKeys::qtKeyBase + 'A', "", up));
        // A modifier is sent like every other key; the usage is masked to its id.
        model.handleKeyEvent(key(0x700E1, LogicalKeys::shiftLeft, "", down));
        model.handleKeyEvent(key(0x700E1, LogicalKeys::shiftLeft, "", up));
        // A repeat goes out as another press, so down, repeat, up gives true, true, false. Usage
        // 0x70004 becomes 4 and 0x700E1 becomes 0xE1. The list is the same for the three modes.
        QCOMPARE(m_s->takeKeys(*ffi), (QList<KeySent>{{"a", 4, 12, true},
                                                      {"a", 4, 12, true},
                                                      {"", 4, 12, false},
                                                      {"", 0xE1, 12, true},
                                                      {"", 0xE1, 12, false}}));
    }

    void keyboardModeWithoutAnswerIsLegacy()
    {
        auto ffi = m_s->open("Windows");
        // An empty string stands for a core that has no mode to give; the model must then fall
        // back to "legacy" instead of keeping the empty value.
        lvtest::await(m_s->core().sessionSetKeyboardMode(ffi->sessionId, QString()));
        run(ffi->inputModel->updateKeyboardMode());
        QCOMPARE(ffi->inputModel->keyboardMode(), QString("legacy"));
    }

    void lockModes_data()
    {
        QTest::addColumn<bool>("caps");
        QTest::addColumn<bool>("num");
        QTest::addColumn<bool>("scroll");
        // The modes are a bit mask: caps is 2, num is 4 and scroll is 8, so the three together
        // give 2 + 4 + 8 = 14. Bit 1 stays clear.
        QTest::addColumn<int>("modes");
        QTest::newRow("none") << false << false << false << 0;
        QTest::newRow("caps") << true << false << false << 2;
        QTest::newRow("num") << false << true << false << 4;
        QTest::newRow("scroll") << false << false << true << 8;
        QTest::newRow("all") << true << true << true << 14;
    }
    void lockModes()
    {
        QFETCH(bool, caps);
        QFETCH(bool, num);
        QFETCH(bool, scroll);
        QFETCH(int, modes);
        auto ffi = m_s->open("Windows");
        ffi->inputModel->setLockStateReader([=] {
            return InputModel::LockState{caps, num, scroll};
        });
        QCOMPARE(ffi->inputModel->buildLockModes(), modes);
    }

    void keysSwallowedWithoutSending_data()
    {
        QTest::addColumn<bool>("viewOnly");
        QTest::addColumn<bool>("camera");
        // "Input source 2" is the setting under which the model sends keys itself. Four rows use
        // it, so that what blocks the key there is the view-only flag, the camera connection or
        // the key itself, and not the source.
        QTest::addColumn<QString>("inputSource");
        QTest::addColumn<quint32>("usage");
        QTest::newRow("view-only session") << true << false << "Input source 2" << 0x70004u;
        QTest::newRow("camera session") << false << true << "Input source 2" << 0x70004u;
        QTest::newRow("core reads the keyboard") << false << false << "Input source 1" << 0x70004u;
        QTest::newRow("left windows key") << false << false << "Input source 2" << 0x700E3u;
        QTest::newRow("right windows key") << false << false << "Input source 2" << 0x700E7u;
    }
    void keysSwallowedWithoutSending()
    {
        QFETCH(bool, viewOnly);
        QFETCH(bool, camera);
        QFETCH(QString, inputSource);
        QFETCH(quint32, usage);
        auto ffi = m_s->open("Windows");
        ffi->ffiModel->setViewOnly(viewOnly);
        if (camera)
            ffi->connType = ConnType::viewCamera;
        m_s->context->stateGlobal().inputSource = inputSource;
        // True means the event was consumed. The key must not travel on to other handlers in the
        // interface even though nothing is sent to the peer, and that holds for the release as
        // well as the press.
        QVERIFY(ffi->inputModel->handleKeyEvent(key(usage, LogicalKeys::metaLeft, "", down)));
        QVERIFY(ffi->inputModel->handleKeyEvent(key(usage, LogicalKeys::metaLeft, "", up)));
        // The input source belongs to the context and not to this session, so it is put back ahead
        // of the last check: a failing QVERIFY returns from the function at once.
        m_s->context->stateGlobal().inputSource = QStringLiteral("Input source 2");
        QVERIFY(m_s->takeKeys(*ffi).isEmpty());
    }

    void modifierReleasesOwedOnLeaving_data()
    {
        QTest::addColumn<QList<quint32>>("pressed");
        // Each released entry is a name, the usage id, the lock modes and the pressed flag; false
        // marks a release.
        QTest::addColumn<QList<KeySent>>("released");
        QTest::newRow("right alt")
            << QList<quint32>{0x700E6} << QList<KeySent>{{"", 0xE6, 0, false}};
        // The right alt (0xE6) is pressed first and the left (0xE2) second, yet the left is
        // released first: the order comes from the slots and not from the presses.
        QTest::newRow("left then right alt: slot order")
            << QList<quint32>{0x700E6, 0x700E2}
            << QList<KeySent>{{"", 0xE2, 0, false}, {"", 0xE6, 0, false}};
        // Pressed as 0xE0, 0xE5, 0xE2 and released as 0xE5, 0xE0, 0xE2: the shift slot comes
        // before the control slot, and alt follows both.
        QTest::newRow("control, right shift and alt: slot order")
            << QList<quint32>{0x700E0, 0x700E5, 0x700E2}
            << QList<KeySent>{{"", 0xE5, 0, false}, {"", 0xE0, 0, false}, {"", 0xE2, 0, false}};
    }
    void modifierReleasesOwedOnLeaving()
    {
        QFETCH(QList<quint32>, pressed);
        QFETCH(QList<KeySent>, released);
        // A usage that is not in this map yields logical key 0 from value(), so a new row with
        // another modifier needs an entry here.
        static const QMap<quint32, quint64> logical = {{0x700E0, LogicalKeys::controlLeft},
                                                       {0x700E5, LogicalKeys::shiftRight},
                                                       {0x700E2, LogicalKeys::altLeft},
                                                       {0x700E6, LogicalKeys::altRight}};
        auto ffi = m_s->open("Windows");
        auto &model = *ffi->inputModel;
        for (quint32 usage : pressed)
            model.handleKeyEvent(key(usage, logical.value(usage), "", down));
        // Each row presses at least one alt, which is why this check fits them all. A row without
        // alt would fail here before reaching the releases.
        QVERIFY(model.alt());
        // Drops the recorded presses, so that the comparison after leaving sees the releases
        // alone.
        m_s->takeKeys(*ffi);
        model.enterOrLeave(false);
        QCOMPARE(m_s->takeKeys(*ffi), released);
        // Sending a release also empties its slot. Otherwise entering again would release the same
        // keys a second time, which the last check rules out.
        QVERIFY(model.toReleaseKeys().isEmpty());
        QVERIFY(!model.alt() && !model.ctrl() && !model.shift() && !model.command());
        // Nothing is owed any more.
        model.enterOrLeave(true);
        QVERIFY(m_s->takeKeys(*ffi).isEmpty());
    }

    void leavingClearsFlagsEvenWhenReleasesCannotBeSent()
    {
        auto ffi = m_s->open("Windows");
        auto &model = *ffi->inputModel;
        model.handleKeyEvent(key(0x700E0, LogicalKeys::controlLeft, "", down));
        model.handleKeyEvent(key(0x700E1, LogicalKeys::shiftLeft, "", down));
        // View-only is switched on after the two presses, so the peer has already received them
        // and holds both keys down when leaving can no longer send the releases.
        ffi->ffiModel->setViewOnly(true);
        model.enterOrLeave(false);
        // The local flags and the owed releases are separate state. The flags are cleared at once,
        // so later events carry no stale modifiers, while the slots stay filled until a release
        // can really be sent.
        QVERIFY(!model.ctrl() && !model.shift());
        // The peer is still owed them: they go out once input is allowed again.
        ffi->ffiModel->setViewOnly(false);
        m_s->takeKeys(*ffi);
        // Entering also flushes what is owed, so the peer is not left with stuck keys. Shift
        // (0xE1) goes before control (0xE0) although control was pressed first, again by slot.
        model.enterOrLeave(true);
        QCOMPARE(m_s->takeKeys(*ffi), (QList<KeySent>{{"", 0xE1, 0, false}, {"", 0xE0, 0, false}}));
    }

    void releasingOneShiftClearsTheFlag()
    {
        auto ffi = m_s->open("Windows");
        auto &model = *ffi->inputModel;
        model.handleKeyEvent(key(0x700E1, LogicalKeys::shiftLeft, "", down));
        model.handleKeyEvent(key(0x700E5, LogicalKeys::shiftRight, "", down));
        model.handleKeyEvent(key(0x700E5, LogicalKeys::shiftRight, "", up));
        // There is one shift flag for both keys, and a release of either clears it, although the
        // left key is still down. The slots are kept per key, so the left one stays owed.
        QVERIFY(!model.shift());
        QVERIFY(model.toReleaseKeys()[ToReleaseKeys::lShift].has_value());
        QVERIFY(!model.toReleaseKeys()[ToReleaseKeys::rShift].has_value());
        hover(*ffi, {100, 100});
        // The message has no shift entry, which shows that the mouse follows the flag and not the
        // slots. last() needs a non-empty list, so the hover must have sent something.
        QCOMPARE(m_s->takeMouse(*ffi).last(),
                 QString(R"({"buttons":"","type":"","x":"100","y":"100"})"));
    }

    void enterAndLeaveReachTheCoreOnlyWhenItReadsTheKeyboard_data()
    {
        QTest::addColumn<QString>("inputSource");
        QTest::addColumn<QStringList>("kinds");
        QTest::newRow("interface reads keys") << "Input source 2" << QStringList();
        // Two entries are expected, one for entering and one for leaving. When the interface reads
        // the keys itself, neither call is passed on.
        QTest::newRow("core reads keys")
            << "Input source 1" << QStringList({"enter_or_leave", "enter_or_leave"});
    }
    void enterAndLeaveReachTheCoreOnlyWhenItReadsTheKeyboard()
    {
        QFETCH(QString, inputSource);
        QFETCH(QStringList, kinds);
        auto ffi = m_s->open("Windows");
        m_s->context->stateGlobal().inputSource = inputSource;
        ffi->inputModel->enterOrLeave(true);
        ffi->inputModel->enterOrLeave(false);
        m_s->context->stateGlobal().inputSource = QStringLiteral("Input source 2");
        QStringList logged = m_s->inputKinds(*ffi);
        // Mouse entries are left out of the comparison because this test is about the notice to
        // the core; whether entering or leaving also moves the pointer does not matter here.
        logged.removeAll(QStringLiteral("mouse"));
        QCOMPARE(logged, kinds);
        // Entering makes the session the core's current one.
        const QJsonArray current = m_s->sim().lastCall("set_cur_session_id");
        // The id is compared without braces and without regard to case, since QUuid prints
        // lower-case digits and the logged argument need not have the same form.
        QVERIFY(current.at(0).toString().contains(ffi->sessionId.toString(QUuid::WithoutBraces),
                                                  Qt::CaseInsensitive));
    }

    void pointerSequencesSendTheseMessages_data()
    {
        QTest::addColumn<QList<InputPointerEvent>>("events"); // kind of event in `phases`
        // Runs parallel to the events: phases[i] names the handler that receives events[i], so
        // both lists need the same length.
        QTest::addColumn<QStringList>("phases");
        QTest::addColumn<bool>("control");
        QTest::addColumn<QStringList>("expected");
        const auto at = [](double x, double y, int b = 0) {
            return mouse(QPointF(x, y), b);
        };
        QTest::newRow("hover sends a move without buttons")
            << QList<InputPointerEvent>{at(100, 200)} << QStringList{"hover"} << false
            << QStringList{R"({"buttons":"","type":"","x":"100","y":"200"})"};
        // The press message has x and y of 0: it carries the button alone, and the position comes
        // from the move sent before it.
        QTest::newRow("press with control after a hover")
            << QList<InputPointerEvent>{at(10, 10), at(10, 10, 1)} << QStringList{"hover", "down"}
            << true
            << QStringList{R"({"buttons":"","type":"","x":"10","y":"10","ctrl":"true"})",
                           R"({"buttons":"left","type":"down","x":"0","y":"0","ctrl":"true"})"};
        // A change in the button mask during a move is sent as a press or release in place of the
        // move. Going from 1 to 3 adds bit 2, hence "right" down; going from 3 to 1 drops it,
        // hence "right" up. With both held, a move names no button, and with the left alone it
        // says "left". Eight events give eight messages.
        QTest::newRow("second button during a drag")
            << QList<InputPointerEvent>{at(10, 10),    at(10, 10, 1), at(20, 20, 1), at(20, 20, 3),
                                        at(30, 30, 3), at(30, 30, 1), at(40, 40, 1), at(40, 40, 0)}
            << QStringList{"hover", "down", "move", "move", "move", "move", "move", "up"} << false
            << QStringList{R"({"buttons":"","type":"","x":"10","y":"10"})",
                           R"({"buttons":"left","type":"down","x":"0","y":"0"})",
                           R"({"buttons":"left","type":"","x":"20","y":"20"})",
                           R"({"buttons":"right","type":"down","x":"0","y":"0"})",
                           R"({"buttons":"","type":"","x":"30","y":"30"})",
                           R"({"buttons":"right","type":"up","x":"0","y":"0"})",
                           R"({"buttons":"left","type":"","x":"40","y":"40"})",
                           R"({"buttons":"left","type":"up","x":"0","y":"0"})"};
        // Entering the image is not enough to bring the mouse to life; without a hover, the press
        // and its release are both dropped.
        QTest::newRow("a press before any hover sends nothing")
            << QList<InputPointerEvent>{at(10, 10, 1), at(10, 10, 0)} << QStringList{"down", "up"}
            << false << QStringList();
        // The touch events send nothing here and also cancel the effect of the first hover, so the
        // mouse press and release at 12,12 are dropped. The hover at 14,14 sends a move again, and
        // the next press goes through.
        QTest::newRow("a touch press makes the mouse wait for a hover")
            << QList<InputPointerEvent>{at(10, 10),
                                        mouse({10, 10}, 1, PointerDeviceKind::touch),
                                        mouse({10, 10}, 0, PointerDeviceKind::touch),
                                        at(12, 12, 1),
                                        at(12, 12, 0),
                                        at(14, 14),
                                        at(14, 14, 1)}
            << QStringList{"hover", "down", "up", "down", "up", "hover", "down"} << false
            << QStringList{R"({"buttons":"","type":"","x":"10","y":"10"})",
                           R"({"buttons":"","type":"","x":"14","y":"14"})",
                           R"({"buttons":"left","type":"down","x":"0","y":"0"})"};
    }
    void pointerSequencesSendTheseMessages()
    {
        QFETCH(QList<InputPointerEvent>, events);
        QFETCH(QStringList, phases);
        QFETCH(bool, control);
        QFETCH(QStringList, expected);
        auto ffi = m_s->open("Windows");
        auto &model = *ffi->inputModel;
        // Control is set before entering, and entering must leave it alone: the control row
        // expects the entry even in the first hover message. Leaving, by contrast, clears the
        // flags.
        model.setCtrl(control);
        model.enterOrLeave(true);
        for (int i = 0; i < events.size(); ++i) {
            InputPointerEvent e = events[i];
            // The rows hold view coordinates because the data function has no session yet; the
            // conversion needs the one just opened.
            e.position = InputSessions::inWindow(*ffi, e.position.x(), e.position.y());
            if (phases[i] == "hover")
                model.onPointHoverImage(e);
            else if (phases[i] == "down")
                model.onPointDownImage(e);
            else if (phases[i] == "move")
                model.onPointMoveImage(e);
            else
                model.onPointUpImage(e);
        }
        QCOMPARE(m_s->takeMouse(*ffi), expected);
    }

    void negativeYIsTheTopRow()
    {
        // Full screen without a border: the view starts at the window's top-left corner.
        StateGlobal &state = m_s->context->stateGlobal();
        // Full screen and the zero border are set before the session opens, and the event below
        // uses raw window coordinates without inWindow. The x of 50 therefore arrives as 50, and
        // the y of -40 is raised to 0.
        state.fullscreen.set(true);
        const double border = state.windowBorderWidth.value();
        state.windowBorderWidth.set(0);
        auto ffi = m_s->open("Windows");
        ffi->inputModel->onPointHoverImage(mouse(QPointF(50, -40)));
        // These settings are shared through the context, so they are put back before the
        // comparison, which returns early when it fails.
        state.fullscreen.set(false);
        state.windowBorderWidth.set(border);
        QCOMPARE(m_s->takeMouse(*ffi),
                 QStringList({R"({"buttons":"","type":"","x":"50","y":"0"})"}));
    }

    void firstPressAfterEnteringIsPrecededByAMove()
    {
        auto ffi = m_s->open("Windows");
        auto &model = *ffi->inputModel;
        // This hover makes the mouse live; without it the press below would send nothing at all.
        // Its own message is discarded before the press.
        hover(*ffi, {5, 5});
        model.enterOrLeave(false);
        model.enterOrLeave(true);
        m_s->takeMouse(*ffi);
        // The pointer may have moved elsewhere while outside, and a press message carries no
        // position. The model therefore sends a move to 300,400 first, so that the click lands
        // under the pointer.
        model.onPointDownImage(mouse(InputSessions::inWindow(*ffi, 300, 400), 1));
        QCOMPARE(m_s->takeMouse(*ffi),
                 QStringList({R"({"buttons":"","type":"","x":"300","y":"400"})",
                              R"({"buttons":"left","type":"down","x":"0","y":"0"})"}));
    }

    void viewOnlyPressesFollowShowMyCursor_data()
    {
        QTest::addColumn<bool>("showMyCursor");
        QTest::addColumn<int>("sent");
        // The two messages are the hover's move and the press. View-only alone blocks both;
        // showing one's own cursor lets them through again.
        QTest::newRow("show my cursor on") << true << 2;
        QTest::newRow("show my cursor off") << false << 0;
    }
    void viewOnlyPressesFollowShowMyCursor()
    {
        QFETCH(bool, showMyCursor);
        QFETCH(int, sent);
        auto ffi = m_s->open("Windows");
        ffi->ffiModel->setViewOnly(true);
        ffi->ffiModel->setShowMyCursor(showMyCursor);
        hover(*ffi, {10, 10});
        ffi->inputModel->onPointDownImage(mouse(InputSessions::inWindow(*ffi, 10, 10), 1));
        QCOMPARE(m_s->takeMouse(*ffi).size(), sent);
    }

    void cameraSessionSendsNoMouse()
    {
        auto ffi = m_s->open("Windows");
        // The type is changed after opening, so the model has to consult it at the time of each
        // input. Hover, press, tap and scroll cover both the pointer path and the touch path.
        ffi->connType = ConnType::viewCamera;
        hover(*ffi, {10, 10});
        ffi->inputModel->onPointDownImage(mouse(InputSessions::inWindow(*ffi, 10, 10), 1));
        run(ffi->inputModel->tap(MouseButtons::left));
        run(ffi->inputModel->scroll(1));
        QVERIFY(m_s->takeMouse(*ffi).isEmpty());
    }

    void viewPointsMapToRemotePoints_data()
    {
        QTest::addColumn<ScrollStyle>("style");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<QPointF>("scroll");
        QTest::addColumn<QSizeF>("view");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<QString>("expected");
        const QRectF hd(0, 0, 1920, 1080);
        // The remote point is (pointer - offset) / scale: 100 / 0.5 = 200 and 50 / 0.5 = 100.
        QTest::newRow("auto, half scale")
            << ScrollStyle::scrollauto << 0.5 << QPointF(0, 0) << QPointF() << QSizeF(960, 540)
            << hd << QPointF(100, 50) << "200,100";
        // The offset is taken off before scaling: 140 - 40 = 100 and 130 - 30 = 100.
        QTest::newRow("auto, offset image")
            << ScrollStyle::scrollauto << 1.0 << QPointF(40, 30) << QPointF() << QSizeF(1920, 1080)
            << hd << QPointF(140, 130) << "100,100";
        // The display's origin is added last: 100 / 0.5 = 200, and -1920 + 200 = -1720. Negative
        // remote coordinates are therefore valid.
        QTest::newRow("auto, display left of the origin")
            << ScrollStyle::scrollauto << 0.5 << QPointF(0, 0) << QPointF() << QSizeF(960, 540)
            << QRectF(-1920, 0, 1920, 1080) << QPointF(100, 50) << "-1720,100";
        // Plain division would give 1918,1078. The expected point is one further on each axis;
        // otherwise the last remote column and row could not be reached at half scale.
        QTest::newRow("auto, last view pixels reach the last remote pixels")
            << ScrollStyle::scrollauto << 0.5 << QPointF(0, 0) << QPointF() << QSizeF(960, 540)
            << hd << QPointF(959, 539) << "1919,1079";
        // The scroll value is a fraction of the scaled image and not of the part that overflows
        // the view: 0.25 * 1600 = 400, plus the pointer's 100, gives 500.
        QTest::newRow("scroll bars, a quarter scrolled")
            << ScrollStyle::scrollbar << 1.0 << QPointF() << QPointF(0.25, 0) << QSizeF(1000, 800)
            << QRectF(0, 0, 1600, 900) << QPointF(100, 10) << "500,10";
        // The margins are (2000 - 1600) / 2 = 200 and (1200 - 900) / 2 = 150. So x is 300 - 200 +
        // 100 for the display's origin = 200, and y is 200 - 150 = 50.
        QTest::newRow("scroll bars, display smaller than the view is centred")
            << ScrollStyle::scrollbar << 1.0 << QPointF() << QPointF() << QSizeF(2000, 1200)
            << QRectF(100, 0, 1600, 900) << QPointF(300, 200) << "200,50";
        // The scaled image is 2000 by 2000, so half scrolled is 1000 on each axis: (200 + 1000) /
        // 2 = 600 and (100 + 1000) / 2 = 550.
        QTest::newRow("edge scrolling, both fractions")
            << ScrollStyle::scrolledge << 2.0 << QPointF() << QPointF(0.5, 0.5)
            << QSizeF(1000, 1000) << QRectF(0, 0, 1000, 1000) << QPointF(200, 100) << "600,550";
    }
    void viewPointsMapToRemotePoints()
    {
        QFETCH(ScrollStyle, style);
        QFETCH(double, scale);
        QFETCH(QPointF, offset);
        QFETCH(QPointF, scroll);
        QFETCH(QSizeF, view);
        QFETCH(QRectF, rect);
        QFETCH(QPointF, pointer);
        QFETCH(QString, expected);
        auto ffi = m_s->open("Linux", rect);
        CanvasModel &canvas = *ffi->canvasModel;
        canvas.setScrollStyle(style);
        canvas.setScale(scale);
        canvas.setX(offset.x());
        canvas.setY(offset.y());
        canvas.setScrollPercent(scroll.x(), scroll.y());
        canvas.setSize(view);
        const QPointF w = InputSessions::inWindow(*ffi, pointer.x(), pointer.y());
        const auto point =
            ffi->inputModel->handlePointerDevicePos("mouse", false, "", w.x(), w.y());
        QVERIFY(point.has_value());
        // The cast cuts fractions toward zero, so the rows compare whole pixels and small rounding
        // in the mapping does not matter.
        QCOMPARE(QStringLiteral("%1,%2").arg(qint64(point->x())).arg(qint64(point->y())), expected);
    }

    void canvasWithoutScaleMapsNothing_data()
    {
        // The mapping divides by the scale, so zero has no result and a negative one would mirror
        // the picture. NaN needs its own row because each ordered comparison with it is false, so
        // a guard written as scale <= 0 would let it pass.
        QTest::addColumn<double>("scale");
        QTest::newRow("zero") << 0.0;
        QTest::newRow("negative") << -1.0;
        QTest::newRow("not a number") << qQNaN();
    }
    void canvasWithoutScaleMapsNothing()
    {
        QFETCH(double, scale);
        auto ffi = m_s->open("Windows");
        ffi->canvasModel->setScale(scale);
        const QPointF w = InputSessions::inWindow(*ffi, 10, 10);
        QCOMPARE(ffi->inputModel->handlePointerDevicePos("mouse", false, "", w.x(), w.y()),
                 std::nullopt);
    }

    void displayEdges_data()
    {
        QTest::addColumn<bool>("strict");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QString>("expected"); // "" for none
        // Two pixels past the edge are forgiven and six are not, as the next row shows. On Windows
        // the point snaps to 1920, which is the width itself.
        QTest::newRow("windows: just past the right edge snaps onto it")
            << true << "Windows"
            << "" << 0 << QPointF(1922, 500) << "1920,500";
        QTest::newRow("windows: too far right is dropped") << true << "Windows"
                                                           << "" << 0 << QPointF(1926, 500) << "";
        // A left release must reach the peer even from outside, or the button would stay down
        // there. The point is passed on as it is, without snapping. The right button in the next
        // row gets no such exception.
        QTest::newRow("windows: a left release too far right is kept")
            << true << "Windows"
            << "up" << 1 << QPointF(1926, 500) << "1926,500";
        QTest::newRow("windows: a right release too far right is dropped")
            << true << "Windows"
            << "up" << 2 << QPointF(1926, 500) << "";
        // The same point as in the first row ends at 1919, since on Linux the limit is the width
        // less one.
        QTest::newRow("linux: the last column is one less")
            << true << "Linux"
            << "" << 0 << QPointF(1922, 500) << "1919,500";
        QTest::newRow("snaps onto the top-left") << true << "Linux"
                                                 << "" << 0 << QPointF(-5, -3) << "0,0";
        // Without strict, the distance does not count in the same way: 10 pixels outside on one
        // axis is pulled back to 0, while the next row, outside on both axes, gives no point.
        QTest::newRow("loose: one axis outside is clamped")
            << false << "Windows"
            << "" << 0 << QPointF(-10, 500) << "0,500";
        QTest::newRow("loose: both axes outside is dropped") << false << "Windows"
                                                             << "" << 0 << QPointF(-10, -10) << "";
    }
    void displayEdges()
    {
        QFETCH(bool, strict);
        QFETCH(QString, platform);
        QFETCH(QString, type);
        QFETCH(int, buttons);
        QFETCH(QPointF, point);
        QFETCH(QString, expected);
        // The function is static and gets the display rectangle and platform as arguments, so no
        // session is opened here.
        const auto got = InputModel::getPointInRemoteRect(strict, platform, "mouse", type,
                                                          QRectF(0, 0, 1920, 1080), buttons,
                                                          point.x(), point.y());
        QCOMPARE(got ? QStringLiteral("%1,%2").arg(got->x()).arg(got->y()) : QString(), expected);
    }

    void touchPointsOutsideAreKeptWhenStrict()
    {
        // The point lies 200 pixels past a display of 100 by 100, far more than a mouse move is
        // forgiven, and still comes back unchanged because the kind is "touch".
        const auto got =
            InputModel::getPointInRemoteRect(true, QStringLiteral("Linux"), "touch", "pan_start",
                                             QRectF(0, 0, 100, 100), 1, 300, 300);
        QCOMPARE(got, std::optional<QPointF>(QPointF(300, 300)));
    }

    void nearestEdge_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QPointF>("expected");
        // The distances are 4 to the last row (1079) and far more to the other edges, so only y
        // changes. The last row and column are height - 1 and width - 1.
        QTest::newRow("near the bottom: last row") << QPointF(900, 1075) << QPointF(900, 1079);
        QTest::newRow("near the left") << QPointF(3, 500) << QPointF(0, 500);
        QTest::newRow("near the right") << QPointF(1917, 500) << QPointF(1919, 500);
        QTest::newRow("near the top") << QPointF(900, 2) << QPointF(900, 0);
        // The left and top edges are both 2 away, so neither is the nearest, and the point is
        // returned as given.
        QTest::newRow("a corner tie moves nothing") << QPointF(2, 2) << QPointF(2, 2);
    }
    void nearestEdge()
    {
        QFETCH(QPointF, point);
        QFETCH(QPointF, expected);
        QCOMPARE(InputModel::setNearestEdge(QRectF(0, 0, 1920, 1080), point.x(), point.y()),
                 expected);
    }

    void leavingTheViewPutsThePointerOnTheNearestEdge()
    {
        auto ffi = m_s->open("Linux");
        // A fast pointer can leave before a move at the very edge is reported. From 900,1077 the
        // nearest edge is the bottom, so a move to 900,1079 is sent, as setNearestEdge would place
        // it.
        ffi->inputModel->tryMoveEdgeOnExit(InputSessions::inWindow(*ffi, 900, 1077));
        QCOMPARE(m_s->takeMouse(*ffi),
                 QStringList({R"({"buttons":"","type":"","x":"900","y":"1079"})"}));
    }

    void peerUserHoldsLocalMouseBack()
    {
        // Declared ahead of the session so that it is destroyed after it, since locals are
        // destroyed in reverse order.
        lvtest::ManualClock clock;
        auto ffi = m_s->open("Windows");
        CursorModel &cursor = *ffi->cursorModel;
        hover(*ffi, {100, 100});
        m_s->takeMouse(*ffi);
        // The peer's own user just moved the mouse.
        cursor.setPeerMovedAt(clock.now());
        cursor.setLocalHasMouse(false);
        // The point is 100 pixels away on each axis, so it is the recent peer movement, and not
        // the size of the step, that holds it back.
        hover(*ffi, {200, 200});
        QVERIFY(m_s->takeMouse(*ffi).isEmpty());
        // A second later, small steps still leave it to the peer; a larger one takes it back.
        clock.advance(1001);
        // Steps count from the pointer's latest position, even when that was held back: 200 to 205
        // is small, although 205 is far from the last sent 100.
        hover(*ffi, {205, 205});
        hover(*ffi, {210, 210});
        QVERIFY(m_s->takeMouse(*ffi).isEmpty());
        // A step of 20 takes the mouse back. The step of 1 that follows is sent as well, because
        // the local side now has the mouse and small steps are no longer held.
        hover(*ffi, {230, 210});
        hover(*ffi, {231, 210});
        QCOMPARE(m_s->takeMouse(*ffi),
                 QStringList({R"({"buttons":"","type":"","x":"230","y":"210"})",
                              R"({"buttons":"","type":"","x":"231","y":"210"})"}));
    }

    void tapsAndTouchMoves()
    {
        auto ffi = m_s->open("Android");
        auto &model = *ffi->inputModel;
        model.setShift(true);
        run(model.tap(MouseButtons::right));
        // Fractions are cut toward zero and not rounded: 10.9 becomes 10 and -3.7 becomes -3.
        run(model.moveMouse(10.9, -3.7));
        run(model.scroll(-3));
        // These messages are compared as text, so the order of the JSON entries counts. The shift
        // flag is appended to each of the four, the wheel included.
        QCOMPARE(m_s->takeMouse(*ffi),
                 QStringList({R"({"type":"down","buttons":"right","shift":"true"})",
                              R"({"type":"up","buttons":"right","shift":"true"})",
                              R"({"x":"10","y":"-3","shift":"true"})",
                              R"({"id":"700800900","type":"wheel","y":"-3","shift":"true"})"}));
    }

    void withoutKeyboardPermissionOnlyTheTouchWheelIsSent()
    {
        auto ffi = m_s->open("Android");
        ffi->ffiModel->setPermissions({{QStringLiteral("keyboard"), false}});
        run(ffi->inputModel->tap(MouseButtons::left));
        run(ffi->inputModel->moveMouse(1, 1));
        run(ffi->inputModel->scroll(1));
        // The tap and the move are dropped while scroll() still sends its wheel message. This is
        // the touch path; a wheel event arriving through onPointerSignalImage is covered by the
        // next test and is stopped.
        QCOMPARE(m_s->takeMouse(*ffi),
                 QStringList({R"({"id":"700800900","type":"wheel","y":"1"})"}));
    }

    // Withdrawn keyboard and mouse control stops every kind of pointer input, as it stops keys.
    void pointerInputNeedsKeyboardPermission_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("keyboard");
        const QList<std::pair<const char *, const char *>> inputs{
            {"pointer", "Windows"},        {"wheel", "Windows"},        {"trackpad pan", "Windows"},
            {"trackpad pinch", "Windows"}, {"trackpad pan", "Android"},
        };
        // Each of the five inputs runs both ways, giving ten rows. The granted rows show that the
        // input does produce a message, without which an empty result in the withdrawn rows would
        // prove nothing.
        for (const auto &[input, platform] : inputs)
            for (const bool keyboard : {true, false})
                QTest::addRow("%s toward %s, keyboard %s", input, platform,
                              keyboard ? "granted" : "withdrawn")
                    << QString(input) << QString(platform) << keyboard;
    }
    void pointerInputNeedsKeyboardPermission()
    {
        QFETCH(QString, input);
        QFETCH(QString, platform);
        QFETCH(bool, keyboard);
        auto ffi = m_s->open(platform);
        ffi->ffiModel->setPermissions({{QStringLiteral("keyboard"), keyboard}});
        auto &model = *ffi->inputModel;
        const QPointF at = InputSessions::inWindow(*ffi, 100, 100);
        if (input == "pointer") {
            model.onPointHoverImage(mouse(at));
            model.onPointDownImage(mouse(at, 1));
            model.onPointMoveImage(mouse(at + QPointF(5, 5), 1));
            model.onPointUpImage(mouse(at + QPointF(5, 5)));
        } else if (input == "wheel") {
            model.onPointerSignalImage(InputScrollEvent{QPointF(0, -3)});
        } else {
            const bool pinch = input == "trackpad pinch";
            model.onPointerPanZoomStart(InputPanZoomEvent{at, QPointF(), 1.0});
            // A pan changes the offset and keeps the scale at 1.0, while a pinch keeps the offset
            // at zero and goes to 1.5, so each row drives one of the two.
            model.onPointerPanZoomUpdate(
                InputPanZoomEvent{at, pinch ? QPointF() : QPointF(30, 40), pinch ? 1.5 : 1.0});
            model.onPointerPanZoomEnd(InputPanZoomEvent{at, QPointF(), 1.0});
        }
        // Asks for the kinds of input logged and not just for mouse messages, so a trackpad
        // message sent by another route counts too.
        const QStringList sent = m_s->inputKinds(*ffi);
        if (keyboard)
            QVERIFY(!sent.isEmpty());
        else
            QCOMPARE(sent, QStringList());
    }

    // Over a desktop larger than the view the canvas follows the pointer whether or not the peer
    // grants keyboard and mouse control; only the message to the peer depends on it.
    void canvasFollowsThePointerWithOrWithoutControl_data()
    {
        QTest::addColumn<bool>("keyboard");
        QTest::addColumn<QStringList>("sent");
        // With the canvas at -1280,-720 the view's corner maps to 1280 + 1280 = 2560 and 720 + 720
        // = 1440, which is one past the end, so the last pixel 2559,1439 is sent.
        QTest::newRow("keyboard granted")
            << true << QStringList({R"({"buttons":"","type":"","x":"2559","y":"1439"})"});
        QTest::newRow("keyboard withdrawn") << false << QStringList();
    }
    void canvasFollowsThePointerWithOrWithoutControl()
    {
        QFETCH(bool, keyboard);
        QFETCH(QStringList, sent);
        auto ffi = m_s->open("Linux", QRectF(0, 0, 2560, 1440));
        ffi->ffiModel->setPermissions({{QStringLiteral("keyboard"), keyboard}});
        CanvasModel &canvas = *ffi->canvasModel;
        canvas.setScrollStyle(ScrollStyle::scrollauto);
        canvas.setSize(QSizeF(1280, 720));
        // The view's bottom-right corner shows the desktop's bottom-right corner.
        hover(*ffi, {1280, 720});
        // The canvas can move by 2560 - 1280 = 1280 across and 1440 - 720 = 720 down, and the
        // corner asks for all of it. Both rows must pass this check; only the message differs.
        QCOMPARE(QPointF(canvas.x(), canvas.y()), QPointF(-1280, -720));
        QCOMPARE(m_s->takeMouse(*ffi), sent);
    }

    // Sending the pointer again (the view style changed, a toolbar menu closed) sends where it
    // last was, over the picture or over a menu above it, and the picture follows it there. A
    // pointer never seen there has no position: nothing is sent and the picture stays where it is
    // (not at the desktop's top-left corner).
    void refreshSendsTheLastPointerPositionIfAny_data()
    {
        QTest::addColumn<QString>("seen");
        QTest::addColumn<QPointF>("canvasAfter");
        QTest::addColumn<QStringList>("sent");
        // The view's (320, 180) over the desktop's (640, 360).
        const QStringList there{R"({"buttons":"","type":"","x":"640","y":"360"})"};
        QTest::newRow("never seen") << "" << QPointF(-640, -360) << QStringList();
        // A pointer a quarter of the way across moves the canvas a quarter of its range: 1280 / 4
        // = 320 and 720 / 4 = 180. The remote point is then 320 + 320 = 640 and 180 + 180 = 360.
        QTest::newRow("hovered over the picture") << "hover" << QPointF(-320, -180) << there;
        QTest::newRow("over a toolbar menu") << "menu" << QPointF(-320, -180) << there;
    }
    void refreshSendsTheLastPointerPositionIfAny()
    {
        QFETCH(QString, seen);
        QFETCH(QPointF, canvasAfter);
        QFETCH(QStringList, sent);
        auto ffi = m_s->open("Linux", QRectF(0, 0, 2560, 1440));
        CanvasModel &canvas = *ffi->canvasModel;
        canvas.setScrollStyle(ScrollStyle::scrollauto);
        canvas.setSize(QSizeF(1280, 720));
        if (seen == QLatin1String("hover"))
            hover(*ffi, {320, 180});
        else if (seen == QLatin1String("menu"))
            ffi->inputModel->setLastMousePos(InputSessions::inWindow(*ffi, 320, 180));
        // The hover row has already sent one move; dropping it leaves the message from
        // refreshMousePos as the only one to compare.
        m_s->takeMouse(*ffi);
        // Centred again, as a view style places it.
        canvas.setX(-640);
        canvas.setY(-360);
        ffi->inputModel->refreshMousePos();
        QCOMPARE(QPointF(canvas.x(), canvas.y()), canvasAfter);
        QCOMPARE(m_s->takeMouse(*ffi), sent);
    }

    // Whatever way the pointer came, once it rests the picture shows what its last position
    // asks for and the peer's pointer is the point under it: a move is mapped through the canvas
    // it has just moved, and leaving the view never pans the picture past its edges.
    void jumpsEndWithThePictureAndPointerAtTheLastPosition_data()
    {
        // The exit points lie outside the 1280 by 720 view on purpose: y = -28 is above it, x =
        // 1400 is past the right edge and y = 800 is below the bottom.
        QTest::addColumn<QList<QPointF>>("exits");
        QTest::newRow("from the corner straight to the middle") << QList<QPointF>();
        QTest::newRow("out over the tab bar and back") << QList<QPointF>({{640, -28}});
        QTest::newRow("out past the right and bottom edges and back")
            << QList<QPointF>({{1400, 360}, {640, 800}});
    }
    void jumpsEndWithThePictureAndPointerAtTheLastPosition()
    {
        QFETCH(QList<QPointF>, exits);
        auto ffi = m_s->open("Linux", QRectF(0, 0, 2560, 1440));
        CanvasModel &canvas = *ffi->canvasModel;
        canvas.setScrollStyle(ScrollStyle::scrollauto);
        canvas.setSize(QSizeF(1280, 720));
        // The rectangle spans x from -1280 to 0 and y from -720 to 0. QRectF::contains accepts
        // points on the edge, so a canvas panned fully to one side still passes.
        const QRectF panRange(-1280, -720, 1280, 720);
        // Starts at the far corner with the canvas at -1280,-720, so that the way back to the
        // middle is a large jump.
        hover(*ffi, {1280, 720});
        for (const QPointF &exit : exits) {
            ffi->inputModel->tryMoveEdgeOnExit(InputSessions::inWindow(*ffi, exit.x(), exit.y()));
            QVERIFY2(panRange.contains(QPointF(canvas.x(), canvas.y())),
                     qPrintable(QStringLiteral("canvas at %1,%2").arg(canvas.x()).arg(canvas.y())));
        }
        m_s->takeMouse(*ffi);
        hover(*ffi, {640, 360});
        QCOMPARE(QPointF(canvas.x(), canvas.y()), QPointF(-640, -360));
        // The middle of the view asks for a canvas at -640,-360, and 640 + 640 = 1280, 360 + 360 =
        // 720. Mapped through the old canvas of the corner, x would have come out as 640 + 1280 =
        // 1920. One message is expected, with no correcting move after it.
        QCOMPARE(m_s->takeMouse(*ffi),
                 QStringList({R"({"buttons":"","type":"","x":"1280","y":"720"})"}));
    }

    void mobileBackDependsOnPeerVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("button");
        QTest::newRow("1.3.7 taps right") << "1.3.7"
                                          << "right";
        QTest::newRow("1.3.8 taps back") << "1.3.8"
                                         << "back";
        // The last part of 1.4.0 is smaller than that of 1.3.8, so this row fails if the parts are
        // compared without regard to their order.
        QTest::newRow("1.4.0 taps back") << "1.4.0"
                                         << "back";
    }
    void mobileBackDependsOnPeerVersion()
    {
        QFETCH(QString, version);
        QFETCH(QString, button);
        auto ffi = m_s->open("Android");
        // Set after opening and before the call, since the button is chosen from the version when
        // the action runs.
        ffi->ffiModel->pi().version = version;
        run(ffi->inputModel->onMobileBack());
        const QString press = QStringLiteral(R"({"type":"down","buttons":"%1"})").arg(button);
        const QString release = QStringLiteral(R"({"type":"up","buttons":"%1"})").arg(button);
        QCOMPARE(m_s->takeMouse(*ffi), QStringList({press, release}));
    }

    void mobileKeyTapsPressThenRelease()
    {
        auto ffi = m_s->open("Android");
        run(ffi->inputModel->onMobileVolumeDown());
        // One call gives a complete press and release of the same key, so nothing is left held
        // down on the peer.
        QCOMPARE(m_s->takeKeys(*ffi),
                 (QList<KeySent>{{"vellum_key", 129, 0, true}, {"vellum_key", 129, 0, false}}));
    }

    void exitRelativeModeWhileOffSendsNothing()
    {
        auto ffi = m_s->open("Windows");
        ffi->inputModel->exitRelativeMouseModeWithKeyRelease();
        // Only key messages are ruled out; other kinds of input in the log would not fail this
        // test.
        QVERIFY(!m_s->inputKinds(*ffi).contains("key"));
    }

    void aGoneSessionSendsNothingAndAnswersDefaults()
    {
        auto ffi = m_s->open("Windows");
        // The model outlives its session object.
        std::unique_ptr<InputModel> orphan(ffi->inputModel);
        orphan->setParent(nullptr);
        ffi.reset();
        QCOMPARE(orphan->peerPlatform(), std::nullopt);
        QCOMPARE(orphan->peerVersion(), QString());
        // Without a session the key is still reported as consumed, whereas the mouse event on the
        // next line is reported as not handled.
        QVERIFY(orphan->handleKeyEvent(key(0x70004, 0, "a", down)));
        QVERIFY(!orphan->handleMouse({0, "mousemove"}, QPointF(10, 40)));
        // No session is left to read messages from, so these three calls are checked just by
        // returning without a crash or a hang.
        run(orphan->onMobileBack());
        run(orphan->scroll(1));
        orphan->enterOrLeave(false);
    }
};

// The class has Q_OBJECT and is defined in a .cpp file, so the moc output has to be included after
// it, as on the next line, or the link fails.
LV_TEST_MAIN(TestInputModel)
#include "tst_input_model.moc"
