// Keys and the mouse on a live remote-control page reach the stand-in core as the exact input
// messages, in order: keys in every keyboard mode, pointer presses, drags and releases mapped to
// remote coordinates for each view style, a picture larger than the view following the pointer
// into the window's resize border, and the picture's key focus across window focus changes,
// dialogs, clicks and the menus of the session's toolbar.

#include "context/window_context.h"
#include "desktop/cm/chat_page.h"
#include "desktop/menus/popup_menu_route.h"
#include "desktop/session/image_paint.h"
#include "desktop/session/remote_page.h"
#include "desktop/tabs/window_action_panel.h"
#include "desktop/toolbar/remote_toolbar.h"
#include "desktop/toolbar/toolbar_menu_buttons.h"
#include "desktop/toolbar/toolbar_state.h"
#include "generated_bridge.h"
#include "models/cm/chat_model.h"
#include "models/display/canvas_model.h"
#include "models/display/image_model.h"
#include "models/input/input_model.h"
#include "models/input/relative_mouse_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/state_model.h"
#include "reactive/completer.h"
#include "reactive/tasks.h"
#include "support/coro_test.h"
#include "support/remote_page_fixture.h"
#include "support/session_harness.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "support/wheel_events.h"
#include "ui/dialogs/login_dialog.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/gestures/raw_key_focus_scope.h"
#include "ui/gestures/raw_pointer_mouse_region.h"
#include "ui/overlays/draggable_chat_window.h"
#include "ui/overlays/overlay_dialog_entry.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/toolbar/toolbar_entries.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPointingDevice>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <stdexcept>

using namespace lv;
using lvtest::q;
using lvtest::RemotePageFixture;
using lvtest::run;

namespace {

constexpr int kWaitMs = 20000;

// One key event as the window system delivers it: press or release, Qt's key, the Linux input
// event code of the physical key, and the text it typed.
struct Stroke
{
    bool press = true;
    int key = 0;
    quint32 evdev = 0;
    QString text;
    Qt::KeyboardModifiers modifiers;
};

Stroke down(int key, quint32 evdev, const QString &text = {}, Qt::KeyboardModifiers mods = {})
{
    return Stroke{true, key, evdev, text, mods};
}

Stroke up(int key, quint32 evdev, const QString &text = {}, Qt::KeyboardModifiers mods = {})
{
    return Stroke{false, key, evdev, text, mods};
}

// A key message as the core logged it.
struct KeyMessage
{
    QString character;
    int usbHid = 0;
    bool down = false;
    bool operator==(const KeyMessage &) const = default;
};

QDebug operator<<(QDebug d, const KeyMessage &k)
{
    QDebugStateSaver saver(d);
    return d.nospace() << "(" << k.character << ", " << k.usbHid << ", " << (k.down ? "down" : "up")
                       << ")";
}

// Every entry of a log as text, so a comparison shows what arrived in what order.
QStringList describe(const QJsonArray &log)
{
    QStringList out;
    for (const QJsonValue &v : log) {
        const QJsonObject e = v.toObject();
        const QString kind = e.value("kind").toString();
        if (kind == QLatin1String("vellum_key")) {
            out << QStringLiteral("key %1 %2 %3 locks %4")
                       .arg(e.value("character").toString())
                       .arg(e.value("usb_hid").toInt())
                       .arg(e.value("down").toBool() ? "down" : "up")
                       .arg(e.value("lock_modes").toInt());
        } else if (kind == QLatin1String("mouse")) {
            out << QStringLiteral("mouse %1")
                       .arg(e.value("msg").toObject().value("type").toString());
        } else {
            out << kind;
        }
    }
    return out;
}

// A toolbar menu's entries that come once the test lets them, as from a core that answers late;
// came counts their arrivals.
QCoro::Task<QList<PopupMenuItem>> lateEntries(reactive::Future<void> answer,
                                              std::shared_ptr<int> came)
{
    co_await answer;
    ++*came;
    PopupMenuItem item;
    item.child = [](PopupMenuScope &, QWidget *parent) -> QWidget * {
        return new QLabel(QStringLiteral("Late entry"), parent);
    };
    co_return QList<PopupMenuItem>{item};
}

// A toolbar menu's entries that cannot be had: the core's answer is a failure.
QCoro::Task<QList<PopupMenuItem>> failingEntries()
{
    throw std::runtime_error("the core did not answer");
    co_return {};
}

} // namespace

Q_DECLARE_METATYPE(QList<Stroke>)
Q_DECLARE_METATYPE(QList<KeyMessage>)

class TestRemotePageInput : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RemotePageFixture> m_fx;

    // A page on a new peer, with its picture up, its view settled in the given styles and the
    // window active. A peer that grants no control gets no pointer at all.
    // A page whose peer is known and its toolbar ready, while the peer's frames wait for the
    // test: the page awaits its first frame. nullptr if it never got so far.
    RemotePage *openPageAwaitingItsPicture()
    {
        RemotePage::Args args;
        args.id = m_fx->newPeer(q("{'frames_held': true}"));
        RemotePage *page = m_fx->openPage(std::move(args));
        const bool ready = QTest::qWaitFor(
            [&] {
                return page->ffi()->ffiModel->pi().isSet.value() &&
                       page->ffi()->ffiModel->waitForFirstImage().value() &&
                       page->toolbarState()->initialized().value();
            },
            kWaitMs);
        return ready ? page : nullptr;
    }

    RemotePage *openLivePage(const QByteArray &peerConfig,
                             const QString &viewStyle = QStringLiteral("original"),
                             const QString &scrollStyle = QStringLiteral("scrollbar"),
                             bool control = true)
    {
        RemotePage::Args args;
        args.id = m_fx->newPeer(peerConfig);
        RemotePage *page = m_fx->openPage(std::move(args));
        if (!m_fx->waitForPicture(page))
            return nullptr;
        // The last step of the first frame puts the remote pointer at the display's origin;
        // until then the page still moves the remote pointer by itself.
        const bool placed = QTest::qWaitFor(
            [&] {
                if (!control)
                    return page->ffi()->imageModel->firstFrameStepsDone();
                const QStringList texts = m_fx->mouseTexts(*page->ffi());
                return std::any_of(texts.begin(), texts.end(), [](const QString &t) {
                    return !t.contains(QLatin1String("\"type\""));
                });
            },
            kWaitMs);
        if (!placed)
            return nullptr;
        // Layout changes queued by the first frame update the view style first; the update
        // awaited here comes after them.
        QCoreApplication::processEvents();
        m_fx->applyStyles(page, viewStyle, scrollStyle);
        m_fx->window()->activateWindow();
        if (!QTest::qWaitForWindowActive(m_fx->window()))
            return nullptr;
        return page;
    }

    // The frameless window's resize border over the page's outer rows and columns, as deep as
    // the window makes it; it takes the pointer from the picture.
    struct ResizeBorder
    {
        QWidget bottom;
        QWidget right;
    };
    void placeResizeBorder(ResizeBorder &border)
    {
        const int depth = qCeil(m_fx->context().stateGlobal().resizeEdgeSize.value());
        const QSize window = m_fx->window()->size();
        border.bottom.setParent(m_fx->window());
        border.bottom.setGeometry(0, window.height() - depth, window.width(), depth);
        border.right.setParent(m_fx->window());
        border.right.setGeometry(window.width() - depth, 0, depth, window.height());
        for (QWidget *w : {&border.bottom, &border.right}) {
            w->show();
            w->raise();
        }
        // The window system's pointer comes into the window above the page, so that its later
        // moves over the window are moves within it, leaving the widgets they leave.
        QCursor::setPos(m_fx->window()->mapToGlobal(QPoint(500, 5)));
        QCoreApplication::processEvents();
    }

    // Delivers a key the way the window system does: to the window, which hands it to its
    // focus widget.
    void send(const Stroke &s)
    {
        QKeyEvent event(s.press ? QEvent::KeyPress : QEvent::KeyRelease, s.key, s.modifiers,
                        s.evdev + 8, 0, 0, s.text);
        QCoreApplication::sendEvent(m_fx->window()->windowHandle(), &event);
    }

    // A window position of a point of the page's view.
    static QPoint inWindow(QPoint view) { return view + QPoint(0, RemotePageFixture::kTabBar); }

    QWindow *windowHandle() { return m_fx->window()->windowHandle(); }

    QString focusName() const
    {
        QWidget *w = QApplication::focusWidget();
        return w ? QStringLiteral("%1 (%2)").arg(w->objectName(), w->metaObject()->className())
                 : QStringLiteral("none");
    }

    // The key messages of a log, in order.
    static QList<KeyMessage> keysOf(const QJsonArray &log)
    {
        QList<KeyMessage> out;
        for (const QJsonValue &v : log) {
            const QJsonObject e = v.toObject();
            if (e.value("kind").toString() == QLatin1String("vellum_key"))
                out << KeyMessage{e.value("character").toString(), e.value("usb_hid").toInt(),
                                  e.value("down").toBool()};
        }
        return out;
    }

    // The log entries after the first `from`.
    QJsonArray logSince(const FFI &ffi, qsizetype from)
    {
        const QJsonArray log = m_fx->inputLog(ffi);
        QJsonArray out;
        for (qsizetype i = from; i < log.size(); ++i)
            out.append(log.at(i));
        return out;
    }

    // Types the letter a and answers whether its press reached the core after `from` entries.
    // The session's chat as the program has it (the toolbar offers its menu then), until the
    // answer goes.
    [[nodiscard]] auto withSessionChat()
    {
        installSessionChat(m_fx->context());
        return qScopeGuard([this] {
            ToolbarSeams &seams = ToolbarSeams::of(m_fx->context());
            seams.toggleChatOverlay = nullptr;
            seams.voiceCallStatus = nullptr;
            ChatWindowSeams::of(m_fx->context()).chatPage = nullptr;
        });
    }

    bool letterReaches(const FFI &ffi, qsizetype from)
    {
        send(down(Qt::Key_A, 30, QStringLiteral("a")));
        send(up(Qt::Key_A, 30, QStringLiteral("a")));
        return keysOf(logSince(ffi, from)).contains(KeyMessage{QStringLiteral("a"), 4, true});
    }

private slots:
    void initTestCase()
    {
        m_fx = std::make_unique<RemotePageFixture>();
        // The interface reads the keyboard itself and sends each key to the core.
        m_fx->context().stateGlobal().inputSource = QStringLiteral("Input source 2");
        // Away from the page: each case starts with the pointer entering it.
        QTest::mouseMove(windowHandle(), QPoint(5, 5));
    }

    void init()
    {
        m_fx->sim().reset();
        QVERIFY(m_fx->configure(q("{'frames': {'quality_interval_ms': 0}, 'machine': "
                                  "{'use_texture_render': false}}")));
    }

    void cleanup()
    {
        QTest::mouseMove(windowHandle(), QPoint(5, 5));
        QVERIFY(m_fx->closePage());
    }

    void cleanupTestCase() { m_fx.reset(); }

    // ---- Keys ----

    // Every keyboard mode gets the same key messages: the core applies the mode. Releases carry
    // no character and control characters (Enter, Control+C) are not sent as text.
    void keys_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QList<Stroke>>("strokes");
        QTest::addColumn<QList<KeyMessage>>("expected");
        const int shiftL = 0xE1, ctrlL = 0xE0, a = 0x04, c = 0x06, enter = 0x28;
        for (const char *mode : {"map", "translate", "legacy"}) {
            QTest::addRow("%s: a letter", mode)
                << mode << QList<Stroke>{down(Qt::Key_A, 30, "a"), up(Qt::Key_A, 30, "a")}
                << QList<KeyMessage>{{"a", a, true}, {"", a, false}};
            QTest::addRow("%s: a shifted letter", mode)
                << mode
                << QList<Stroke>{down(Qt::Key_Shift, 42),
                                 down(Qt::Key_A, 30, "A", Qt::ShiftModifier),
                                 up(Qt::Key_A, 30, "A", Qt::ShiftModifier),
                                 up(Qt::Key_Shift, 42, {}, Qt::ShiftModifier)}
                << QList<KeyMessage>{
                       {"", shiftL, true}, {"A", a, true}, {"", a, false}, {"", shiftL, false}};
            QTest::addRow("%s: Enter", mode)
                << mode
                << QList<Stroke>{down(Qt::Key_Return, 28, "\r"), up(Qt::Key_Return, 28, "\r")}
                << QList<KeyMessage>{{"", enter, true}, {"", enter, false}};
            QTest::addRow("%s: Control+C", mode)
                << mode
                << QList<Stroke>{down(Qt::Key_Control, 29),
                                 down(Qt::Key_C, 46, "\x03", Qt::ControlModifier),
                                 up(Qt::Key_C, 46, "\x03", Qt::ControlModifier),
                                 up(Qt::Key_Control, 29, {}, Qt::ControlModifier)}
                << QList<KeyMessage>{
                       {"", ctrlL, true}, {"", c, true}, {"", c, false}, {"", ctrlL, false}};
        }
    }
    void keys()
    {
        QFETCH(QString, mode);
        QFETCH(QList<Stroke>, strokes);
        QFETCH(QList<KeyMessage>, expected);
        RemotePage *page = openLivePage(q("{}"));
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        lvtest::await(m_fx->bind().sessionSetKeyboardMode(ffi.sessionId, mode));
        run(ffi.inputModel->updateKeyboardMode());
        QCOMPARE(ffi.inputModel->keyboardMode(), mode);
        QVERIFY2(page->keyScope()->hasFocus(), qPrintable(focusName()));

        const qsizetype before = m_fx->inputLog(ffi).size();
        for (const Stroke &s : strokes)
            send(s);
        const QJsonArray log = logSince(ffi, before);
        // Nothing but the keys, in order, each with the lock keys that were on.
        QCOMPARE(keysOf(log), expected);
        QCOMPARE(log.size(), expected.size());
        const int locks = ffi.inputModel->buildLockModes();
        for (const QJsonValue &v : log)
            QCOMPARE(v.toObject().value("lock_modes").toInt(), locks);
        // Every modifier pressed was released: nothing is owed to the peer.
        QVERIFY(!ffi.inputModel->shift() && !ffi.inputModel->ctrl());
    }

    // ---- Pointer ----

    // A hover, a press, a drag and a release at known places of the view: the moves carry the
    // remote point, the press and release "0" and "0", every value a text, keys in order.
    void pointer_data()
    {
        QTest::addColumn<QByteArray>("peer");
        QTest::addColumn<int>("display");
        QTest::addColumn<QString>("viewStyle");
        QTest::addColumn<QString>("scrollStyle");
        QTest::addColumn<QPoint>("from"); // in the view
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QStringList>("expected");
        const QByteArray fullHd = q("{'displays': [{'width': 1920, 'height': 1080}]}");
        auto messages = [](int x1, int y1, int x2, int y2) {
            return QStringList{
                QStringLiteral("{\"buttons\":\"\",\"type\":\"\",\"x\":\"%1\",\"y\":\"%2\"}")
                    .arg(x1)
                    .arg(y1),
                QStringLiteral("{\"buttons\":\"left\",\"type\":\"down\",\"x\":\"0\",\"y\":\"0\"}"),
                QStringLiteral("{\"buttons\":\"left\",\"type\":\"\",\"x\":\"%1\",\"y\":\"%2\"}")
                    .arg(x2)
                    .arg(y2),
                QStringLiteral("{\"buttons\":\"left\",\"type\":\"up\",\"x\":\"0\",\"y\":\"0\"}"),
            };
        };
        // 1:1 from the top-left corner: a view point is the remote point.
        QTest::newRow("original with scrollbars: one to one")
            << fullHd << 0 << "original"
            << "scrollbar" << QPoint(100, 200) << QPoint(300, 400) << messages(100, 200, 300, 400);
        // 800 x 500 centred in the 1000 x 600 view: the picture starts at (100, 50).
        QTest::newRow("original smaller than the view: centred")
            << q("{'displays': [{'width': 800, 'height': 500}]}") << 0 << "original"
            << "scrollauto" << QPoint(301, 251) << QPoint(501, 451) << messages(201, 201, 401, 401);
        // Scaled by 1000 / 1920 to the view's width, 18.75 from the top: remote points are the
        // view's times 1.92, truncated.
        QTest::newRow("adaptive: scaled to fit")
            << fullHd << 0 << "adaptive"
            << "scrollauto" << QPoint(251, 301) << QPoint(501, 176) << messages(481, 541, 961, 301);
        // The second display starts right of the first, at x 1280.
        QTest::newRow("second of two displays: offset by its left edge")
            << q("{'displays': [{'width': 1280, 'height': 1024}, {'width': 1920, "
                 "'height': 1080}]}")
            << 1 << "original"
            << "scrollbar" << QPoint(100, 200) << QPoint(300, 400)
            << messages(1380, 200, 1580, 400);
    }
    void pointer()
    {
        QFETCH(QByteArray, peer);
        QFETCH(int, display);
        QFETCH(QString, viewStyle);
        QFETCH(QString, scrollStyle);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QStringList, expected);
        RemotePage *page = openLivePage(peer, viewStyle, scrollStyle);
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        if (display != ffi.ffiModel->pi().currentDisplay) {
            lvtest::await(m_fx->bind().sessionSwitchDisplay(true, ffi.sessionId, {display}));
            QTRY_COMPARE_WITH_TIMEOUT(ffi.ffiModel->pi().currentDisplay, display, kWaitMs);
            m_fx->applyStyles(page, viewStyle, scrollStyle);
        }
        qDebug() << "canvas" << ffi.canvasModel->x() << ffi.canvasModel->y()
                 << ffi.canvasModel->scale() << ffi.ffiModel->rect().value_or(QRectF());
        const qsizetype sent = m_fx->mouseTexts(ffi).size();

        QTest::mouseMove(windowHandle(), inWindow(from));
        QTest::mousePress(windowHandle(), Qt::LeftButton, {}, inWindow(from));
        QTest::mouseMove(windowHandle(), inWindow(to));
        QTest::mouseRelease(windowHandle(), Qt::LeftButton, {}, inWindow(to));

        const QStringList texts = m_fx->mouseTexts(ffi).mid(sent);
        QCOMPARE(texts, expected);
        // The press took the key focus for the picture.
        QVERIFY2(page->keyScope()->hasFocus(), qPrintable(focusName()));
    }

    // ---- Panning ----

    // A picture larger than the view follows the pointer to its very end when the pointer goes
    // on across the view's edge into the window's resize border, where the picture sees it no
    // more: with control and without it alike. Without control the peer gets nothing.
    void pictureFollowsThePointerIntoTheWindowBorder_data()
    {
        QTest::addColumn<bool>("control");
        QTest::addColumn<QPoint>("near");    // in the view: the last move the picture sees
        QTest::addColumn<QPoint>("into");    // in the view: where the pointer stops, in the border
        QTest::addColumn<QPointF>("offset"); // the picture's place in the view then
        // 1920 x 1080 in the 1000 x 600 view: at its end the picture stands at -920 or -480; on
        // the other axis it stays where the pointer's share of the view puts it.
        for (const bool control : {true, false}) {
            const char *who = control ? "control" : "watch only";
            QTest::addRow("%s, bottom edge", who)
                << control << QPoint(500, 580) << QPoint(500, 598) << QPointF(-460, -480);
            QTest::addRow("%s, right edge", who)
                << control << QPoint(980, 300) << QPoint(998, 300) << QPointF(-920, -240);
            QTest::addRow("%s, bottom-right corner", who)
                << control << QPoint(970, 570) << QPoint(997, 599) << QPointF(-920, -480);
        }
    }
    void pictureFollowsThePointerIntoTheWindowBorder()
    {
        QFETCH(bool, control);
        QFETCH(QPoint, near);
        QFETCH(QPoint, into);
        QFETCH(QPointF, offset);
        const char *peer = control ? "{'displays': [{'width': 1920, 'height': 1080}]}"
                                   : "{'displays': [{'width': 1920, 'height': 1080}], "
                                     "'permissions': {'keyboard': false}}";
        RemotePage *page = openLivePage(q(peer), QStringLiteral("original"),
                                        QStringLiteral("scrollauto"), control);
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        ResizeBorder border;
        placeResizeBorder(border);
        const qsizetype sent = m_fx->mouseTexts(ffi).size();

        QTest::mouseMove(windowHandle(), inWindow(near));
        QTRY_VERIFY_WITH_TIMEOUT(ffi.canvasModel->x() < -460 || ffi.canvasModel->y() < -240,
                                 kWaitMs);
        QVERIFY(ffi.canvasModel->x() > offset.x() || ffi.canvasModel->y() > offset.y());
        // The window system moves the pointer on into the border.
        QCursor::setPos(m_fx->window()->mapToGlobal(inWindow(into)));
        QTRY_COMPARE_WITH_TIMEOUT(QPointF(ffi.canvasModel->x(), ffi.canvasModel->y()), offset,
                                  kWaitMs);
        if (!control)
            QCOMPARE(m_fx->mouseTexts(ffi).mid(sent), QStringList());
    }

    // In a view-only session that does not show this pointer to the peer the picture never
    // follows the pointer, and leaving it into the window's border sends the peer nothing.
    void viewOnlyLeavingSendsNothing()
    {
        RemotePage *page = openLivePage(q("{'displays': [{'width': 1920, 'height': 1080}]}"),
                                        QStringLiteral("original"), QStringLiteral("scrollauto"));
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        ffi.ffiModel->setViewOnly(true);
        ResizeBorder border;
        placeResizeBorder(border);
        const QPointF centred(ffi.canvasModel->x(), ffi.canvasModel->y());
        const qsizetype sent = m_fx->mouseTexts(ffi).size();

        QTest::mouseMove(windowHandle(), inWindow(QPoint(500, 580)));
        QCursor::setPos(m_fx->window()->mapToGlobal(inWindow(QPoint(500, 598))));
        QTRY_VERIFY_WITH_TIMEOUT(!page->pointerOverImage()->value(), kWaitMs);
        QCOMPARE(QPointF(ffi.canvasModel->x(), ffi.canvasModel->y()), centred);
        QCOMPARE(m_fx->mouseTexts(ffi).mid(sent), QStringList());
    }

    // ---- Wheel and trackpad ----

    // Over the picture the wheel and the trackpad are the peer's, also where scrollbars would
    // scroll a picture larger than the view: a notch toward the user is one step toward the end
    // of the page, a two-finger pan goes as the trackpad, its end as the end of a pinch.
    void wheelAndTrackpadOverThePicture_data()
    {
        QTest::addColumn<QString>("viewStyle");
        QTest::addColumn<QString>("scrollStyle");
        QTest::newRow("original with scrollbars") << "original"
                                                  << "scrollbar";
        QTest::newRow("adaptive") << "adaptive"
                                  << "scrollauto";
    }
    void wheelAndTrackpadOverThePicture()
    {
        QFETCH(QString, viewStyle);
        QFETCH(QString, scrollStyle);
        RemotePage *page = openLivePage(q("{'displays': [{'width': 1920, 'height': 1080}]}"),
                                        viewStyle, scrollStyle);
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        const qsizetype sent = m_fx->mouseTexts(ffi).size();
        const qsizetype logged = m_fx->inputLog(ffi).size();
        QScrollBar *bar = page->imagePaint()->verticalScrollBar();
        QCOMPARE(bar->isVisible(), scrollStyle == QLatin1String("scrollbar"));
        const int barAt = bar->value();

        const QPointF at = inWindow(QPoint(400, 300));
        lvtest::sendWheel(windowHandle(), at, QPoint(), QPoint(0, -120));
        lvtest::sendWheel(windowHandle(), at, QPoint(), QPoint(), Qt::ScrollBegin);
        lvtest::sendWheel(windowHandle(), at, QPoint(2, -1), QPoint(16, -8), Qt::ScrollUpdate);
        lvtest::sendWheel(windowHandle(), at, QPoint(), QPoint(), Qt::ScrollEnd);

        QCOMPARE(m_fx->mouseTexts(ffi).mid(sent),
                 (QStringList{R"({"type": "wheel", "x": "0", "y": "-1"})",
                              R"({"type": "trackpad", "x": "2", "y": "-1"})"}));
        const QJsonArray log = logSince(ffi, logged);
        QCOMPARE(log.last().toObject().value("kind").toString(), QStringLiteral("pointer"));
        QCOMPARE(log.last().toObject().value("msg").toObject(),
                 (QJsonObject{{"k", "touch"}, {"v", QJsonObject{{"t", "scale"}, {"v", 0}}}}));
        QCOMPARE(bar->value(), barAt);
    }

    // ---- Key focus ----

    // The window loses the focus to another window and gets it back: keys reach the peer again,
    // also when the window holds other widgets that take the focus (the tab bar's buttons, made
    // before the page).
    void keysAfterTheWindowRegainsFocus_data()
    {
        QTest::addColumn<bool>("tabButton");
        QTest::newRow("the page alone") << false;
        QTest::newRow("a tab bar button before the page") << true;
    }
    void keysAfterTheWindowRegainsFocus()
    {
        QFETCH(bool, tabButton);
        std::unique_ptr<QPushButton> button;
        if (tabButton) {
            button = std::make_unique<QPushButton>(QStringLiteral("x"), m_fx->window());
            button->setObjectName(QStringLiteral("TabCloseButton"));
            button->setGeometry(900, 2, 24, 24);
            button->show();
        }
        RemotePage *page = openLivePage(q("{}"));
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        QVERIFY2(page->keyScope()->hasFocus(), qPrintable(focusName()));
        QWidget other;
        other.resize(200, 100);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(page->windowBlurred());
        QVERIFY(!page->keyScope()->hasFocus());
        const qsizetype before = m_fx->inputLog(ffi).size();
        // Keys typed elsewhere are not the peer's.
        send(down(Qt::Key_A, 30, QStringLiteral("a")));
        send(up(Qt::Key_A, 30, QStringLiteral("a")));
        QVERIFY(keysOf(logSince(ffi, before)).isEmpty());

        m_fx->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_fx->window()));
        QVERIFY(!page->windowBlurred());
        QTRY_VERIFY2_WITH_TIMEOUT(page->keyScope()->hasFocus(), qPrintable(focusName()), kWaitMs);
        QVERIFY2(letterReaches(ffi, before), qPrintable(focusName()));
    }

    // A dialog of the session holds the keys while it is open; once it closes they go to the
    // peer again, also when it closes before it took the focus and when the page holds other
    // widgets that take the focus (the session toolbar's buttons).
    void keysAfterADialogCloses_data()
    {
        QTest::addColumn<bool>("tookFocus");
        QTest::addColumn<QString>("otherButton");
        QTest::newRow("closed after it took the focus") << true << QString();
        QTest::newRow("closed before it took the focus") << false << QString();
        QTest::newRow("a toolbar button in the page") << true << "toolbar";
        QTest::newRow("a tab bar button before the page") << true << "tab bar";
    }
    void keysAfterADialogCloses()
    {
        QFETCH(bool, tookFocus);
        QFETCH(QString, otherButton);
        std::unique_ptr<QPushButton> tabButton;
        if (otherButton == QLatin1String("tab bar")) {
            tabButton = std::make_unique<QPushButton>(QStringLiteral("x"), m_fx->window());
            tabButton->setGeometry(900, 2, 24, 24);
            tabButton->show();
        }
        RemotePage *page = openLivePage(q("{}"));
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        if (otherButton == QLatin1String("toolbar")) {
            auto *button = new QPushButton(QStringLiteral("Display"), page->toolbarHost());
            button->setGeometry(10, 0, 80, 24);
            button->show();
        }
        QVERIFY2(page->keyScope()->hasFocus(), qPrintable(focusName()));
        auto answer = page->dialogManager().show<bool>(
            [](const DialogSetState &, const DialogClose<bool> &, QWidget *) {
                return new QLabel(QStringLiteral("a question"));
            },
            {.tag = QStringLiteral("question")});
        const qsizetype before = m_fx->inputLog(ffi).size();
        if (tookFocus) {
            QTRY_VERIFY_WITH_TIMEOUT(!page->keyScope()->hasFocus(), kWaitMs);
            QVERIFY(!letterReaches(ffi, before));
        }

        page->dialogManager().dismissByTag(QStringLiteral("question"));
        QTRY_VERIFY_WITH_TIMEOUT(answer.isFinished(), kWaitMs);
        QTRY_VERIFY2_WITH_TIMEOUT(page->keyScope()->hasFocus(), qPrintable(focusName()), kWaitMs);
        QVERIFY2(letterReaches(ffi, before), qPrintable(focusName()));
    }

    // A menu of the session's toolbar, opened with the mouse while the picture has the keys,
    // holds them while it is open. The Escape that closes it stays with it: neither its press
    // (the menu's) nor its release (which comes to the picture once the menu has gone) reaches
    // the peer, and the keys typed after it do. A letter held down as the menu opens is
    // released for the peer then, once, wherever its own release goes.
    void theKeyThatClosesAMenuStaysWithIt_data()
    {
        QTest::addColumn<QByteArray>("peer");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("submenu");
        QTest::addColumn<QString>("letterReleased"); // empty: no letter held
        const QByteArray one = q("{}");
        const QByteArray two = q("{'displays': [{'width': 800, 'height': 500}, {'width': 800, "
                                 "'height': 500}]}");
        QTest::newRow("control menu") << one << "ControlMenu" << false << QString();
        QTest::newRow("display menu") << one << "DisplayMenu" << false << QString();
        QTest::newRow("keyboard menu") << one << "KeyboardMenu" << false << QString();
        QTest::newRow("chat menu") << one << "ChatMenu" << false << QString();
        QTest::newRow("monitor menu") << two << "MonitorMenu" << false << QString();
        QTest::newRow("display menu's submenu") << one << "DisplayMenu" << true << QString();
        QTest::newRow("control menu, a letter held, released in the menu")
            << one << "ControlMenu" << false << "in the menu";
        QTest::newRow("control menu, a letter held, released after it")
            << one << "ControlMenu" << false << "after";
    }
    void theKeyThatClosesAMenuStaysWithIt()
    {
        QFETCH(QByteArray, peer);
        QFETCH(QString, button);
        QFETCH(bool, submenu);
        QFETCH(QString, letterReleased);
        const auto noChat = withSessionChat();
        RemotePage *page = openLivePage(peer);
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        QTRY_VERIFY_WITH_TIMEOUT(page->toolbarState()->initialized().value(), kWaitMs);
        auto *opener = page->toolbar()->menuRow()->findChild<IconSubmenuButton *>(button);
        QVERIFY(opener);
        QTRY_VERIFY_WITH_TIMEOUT(opener->isVisible(), kWaitMs);
        QVERIFY2(page->keyScope()->hasFocus(), qPrintable(focusName()));
        const qsizetype before = m_fx->inputLog(ffi).size();
        const Stroke x = down(Qt::Key_X, 45, QStringLiteral("x"));
        const Stroke xUp = up(Qt::Key_X, 45);
        const bool held = !letterReleased.isEmpty();
        if (held)
            send(x);

        const QPoint at = opener->mapTo(m_fx->window(), opener->rect().center());
        QTest::mouseMove(windowHandle(), at);
        QTest::mouseClick(windowHandle(), Qt::LeftButton, {}, at);
        QTRY_VERIFY_WITH_TIMEOUT(opener->openedMenu(), kWaitMs);
        if (submenu) {
            auto *entry =
                opener->openedMenu()->findChild<QWidget *>(QStringLiteral("SubmenuButton"));
            QVERIFY(entry);
            const QPoint on = entry->mapTo(m_fx->window(), entry->rect().center());
            QTest::mouseMove(windowHandle(), on);
            QTest::mouseClick(windowHandle(), Qt::LeftButton, {}, on);
            QTRY_VERIFY_WITH_TIMEOUT(PopupMenuRoute::openIn(m_fx->window()) != opener->openedMenu(),
                                     kWaitMs);
        }
        QVERIFY2(!page->keyScope()->hasFocus(), qPrintable(focusName()));
        if (letterReleased == QLatin1String("in the menu"))
            send(xUp);

        send(down(Qt::Key_Escape, 1, QStringLiteral("\x1b")));
        QTRY_VERIFY_WITH_TIMEOUT(!PopupMenuRoute::openIn(m_fx->window()), kWaitMs);
        QTRY_VERIFY2_WITH_TIMEOUT(page->keyScope()->hasFocus(), qPrintable(focusName()), kWaitMs);
        send(up(Qt::Key_Escape, 1, QStringLiteral("\x1b")));
        if (letterReleased == QLatin1String("after"))
            send(xUp);
        send(down(Qt::Key_A, 30, QStringLiteral("a")));
        send(up(Qt::Key_A, 30));

        QList<KeyMessage> expected;
        if (held)
            expected << KeyMessage{QStringLiteral("x"), 0x1B, true} << KeyMessage{{}, 0x1B, false};
        expected << KeyMessage{QStringLiteral("a"), 4, true} << KeyMessage{{}, 4, false};
        QCOMPARE(keysOf(logSince(ffi, before)), expected);
    }

    // A menu whose entries are asked of the core first has the keys from the click on: typed
    // before it shows, they are the menu's, not the peer's. An Escape gives the menu up before it
    // shows and hands the keys back to the picture; another key waits with the menu, which the
    // next Escape closes.
    void keysTypedWhileAMenuLoads_data()
    {
        QTest::addColumn<bool>("escapeFirst");
        QTest::newRow("Escape before the menu shows") << true;
        QTest::newRow("a letter before the menu shows") << false;
    }
    void keysTypedWhileAMenuLoads()
    {
        QFETCH(bool, escapeFirst);
        RemotePage *page = openLivePage(q("{}"));
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        QTRY_VERIFY_WITH_TIMEOUT(page->toolbarState()->initialized().value(), kWaitMs);
        auto *opener = page->toolbar()->menuRow()->findChild<IconSubmenuButton *>(
            QStringLiteral("DisplayMenu"));
        QVERIFY(opener);
        QTRY_VERIFY_WITH_TIMEOUT(opener->isVisible(), kWaitMs);
        QVERIFY2(page->keyScope()->hasFocus(), qPrintable(focusName()));
        const qsizetype before = m_fx->inputLog(ffi).size();

        // The key comes in the same turn as the click: the core has not answered yet.
        const QPoint at = opener->mapTo(m_fx->window(), opener->rect().center());
        QTest::mouseMove(windowHandle(), at);
        QTest::mouseClick(windowHandle(), Qt::LeftButton, {}, at);
        QVERIFY(!opener->openedMenu());
        if (escapeFirst) {
            send(down(Qt::Key_Escape, 1, QStringLiteral("\x1b")));
            send(up(Qt::Key_Escape, 1, QStringLiteral("\x1b")));
            QVERIFY2(page->keyScope()->hasFocus(), qPrintable(focusName()));
            // The entries come and are dropped: no menu opens.
            QVERIFY(m_fx->sim().settle());
            QCoreApplication::processEvents();
            QVERIFY(!PopupMenuRoute::openIn(m_fx->window()));
        } else {
            send(down(Qt::Key_X, 45, QStringLiteral("x")));
            send(up(Qt::Key_X, 45));
            QTRY_VERIFY_WITH_TIMEOUT(opener->openedMenu(), kWaitMs);
            QVERIFY2(!page->keyScope()->hasFocus(), qPrintable(focusName()));
            send(down(Qt::Key_Escape, 1, QStringLiteral("\x1b")));
            QTRY_VERIFY_WITH_TIMEOUT(!PopupMenuRoute::openIn(m_fx->window()), kWaitMs);
            send(up(Qt::Key_Escape, 1, QStringLiteral("\x1b")));
        }
        QTRY_VERIFY2_WITH_TIMEOUT(page->keyScope()->hasFocus(), qPrintable(focusName()), kWaitMs);
        send(down(Qt::Key_A, 30, QStringLiteral("a")));
        send(up(Qt::Key_A, 30));
        const QList<KeyMessage> expected{KeyMessage{QStringLiteral("a"), 4, true},
                                         KeyMessage{{}, 4, false}};
        QTRY_COMPARE_WITH_TIMEOUT(keysOf(logSince(ffi, before)), expected, kWaitMs);
    }

    // A menu whose entries cannot be had (the asking fails) never opens: the keys its button held
    // for it go back to the picture at once, and the next key reaches the peer.
    void keysComeBackWhenAMenuCannotLoad()
    {
        RemotePage *page = openLivePage(q("{}"));
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        QTRY_VERIFY_WITH_TIMEOUT(page->toolbarState()->initialized().value(), kWaitMs);
        auto asked = std::make_shared<int>(0);
        auto *failing = new IconSubmenuButton(
            m_fx->context(), &ffi,
            IconSubmenuButton::AsyncChildrenGetter([asked](QPointer<IconSubmenuButton>) {
                ++*asked;
                return failingEntries();
            }),
            QStringLiteral("Failing"), QStringLiteral("assets/display.svg"), 32,
            page->toolbar()->menuRow());
        // At the row's front: the row's end may lie beyond the toolbar's width, out of the click.
        auto *row = qobject_cast<QBoxLayout *>(page->toolbar()->menuRow()->layout());
        QVERIFY(row);
        row->insertWidget(0, failing);
        failing->show();
        QTRY_VERIFY_WITH_TIMEOUT(failing->isVisible() && !failing->visibleRegion().isEmpty(),
                                 kWaitMs);
        QVERIFY2(page->keyScope()->hasFocus(), qPrintable(focusName()));
        const qsizetype before = m_fx->inputLog(ffi).size();
        const QPoint at = failing->mapTo(m_fx->window(), failing->rect().center());
        QTest::mouseMove(windowHandle(), at);
        QTest::mouseClick(windowHandle(), Qt::LeftButton, {}, at);
        QCOMPARE(*asked, 1); // the click reached the button, which asked for its entries
        QVERIFY(!PopupMenuRoute::openIn(m_fx->window()));
        QVERIFY2(page->keyScope()->hasFocus(), qPrintable(focusName()));
        QVERIFY(letterReaches(ffi, before));
        delete failing;
    }

    // A menu still loading when the user goes elsewhere never opens: not on the tab the user
    // went to (its entries act on the session of the tab left), nor over another menu the user
    // opened meanwhile, which keeps the keys and, closed, gives them back to the picture.
    void aLoadingMenuIsGivenUpWhenTheUserGoesElsewhere_data()
    {
        QTest::addColumn<QString>("elsewhere"); // "tab", or the other menu's button
        QTest::newRow("another tab") << "tab";
        QTest::newRow("another menu") << "ControlMenu";
        QTest::newRow("another menu that loads") << "DisplayMenu";
    }
    void aLoadingMenuIsGivenUpWhenTheUserGoesElsewhere()
    {
        QFETCH(QString, elsewhere);
        RemotePage *page = openLivePage(q("{}"));
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        QTRY_VERIFY_WITH_TIMEOUT(page->toolbarState()->initialized().value(), kWaitMs);
        reactive::Completer<void> answer;
        auto came = std::make_shared<int>(0);
        auto *late = new IconSubmenuButton(
            m_fx->context(), &ffi,
            IconSubmenuButton::AsyncChildrenGetter(
                [future = answer.future(), came](QPointer<IconSubmenuButton>) {
                    return lateEntries(future, came);
                }),
            QStringLiteral("Late"), QStringLiteral("assets/display.svg"), 32,
            page->toolbar()->menuRow());
        const std::unique_ptr<IconSubmenuButton> lateOwner(late);
        auto *row = qobject_cast<QBoxLayout *>(page->toolbar()->menuRow()->layout());
        QVERIFY(row);
        row->insertWidget(0, late);
        late->show();
        QTRY_VERIFY_WITH_TIMEOUT(late->isVisible() && !late->visibleRegion().isEmpty(), kWaitMs);
        QVERIFY2(page->keyScope()->hasFocus(), qPrintable(focusName()));
        const auto click = [this](QWidget *widget) {
            const QPoint at = widget->mapTo(m_fx->window(), widget->rect().center());
            QTest::mouseMove(windowHandle(), at);
            QTest::mouseClick(windowHandle(), Qt::LeftButton, {}, at);
        };
        click(late);
        QVERIFY(!PopupMenuRoute::openIn(m_fx->window()));
        QVERIFY2(late->hasFocus(), qPrintable(focusName()));

        IconSubmenuButton *other = nullptr;
        if (elsewhere == QLatin1String("tab")) {
            // The tab strip's stack hides the page of the tab left.
            page->hide();
        } else {
            other = page->toolbar()->menuRow()->findChild<IconSubmenuButton *>(elsewhere);
            QVERIFY(other);
            click(other);
            QTRY_VERIFY_WITH_TIMEOUT(other->openedMenu(), kWaitMs);
        }
        answer.complete();
        QTRY_COMPARE_WITH_TIMEOUT(*came, 1, kWaitMs);
        QCoreApplication::processEvents();
        QVERIFY(!late->openedMenu());
        QCOMPARE(PopupMenuRoute::openIn(m_fx->window()), other ? other->openedMenu() : nullptr);

        if (other) {
            send(down(Qt::Key_Escape, 1, QStringLiteral("\x1b")));
            QTRY_VERIFY_WITH_TIMEOUT(!PopupMenuRoute::openIn(m_fx->window()), kWaitMs);
            send(up(Qt::Key_Escape, 1, QStringLiteral("\x1b")));
        } else {
            page->show();
        }
        QTRY_VERIFY2_WITH_TIMEOUT(page->keyScope()->hasFocus(), qPrintable(focusName()), kWaitMs);
        QCoreApplication::processEvents();
        QVERIFY(!PopupMenuRoute::openIn(m_fx->window()));
        QVERIFY(letterReaches(ffi, m_fx->inputLog(ffi).size()));
    }

    // While the picture is awaited the toolbar's menus open above the session's boxes. A menu
    // closed with Escape gives the keys back to what had them before it opened (a box's button,
    // a dialog's field), not to the picture after it in the focus chain; also a menu that loaded
    // its entries first.
    void aClosedMenuGivesTheKeysBack_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("holder");
        QTest::newRow("control menu, a box's button") << "ControlMenu"
                                                      << "button";
        QTest::newRow("display menu, a box's button") << "DisplayMenu"
                                                      << "button";
        QTest::newRow("control menu, a dialog's field") << "ControlMenu"
                                                        << "field";
        QTest::newRow("keyboard menu, a dialog's field") << "KeyboardMenu"
                                                         << "field";
    }
    void aClosedMenuGivesTheKeysBack()
    {
        QFETCH(QString, button);
        QFETCH(QString, holder);
        RemotePage *page = openPageAwaitingItsPicture();
        QVERIFY(page);
        auto *opener = page->toolbar()->menuRow()->findChild<IconSubmenuButton *>(button);
        QVERIFY(opener);
        QTRY_VERIFY_WITH_TIMEOUT(opener->isVisible(), kWaitMs);
        auto answer = page->dialogManager().show<bool>(
            [holder](const DialogSetState &, const DialogClose<bool> &, QWidget *) -> QWidget * {
                auto *box = new QWidget;
                auto *layout = new QVBoxLayout(box);
                if (holder == QLatin1String("field"))
                    layout->addWidget(new QLineEdit);
                else
                    layout->addWidget(new QPushButton(QStringLiteral("Cancel")));
                return box;
            },
            {.tag = QStringLiteral("box")});
        QWidget *had = nullptr;
        const auto shown = [&] {
            QWidget *entry = page->dialogManager().entryOf(QStringLiteral("box"));
            if (entry && holder == QLatin1String("field"))
                had = entry->findChild<QLineEdit *>();
            else if (entry)
                had = entry->findChild<QPushButton *>();
            return had && had->isVisible();
        };
        QTRY_VERIFY_WITH_TIMEOUT(shown(), kWaitMs);
        had->setFocus(Qt::TabFocusReason);
        QVERIFY2(had->hasFocus(), qPrintable(focusName()));

        const QPoint at = opener->mapTo(m_fx->window(), opener->rect().center());
        QTest::mouseMove(windowHandle(), at);
        QTest::mouseClick(windowHandle(), Qt::LeftButton, {}, at);
        QTRY_VERIFY_WITH_TIMEOUT(opener->openedMenu(), kWaitMs);
        QVERIFY2(!had->hasFocus(), qPrintable(focusName()));
        send(down(Qt::Key_Escape, 1, QStringLiteral("\x1b")));
        QTRY_VERIFY_WITH_TIMEOUT(!PopupMenuRoute::openIn(m_fx->window()), kWaitMs);
        send(up(Qt::Key_Escape, 1, QStringLiteral("\x1b")));
        QVERIFY2(had->hasFocus(), qPrintable(focusName()));
        QVERIFY(!answer.isFinished());
        page->dialogManager().dismissByTag(QStringLiteral("box"));
    }

    // "Text chat" chosen with the pointer: the keys typed at once, in the same turn as the click
    // and so before the chat's own request for them comes, are the chat's. None reaches the
    // peer, and the Space among them does not close the chat again (the closing menu handed the
    // keys on to the chat window's close button).
    void keysTypedAsTheChatOpens()
    {
        const auto noChat = withSessionChat();
        RemotePage *page = openLivePage(q("{}"));
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        QTRY_VERIFY_WITH_TIMEOUT(page->toolbarState()->initialized().value(), kWaitMs);
        auto *opener =
            page->toolbar()->menuRow()->findChild<IconSubmenuButton *>(QStringLiteral("ChatMenu"));
        QVERIFY(opener);
        QTRY_VERIFY_WITH_TIMEOUT(opener->isVisible(), kWaitMs);
        const qsizetype before = m_fx->inputLog(ffi).size();
        const auto click = [this](QWidget *widget) {
            const QPoint at = widget->mapTo(m_fx->window(), widget->rect().center());
            QTest::mouseMove(windowHandle(), at);
            QTest::mouseClick(windowHandle(), Qt::LeftButton, {}, at);
        };
        click(opener);
        QTRY_VERIFY_WITH_TIMEOUT(opener->openedMenu(), kWaitMs);
        QWidget *textChat = lvtest::openMenuItem(m_fx->window(), QStringLiteral("Text chat"));
        QVERIFY(textChat);
        click(textChat);
        for (const Stroke &stroke :
             {down(Qt::Key_H, 35, QStringLiteral("h")), up(Qt::Key_H, 35),
              down(Qt::Key_Space, 57, QStringLiteral(" ")), up(Qt::Key_Space, 57),
              down(Qt::Key_I, 23, QStringLiteral("i")), up(Qt::Key_I, 23)})
            send(stroke);

        QVERIFY(ffi.chatModel()->chatWindowShown());
        auto *input = m_fx->window()->findChild<QPlainTextEdit *>(QStringLiteral("ChatInput"));
        QVERIFY(input);
        QCOMPARE(input->toPlainText(), QStringLiteral("h i"));
        QVERIFY2(input->hasFocus(), qPrintable(focusName()));
        // The chat's own request, when it comes, leaves them there.
        auto *chatPage = m_fx->window()->findChild<ChatPage *>();
        QVERIFY(chatPage);
        QTRY_VERIFY_WITH_TIMEOUT(!chatPage->inputFocusPending(), kWaitMs);
        QVERIFY2(input->hasFocus(), qPrintable(focusName()));
        QVERIFY(m_fx->sim().settle());
        QCOMPARE(keysOf(logSince(ffi, before)), QList<KeyMessage>());
        ffi.chatModel()->hideChatWindowOverlay();
    }

    // The peer writes while the user, not signed in, types the account password into the
    // sign-in dialog (the toolbar's Note), which lies over the whole window: the chat opens
    // beneath it and the dialog keeps the keys. The rest of the password is the dialog's, its
    // Return too (the name is missing, so the dialog stays), and Escape closes it: no text goes
    // to the peer, no key to its desktop. Then the chat's input has the keys, unless another
    // field took them meanwhile. Without the dialog the input takes them as the chat opens.
    void chatBeneathTheSignInDialogTakesNoKeys_data()
    {
        QTest::addColumn<bool>("signIn");
        QTest::addColumn<bool>("elsewhere");
        QTest::newRow("no dialog: the chat's input") << false << false;
        QTest::newRow("the dialog goes: then the chat's input") << true << false;
        QTest::newRow("another field took the keys meanwhile: that field") << true << true;
    }
    void chatBeneathTheSignInDialogTakesNoKeys()
    {
        QFETCH(bool, signIn);
        QFETCH(bool, elsewhere);
        const auto noChat = withSessionChat();
        RemotePage *page = openLivePage(q("{}"));
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        QLineEdit field(m_fx->window());
        field.setGeometry(900, 2, 60, 24);
        field.show();
        const auto type = [this](const QString &text) {
            for (const QChar c : text) {
                const int key = Qt::Key_A + (c.toLatin1() - 'a');
                send(down(key, 0, QString(c)));
                send(up(key, 0, QString(c)));
            }
        };
        OverlayDialogManager &windowDialogs = sessionDialogManager(m_fx->context().globalFFI());
        const auto noDialogs = qScopeGuard([&windowDialogs] { windowDialogs.dismissAll(); });
        std::optional<reactive::Future<std::optional<bool>>> answer;
        QLineEdit *password = nullptr;
        if (signIn) {
            answer = reactive::toFuture(loginDialog(m_fx->context()));
            QWidget *passwordField = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((passwordField = m_fx->window()->findChild<QWidget *>(
                                          QStringLiteral("passwordField"))),
                                     kWaitMs);
            password = passwordField->findChild<QLineEdit *>();
            QVERIFY(password);
            // The user went on to the password field once the dialog had settled.
            auto *userName = m_fx->window()->findChild<QWidget *>(QStringLiteral("userNameField"));
            QVERIFY(userName);
            QTRY_VERIFY2_WITH_TIMEOUT(userName->isAncestorOf(QApplication::focusWidget()),
                                      qPrintable(focusName()), kWaitMs);
            password->setFocus(Qt::MouseFocusReason);
            QVERIFY(password->hasFocus());
            type(QStringLiteral("pass"));
        }
        const qsizetype before = m_fx->inputLog(ffi).size();
        QCOMPARE(
            m_fx->hooks().event(lvtest::SessionHooks::text(ffi.sessionId).constData(),
                                q("{'name': 'chat_client_mode', 'text': 'hello'}").constData()),
            1);
        QTRY_VERIFY_WITH_TIMEOUT(ffi.chatModel()->chatWindowShown(), kWaitMs);
        auto *chatPage = m_fx->window()->findChild<ChatPage *>();
        QVERIFY(chatPage);
        QTRY_VERIFY_WITH_TIMEOUT(!chatPage->inputFocusPending(), kWaitMs);
        QVERIFY(lvtest::processPostedEvents());
        QPlainTextEdit *input = chatPage->input();

        type(QStringLiteral("word"));
        send(down(Qt::Key_Return, 28, QStringLiteral("\r")));
        send(up(Qt::Key_Return, 28, QStringLiteral("\r")));
        if (!signIn) {
            QTRY_COMPARE_WITH_TIMEOUT(m_fx->sim().allCalls("session_send_chat").size(), 1, kWaitMs);
            QCOMPARE(m_fx->sim().lastCall("session_send_chat").at(1).toString(),
                     QStringLiteral("word"));
        } else {
            QCOMPARE(password->text(), QStringLiteral("password"));
            QCOMPARE(input->toPlainText(), QString());
            if (elsewhere)
                field.setFocus();
            send(down(Qt::Key_Escape, 1, QStringLiteral("\x1b")));
            send(up(Qt::Key_Escape, 1, QStringLiteral("\x1b")));
            // The Escape was the field's: the dialog goes with its close button.
            if (elsewhere) {
                auto *close =
                    m_fx->window()->findChild<QAbstractButton *>(QStringLiteral("closeIcon"));
                QVERIFY(close);
                close->click();
            }
            QTRY_VERIFY_WITH_TIMEOUT(answer->isFinished(), kWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(m_fx->window()->findChildren<OverlayDialogEntry *>().isEmpty(),
                                     kWaitMs);
            QVERIFY(lvtest::processPostedEvents());
            QWidget *const holder = elsewhere ? static_cast<QWidget *>(&field) : input;
            QVERIFY2(holder->hasFocus(), qPrintable(focusName()));
            type(QStringLiteral("x"));
            QCOMPARE(input->toPlainText(), elsewhere ? QString() : QStringLiteral("x"));
            QVERIFY(m_fx->sim().settle());
            QCOMPARE(m_fx->sim().allCalls("session_send_chat").size(), 0);
        }
        m_fx->flush(ffi);
        QCOMPARE(keysOf(logSince(ffi, before)), QList<KeyMessage>());
        ffi.chatModel()->hideChatWindowOverlay();
    }

    // A new tab's remote page that shows while the window's close question asks lies beneath
    // the question: the page's view takes no keys, and the Escape typed as the tab shows answers
    // the question (Cancel) without reaching the peer. Once the question went and the session's
    // own dialogs with it, the view has the keys and they reach the peer.
    void newTabBeneathTheCloseQuestionTakesNoKeys()
    {
        // The window's tab frame, made before the question, which lies above it.
        QWidget tabs(m_fx->window());
        tabs.setGeometry(m_fx->window()->rect());
        tabs.show();
        OverlayDialogManager &windowDialogs = sessionDialogManager(m_fx->context().globalFFI());
        const auto noDialogs = qScopeGuard([&windowDialogs] { windowDialogs.dismissAll(); });
        auto answer = reactive::toFuture(closeConfirmDialog(&windowDialogs));
        QTRY_COMPARE(windowDialogs.tags().size(), 1);
        QWidget *question = windowDialogs.entryOf(windowDialogs.tags().first());
        QVERIFY(question);
        QTRY_VERIFY2(question->isAncestorOf(QApplication::focusWidget()), qPrintable(focusName()));

        RemotePage::Args args;
        args.id = m_fx->newPeer(q("{}"));
        // Typed in the turn the page shows, before its session shows anything of its own.
        RemotePage *page = m_fx->openPage(std::move(args), &tabs);
        QVERIFY(page->keyScope()->isVisible());
        QVERIFY2(question->isAncestorOf(QApplication::focusWidget()), qPrintable(focusName()));
        send(down(Qt::Key_Escape, 1, QStringLiteral("\x1b")));
        send(up(Qt::Key_Escape, 1, QStringLiteral("\x1b")));
        QTRY_VERIFY_WITH_TIMEOUT(answer.isFinished(), kWaitMs);
        QCOMPARE(answer.result(), false);

        QVERIFY(m_fx->waitForPicture(page));
        FFI &ffi = *page->ffi();
        QTRY_VERIFY2_WITH_TIMEOUT(page->keyScope()->hasFocus(), qPrintable(focusName()), kWaitMs);
        QVERIFY(letterReaches(ffi, 0));
        const QList<KeyMessage> keys = keysOf(m_fx->inputLog(ffi));
        QVERIFY2(std::none_of(keys.begin(), keys.end(),
                              [](const KeyMessage &k) { return k.usbHid == 0x29; }),
                 qPrintable(QDebug::toString(keys)));
        // Before its holder goes.
        QVERIFY(m_fx->closePage());
    }

    // The first frame may come while the user works in something the toolbar opened before it:
    // a menu, the session's chat. The page then moves its picture into a new layer of its own;
    // that keeps the chat open and leaves the keys where they were. With nothing else holding
    // them, the picture takes them.
    void theFirstFrameLeavesTheKeysWhereTheyAre_data()
    {
        QTest::addColumn<QString>("opened");
        QTest::newRow("nothing") << QString();
        QTest::newRow("the control menu") << "menu";
        QTest::newRow("the session's chat") << "chat";
    }
    void theFirstFrameLeavesTheKeysWhereTheyAre()
    {
        QFETCH(QString, opened);
        const auto noChat = withSessionChat();
        // The peer's frames wait for the test: the first comes once the user opened something.
        RemotePage *page = openPageAwaitingItsPicture();
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        auto *opener = page->toolbar()->menuRow()->findChild<IconSubmenuButton *>(
            QStringLiteral("ControlMenu"));
        QVERIFY(opener);
        QTRY_VERIFY_WITH_TIMEOUT(opener->isVisible(), kWaitMs);
        QPointer<QWidget> holder;
        if (opened == QLatin1String("menu")) {
            const QPoint at = opener->mapTo(m_fx->window(), opener->rect().center());
            QTest::mouseMove(windowHandle(), at);
            QTest::mouseClick(windowHandle(), Qt::LeftButton, {}, at);
            QTRY_VERIFY_WITH_TIMEOUT(opener->openedMenu(), kWaitMs);
            holder = opener->openedMenu();
        } else if (opened == QLatin1String("chat")) {
            ffi.chatModel()->showChatWindowOverlay();
            QTRY_VERIFY_WITH_TIMEOUT(
                (holder = m_fx->window()->findChild<QWidget *>(QStringLiteral("ChatInput"))) &&
                    holder->hasFocus(),
                kWaitMs);
        }
        if (holder)
            QTRY_VERIFY2_WITH_TIMEOUT(holder->hasFocus() ||
                                          holder->isAncestorOf(QApplication::focusWidget()),
                                      qPrintable(focusName()), kWaitMs);

        const QByteArray id = lvtest::SessionHooks::text(ffi.sessionId);
        m_fx->hooks().pause(id.constData(), 0);
        m_fx->hooks().step(id.constData(), 0);
        QVERIFY(m_fx->waitForPicture(page));
        QTRY_VERIFY_WITH_TIMEOUT(!ffi.ffiModel->waitForFirstImage().value(), kWaitMs);
        QCoreApplication::processEvents();

        const qsizetype before = m_fx->inputLog(ffi).size();
        if (opened.isEmpty()) {
            QVERIFY2(page->keyScope()->hasFocus(), qPrintable(focusName()));
            QVERIFY(letterReaches(ffi, before));
            return;
        }
        QVERIFY2(holder, "what was open went with the first frame");
        QVERIFY2(holder->hasFocus() || holder->isAncestorOf(QApplication::focusWidget()),
                 qPrintable(focusName()));
        QVERIFY(holder->isVisible());
        QVERIFY(!letterReaches(ffi, before));
        if (opened == QLatin1String("menu")) {
            QCOMPARE(PopupMenuRoute::openIn(m_fx->window()), opener->openedMenu());
            // The Escape is the menu's: it closes it, and the keys go back to the picture.
            send(down(Qt::Key_Escape, 1, QStringLiteral("\x1b")));
            send(up(Qt::Key_Escape, 1, QStringLiteral("\x1b")));
            QTRY_VERIFY_WITH_TIMEOUT(!PopupMenuRoute::openIn(m_fx->window()), kWaitMs);
            QTRY_VERIFY2_WITH_TIMEOUT(page->keyScope()->hasFocus(), qPrintable(focusName()),
                                      kWaitMs);
            QVERIFY(letterReaches(ffi, before));
            const QList<KeyMessage> keys = keysOf(logSince(ffi, before));
            QVERIFY2(std::none_of(keys.begin(), keys.end(),
                                  [](const KeyMessage &k) { return k.usbHid == 0x29; }),
                     qPrintable(QDebug::toString(keys)));
        } else {
            QVERIFY(ffi.chatModel()->chatWindowShown());
            auto *input = qobject_cast<QPlainTextEdit *>(holder);
            QVERIFY(input);
            QCOMPARE(input->toPlainText(), QStringLiteral("a"));
            // In its new layer it keeps inside the page as the page shrinks (the window is
            // un-maximised), as it did in the first one.
            auto *chatWindow = qobject_cast<Draggable *>(ffi.chatModel()->chatWindow());
            QVERIFY(chatWindow);
            chatWindow->onPanUpdate(QPointF(700, 200) - chatWindow->currentPosition());
            QCOMPARE(chatWindow->geometry(), QRect(700, 200, 250, 350));
            page->resize(800, 500);
            QVERIFY2(page->rect().contains(chatWindow->geometry()),
                     qPrintable(QDebug::toString(chatWindow->geometry())));
            ffi.chatModel()->hideChatWindowOverlay();
        }
    }

    // Another widget of the window took the focus; a click on the picture brings it back, and
    // the click and the key arrive in the order they were made.
    void clickOnThePictureGivesTheFocusBack()
    {
        RemotePage *page = openLivePage(q("{}"));
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        auto *field = new QLineEdit(m_fx->window());
        field->setGeometry(500, 2, 200, 24);
        field->show();
        field->setFocus(Qt::MouseFocusReason);
        QVERIFY(field->hasFocus());
        const qsizetype before = m_fx->inputLog(ffi).size();
        QVERIFY(!letterReaches(ffi, before));

        const qsizetype sent = m_fx->mouseTexts(ffi).size();
        const QPoint at = inWindow(QPoint(400, 300));
        QTest::mouseMove(windowHandle(), at);
        QTest::mouseClick(windowHandle(), Qt::LeftButton, {}, at);
        QTRY_VERIFY2_WITH_TIMEOUT(page->keyScope()->hasFocus(), qPrintable(focusName()), kWaitMs);
        send(down(Qt::Key_A, 30, QStringLiteral("a")));
        const QStringList kinds = describe(logSince(ffi, before));
        const int locks = ffi.inputModel->buildLockModes();
        QCOMPARE(kinds, (QStringList{QStringLiteral("mouse "), QStringLiteral("mouse "),
                                     QStringLiteral("mouse down"), QStringLiteral("mouse up"),
                                     QStringLiteral("key a 4 down locks %1").arg(locks)}));
        // Taking the focus counts as the pointer entering the picture: the press is preceded by
        // a move to where it happens.
        const QString move =
            QStringLiteral("{\"buttons\":\"\",\"type\":\"\",\"x\":\"400\",\"y\":\"300\"}");
        QCOMPARE(
            m_fx->mouseTexts(ffi).mid(sent),
            (QStringList{
                move, move,
                QStringLiteral("{\"buttons\":\"left\",\"type\":\"down\",\"x\":\"0\",\"y\":\"0\"}"),
                QStringLiteral("{\"buttons\":\"left\",\"type\":\"up\",\"x\":\"0\",\"y\":\"0\"}")}));
        send(up(Qt::Key_A, 30, QStringLiteral("a")));
        delete field;
    }

    // A finger's tap on the picture: its touch down takes the key focus for the picture as a
    // press does, and once the double-tap time has passed without a second tap the peer gets a
    // move to the tapped point and a left click there.
    void touchTapOnThePicture()
    {
        // 800 x 500 centred in the 1000 x 600 view: the picture starts at (100, 50).
        RemotePage *page = openLivePage(q("{'displays': [{'width': 800, 'height': 500}]}"),
                                        QStringLiteral("original"), QStringLiteral("scrollauto"));
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        auto *field = new QLineEdit(m_fx->window());
        field->setGeometry(500, 2, 200, 24);
        field->show();
        field->setFocus(Qt::MouseFocusReason);
        QVERIFY(field->hasFocus());
        const qsizetype before = m_fx->inputLog(ffi).size();
        const qsizetype sent = m_fx->mouseTexts(ffi).size();

        QPointingDevice *screen = QTest::createTouchDevice();
        const QPoint at = inWindow(QPoint(301, 251));
        QTest::touchEvent(m_fx->window(), screen).press(0, at, m_fx->window());
        QTest::touchEvent(m_fx->window(), screen).release(0, at, m_fx->window());
        QTRY_VERIFY2_WITH_TIMEOUT(page->keyScope()->hasFocus(), qPrintable(focusName()), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(
            describe(logSince(ffi, before)),
            (QStringList{QStringLiteral("mouse "), QStringLiteral("mouse down"),
                         QStringLiteral("mouse up")}),
            kWaitMs);
        QCOMPARE(m_fx->mouseTexts(ffi).mid(sent).first(),
                 QStringLiteral("{\"x\":\"201\",\"y\":\"201\"}"));
        delete field;
        delete screen;
    }

    // ---- Relative mouse mode ----

    // On a live page: the mode hides the toolbar and marks the peer's tab; the first move
    // confines the cursor to the picture where the window shows it and warps it to the middle;
    // later moves reach the peer as deltas only; Ctrl+Alt leaves the mode, the Alt press not
    // reaching the peer, and lets the cursor go.
    void relativeMouseModeOnThePage()
    {
        RemotePage *page = openLivePage(q("{'version': '1.4.6'}"), QStringLiteral("adaptive"),
                                        QStringLiteral("scrollauto"));
        QVERIFY(page);
        FFI &ffi = *page->ffi();
        RelativeMouseModel &rel = ffi.inputModel->relativeMouse();
        QVERIFY(page->toolbarHost()->isVisible());
        QTest::mouseMove(windowHandle(), inWindow(QPoint(300, 200)));
        QVERIFY(ffi.inputModel->setRelativeMouseMode(true));
        QTRY_VERIFY_WITH_TIMEOUT(ffi.inputModel->relativeMouseMode().value(), kWaitMs);
        QVERIFY(!page->toolbarHost()->isVisible());
        QVERIFY(m_fx->context().stateGlobal().relativeMouseModeState.value().value(ffi.id));
        const qsizetype sent = m_fx->mouseTexts(ffi).size();

        QTest::mouseMove(windowHandle(), inWindow(QPoint(310, 205)));
        QTRY_VERIFY_WITH_TIMEOUT(rel.skipNextMove(), kWaitMs);
        QVERIFY(rel.imageSize());
        const QPoint topLeft = page->inputLayer()->mapToGlobal(QPoint(0, 0));
        const QSize image = rel.imageSize()->toSize();
        QCOMPARE(m_fx->sim().lastCall("main_clip_cursor"),
                 QJsonArray({topLeft.x(), topLeft.y(), topLeft.x() + image.width(),
                             topLeft.y() + image.height(), true}));
        QCOMPARE(m_fx->sim().lastCall("main_set_cursor_position"),
                 QJsonArray({topLeft.x() + image.width() / 2, topLeft.y() + image.height() / 2}));

        QTest::mouseMove(windowHandle(), inWindow(QPoint(320, 210))); // the warp's own move
        QTest::mouseMove(windowHandle(), inWindow(QPoint(330, 207)));
        QTRY_VERIFY_WITH_TIMEOUT(!rel.flushTimer().isActive(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(
            m_fx->mouseTexts(ffi).mid(sent),
            QStringList{QStringLiteral(R"({"type":"move_relative","x":"10","y":"-3"})")}, kWaitMs);

        const qsizetype keysBefore = m_fx->inputLog(ffi).size();
        send(down(Qt::Key_Control, 29));
        send(down(Qt::Key_Alt, 56, {}, Qt::ControlModifier));
        QVERIFY(!ffi.inputModel->relativeMouseMode().value());
        send(up(Qt::Key_Alt, 56, {}, Qt::ControlModifier | Qt::AltModifier));
        send(up(Qt::Key_Control, 29, {}, Qt::ControlModifier));
        QCOMPARE(keysOf(logSince(ffi, keysBefore)),
                 (QList<KeyMessage>{{"", 0xE0, true}, {"", 0xE2, false}, {"", 0xE0, false}}));
        QVERIFY(page->toolbarHost()->isVisible());
        QVERIFY(!m_fx->context().stateGlobal().relativeMouseModeState.value().value(ffi.id));
        QCOMPARE(m_fx->sim().lastCall("main_clip_cursor"), QJsonArray({0, 0, 0, 0, false}));
    }
};

LV_TEST_MAIN(TestRemotePageInput)
#include "tst_remote_page_input.moc"
