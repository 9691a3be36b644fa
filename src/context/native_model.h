#pragma once

#include "bridge/stream.h"
#include "reactive/future.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUuid>

#include "reactive/coro_task.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace lv {

namespace bridge {
class CoreLibrary;
class LumivaneImpl;
} // namespace bridge

class WindowContext;
class PlatformFFI;

// The window cannot reach the core: the library could not be opened or its bridge not built.
class CoreInitError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A display's ready frame, viewed in the core's memory. Handing it back (release(), or the lease
// going away) tells the core it may produce the next frame; that happens exactly once, and the
// bytes must not be read afterwards.
class FrameLease
{
public:
    FrameLease(PlatformFFI *ffi, QUuid sessionId, int display, const uint8_t *data, qint64 size);
    FrameLease(FrameLease &&other) noexcept;
    FrameLease &operator=(FrameLease &&other) noexcept;
    FrameLease(const FrameLease &) = delete;
    FrameLease &operator=(const FrameLease &) = delete;
    ~FrameLease();

    const uint8_t *data() const { return m_data; }
    qint64 size() const { return m_size; }
    int display() const { return m_display; }
    // Hands the frame back; a failure is logged, never thrown (it runs in the destructor too).
    void release() noexcept;

private:
    QPointer<PlatformFFI> m_ffi;
    QUuid m_sessionId;
    int m_display = 0;
    const uint8_t *m_data = nullptr;
    qint64 m_size = 0;
};

// The window's native model: opens the core library, builds the window's bridge, initialises the
// core for the window's kind, runs the global event stream with its registry of named handlers,
// and gives the session models raw frame access, texture registration and translation.
class PlatformFFI : public QObject
{
    Q_OBJECT
public:
    // A handler of global events: takes the decoded event, completes when done.
    using EventHandler = std::function<QCoro::Task<void>(QJsonObject event)>;

    explicit PlatformFFI(WindowContext &context);
    ~PlatformFFI() override;

    // Opens the core and initialises it for the window kind ("main", "cm", "remote", "file
    // transfer", "view camera", "port forward", "terminal"). Failures of the core's own
    // initialisation are logged and the window goes on; a core that cannot be opened, or whose
    // bridge cannot be built, throws CoreInitError.
    QCoro::Task<void> init(QString appType);

    bool hasBridge() const { return m_ffiBind != nullptr; }
    // The window's bridge object. Only valid after a successful init().
    bridge::LumivaneImpl &ffiBind() const;
    const QString &appType() const { return m_appType; }
    const QString &documentsDir() const { return m_documentsDir; }
    int windowsBuild() const { return m_windowsBuild; }

    // Stores handler under (eventName, handlerName). A pair already registered is kept unless
    // replace is true, in which case the new handler takes the old one's place in the order.
    bool registerEventHandler(const QString &eventName, const QString &handlerName,
                              EventHandler handler, bool replace = false);
    // Runs the handlers registered for the event's "name", in order; false when there are none.
    QCoro::Task<bool> tryHandle(QJsonObject event);
    // Makes handler the receiver of the events nobody handles; the last caller wins. The
    // fallback is dropped when owner goes away, so a closed session never receives events.
    void setEventCallback(QObject *owner, EventHandler handler);

    qint64 getRgbaSize(const QUuid &sessionId, int display);
    // The ready frame's bytes in the core's memory, or nullptr.
    const uint8_t *getRgba(const QUuid &sessionId, int display);
    void nextRgba(const QUuid &sessionId, int display);
    // The display's ready frame as a lease, or nothing (in which case the frame turn was already
    // handed back, so the core can post the next one).
    std::optional<FrameLease> takeFrame(const QUuid &sessionId, int display);

    void registerPixelbufferTexture(const QUuid &sessionId, int display, quintptr ptr);
    void registerGpuTexture(const QUuid &sessionId, int display, quintptr ptr);

    // The core's text for name in locale; name itself when the core cannot give one.
    QString translate(const QString &name, const QString &locale);
    // The operating system's locale name, read once.
    static QString localeName();

    // Nothing handles platform methods in this build: answers false once the current event is
    // handled.
    reactive::Future<bool> invokeMethod(const QString &method, const QJsonValue &arguments);

private:
    QCoro::Task<void> runInitBlock();
    void startGlobalEventStream();
    QCoro::Task<void> handleGlobalEvent(QString text);

    using HandlerList = QList<QPair<QString, EventHandler>>;

    WindowContext &m_context;
    std::unique_ptr<bridge::CoreLibrary> m_library;
    std::unique_ptr<bridge::LumivaneImpl> m_ffiBind;
    QString m_appType;
    QString m_documentsDir;
    int m_windowsBuild = 0;
    QHash<QString, HandlerList> m_handlerRegistry;
    EventHandler m_fallbackHandler;
    QPointer<QObject> m_fallbackOwner;
    bool m_hasFallbackOwner = false;
    using RgbaFetcher = const uint8_t *(*)(const char *, int32_t);
    RgbaFetcher m_rgbaFetcher = nullptr;
    bridge::StreamSubscription m_globalEvents;
};

} // namespace lv
