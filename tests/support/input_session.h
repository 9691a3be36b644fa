#pragma once

// A remote-control session object set up for input tests: added in the stand-in core so that it
// logs what arrives, with the peer's platform, displays rectangle and canvas set directly. Reads
// back the mouse texts exactly as sent and the key events the core received, in order.

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/display/canvas_model.h"
#include "models/display/cursor_model.h"
#include "models/input/input_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/state_model.h"
#include "platform/multi_window.h"
#include "reactive/clock.h"
#include "support/coro_test.h"
#include "support/session_harness.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

namespace lvtest {

struct KeySent
{
    QString character;
    int usbHid = 0;
    int lockModes = 0;
    bool down = false;
    bool operator==(const KeySent &) const = default;
};

inline QDebug operator<<(QDebug d, const KeySent &k)
{
    return d << "KeySent(" << k.character << k.usbHid << k.lockModes << k.down << ")";
}

class InputSessions
{
public:
    InputSessions()
    {
        m_core = std::make_unique<SimBridge>();
        m_hooks = std::make_unique<SessionHooks>(m_core->lib);
        m_hooks->useFreshStores(m_data.path());
        context = std::make_unique<lv::WindowContext>(m_facility, 1, QStringList());
        context->currentWindowId = 1;
        context->currentDesktopType = lv::DesktopType::remote;
        run(context->platformFFI().init(QStringLiteral("remote")));
        // The interface reads the keyboard itself.
        context->stateGlobal().inputSource = QStringLiteral("Input source 2");
    }
    ~InputSessions() { context.reset(); }

    lv::bridge::LumivaneImpl &core() { return *m_core->bridge; }
    SimControl &sim() { return m_core->sim; }
    // Merges a JSON text into the core's configuration until the next reset.
    bool configure(const QByteArray &json) { return m_hooks->configure(json.constData()) == 0; }
    // The simulated machine's system cursor: {"x", "y", "clip"}.
    QJsonObject machineCursor()
    {
        using Reader = char *(*)();
        auto read = reinterpret_cast<Reader>(m_core->lib.lookup("lvsim_machine_cursor"));
        return read ? m_hooks->takeJson(read()).toObject() : QJsonObject();
    }

    // A session to a peer with one display of the given rectangle; the canvas shows it at
    // scale 1 from the view's top-left corner in a view of 1920 x 1080.
    std::unique_ptr<lv::FFI> open(const QString &platform, QRectF rect = QRectF(0, 0, 1920, 1080),
                                  const QString &peer = QStringLiteral("700800900"))
    {
        auto ffi = std::make_unique<lv::FFI>(*context);
        core().sessionAddSync(ffi->sessionId, peer, false, false, false, false, false, QString(),
                              false, QString(), false, std::nullopt);
        ffi->id = peer;
        ffi->ffiModel->pi().platform = platform;
        ffi->ffiModel->pi().version = QStringLiteral("1.4.6");
        ffi->ffiModel->setRect(rect);
        ffi->canvasModel->setSize(QSizeF(1920, 1080));
        ffi->canvasModel->setScale(1);
        // Long ago: the peer's own user is not moving the mouse.
        ffi->cursorModel->setPeerMovedAt(lv::Clock::current().now().addSecs(-3000));
        return ffi;
    }

    // The window position of a point of the view (the drawing area starts after the border and
    // the tab bar).
    static QPointF inWindow(const lv::FFI &ffi, double x, double y)
    {
        return QPointF(x + ffi.canvasModel->leftToEdge(), y + ffi.canvasModel->topToEdge());
    }

    // Waits until everything sent before has reached the core: a marker goes the same way and
    // is awaited.
    void flush(const lv::FFI &ffi)
    {
        await(core().sessionSendMouse(ffi.sessionId, QStringLiteral("{\"marker\":\"1\"}")));
    }

    // The mouse texts of a session since the last take, exactly as sent, without markers.
    QStringList takeMouse(const lv::FFI &ffi)
    {
        flush(ffi);
        QStringList out;
        const QJsonArray calls = sim().allCalls("session_send_mouse");
        const QString sid = ffi.sessionId.toString(QUuid::WithoutBraces);
        int index = 0;
        for (const QJsonValue &call : calls) {
            const QJsonArray args = call.toArray();
            if (!args.at(0).toString().contains(sid, Qt::CaseInsensitive))
                continue;
            if (index++ < m_mouseSeen)
                continue;
            const QString text = args.at(1).toString();
            if (text != QLatin1String("{\"marker\":\"1\"}"))
                out << text;
        }
        m_mouseSeen = index;
        return out;
    }

    // The key events of a session since the last take.
    QList<KeySent> takeKeys(const lv::FFI &ffi)
    {
        flush(ffi);
        QList<KeySent> out;
        const QJsonArray log = m_hooks->input(ffi.sessionId);
        int index = 0;
        for (const QJsonValue &v : log) {
            const QJsonObject e = v.toObject();
            if (e.value("kind").toString() != QLatin1String("vellum_key"))
                continue;
            if (index++ < m_keysSeen)
                continue;
            out << KeySent{e.value("character").toString(), e.value("usb_hid").toInt(),
                           e.value("lock_modes").toInt(), e.value("down").toBool()};
        }
        m_keysSeen = index;
        return out;
    }

    // The session's input log in the core, oldest first (markers included).
    QJsonArray inputLog(const lv::FFI &ffi)
    {
        flush(ffi);
        return m_hooks->input(ffi.sessionId);
    }

    // The kinds of everything the session's core log holds, in order.
    QStringList inputKinds(const lv::FFI &ffi)
    {
        flush(ffi);
        QStringList kinds;
        for (const QJsonValue &v : m_hooks->input(ffi.sessionId)) {
            const QJsonObject e = v.toObject();
            if (e.value("msg").toObject().contains("marker"))
                continue;
            kinds << e.value("kind").toString();
        }
        return kinds;
    }

    void reset()
    {
        sim().reset();
        m_mouseSeen = 0;
        m_keysSeen = 0;
    }

    std::unique_ptr<lv::WindowContext> context;

private:
    QTemporaryDir m_data;
    std::unique_ptr<SimBridge> m_core;
    std::unique_ptr<SessionHooks> m_hooks;
    lv::platform::MultiWindow m_facility;
    int m_mouseSeen = 0;
    int m_keysSeen = 0;
};

} // namespace lvtest
