/*
 * Connects one window to the core. init opens the library, then runInitBlock builds the bridge,
 * starts the global event stream and makes the core's start-up calls, in that order. Events arrive
 * as JSON text and go to the handlers registered for their name, or else to the fallback. Frames
 * are lent out as leases over the core's memory, and a lease hands the turn back through nextRgba.
 * Coroutines that use members after a wait hold a QPointer to the model, because closing the
 * window may delete it meanwhile.
 */
#include "context/native_model.h"

#include "bridge/core_call_exception.h"
#include "bridge/core_library.h"
#include "context/json_fields.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "reactive/tasks.h"

#include <QLocale>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QStandardPaths>
#include <QSysInfo>

namespace lv {

Q_LOGGING_CATEGORY(lcNative, "lumivane.native")

namespace {

void debugLine(const QString &text)
{
    qCDebug(lcNative).noquote() << text;
}

} // namespace

// ---- FrameLease ----

FrameLease::FrameLease(PlatformFFI *ffi, QUuid sessionId, int display, const uint8_t *data,
                       qint64 size)
    : m_ffi(ffi)
    , m_sessionId(sessionId)
    , m_display(display)
    , m_data(data)
    , m_size(size)
{}

// Leaves other with null data, which release() takes as nothing to hand back; otherwise both
// leases would return the same frame.
FrameLease::FrameLease(FrameLease &&other) noexcept
    : m_ffi(std::move(other.m_ffi))
    , m_sessionId(other.m_sessionId)
    , m_display(other.m_display)
    , m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{
    other.m_ffi = nullptr;
}

FrameLease &FrameLease::operator=(FrameLease &&other) noexcept
{
    // The frame held so far is handed back before the new one is taken. A self-move is skipped, as
    // release() would give up the very frame being kept.
    if (this != &other) {
        release();
        m_ffi = std::move(other.m_ffi);
        other.m_ffi = nullptr;
        m_sessionId = other.m_sessionId;
        m_display = other.m_display;
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

FrameLease::~FrameLease()
{
    release();
}

void FrameLease::release() noexcept
{
    if (!m_data)
        return;
    // Cleared before the core is called, so a second release() returns at once and a failed call
    // is not repeated.
    m_data = nullptr;
    m_size = 0;
    if (!m_ffi)
        return;
    // Also called from the destructor: a failing core call must not end the process.
    try {
        m_ffi->nextRgba(m_sessionId, m_display);
    } catch (const std::exception &e) {
        qCWarning(lcNative) << "Cannot hand the frame of display" << m_display
                            << "back:" << e.what();
    }
}

// ---- PlatformFFI ----

PlatformFFI::PlatformFFI(WindowContext &context)
    : m_context(context)
{}

PlatformFFI::~PlatformFFI()
{
    // Ends the subscription while the handler registry and the bridge still exist.
    m_globalEvents.cancel();
}

bridge::LumivaneImpl &PlatformFFI::ffiBind() const
{
    // Holds until runInitBlock has built the bridge. Callers get an exception rather than a null
    // dereference; hasBridge() asks without throwing.
    if (!m_ffiBind)
        throw CoreInitError("the window has no bridge to the core");
    return *m_ffiBind;
}

QCoro::Task<void> PlatformFFI::init(QString appType)
{
    m_appType = appType;
    // The bridge is built on functions looked up in this library, so the library must outlive it.
    // Its declaration ahead of m_ffiBind has it destroyed later.
    m_library = std::make_unique<bridge::CoreLibrary>();
    if (!m_library->isOpen())
        throw CoreInitError(QStringLiteral("cannot load the core library: %1")
                                .arg(m_library->errorString())
                                .toStdString());
    debugLine(QStringLiteral("initializing FFI ") + appType);
    QPointer<PlatformFFI> self(this);
    co_await runInitBlock();
    // A window closed meanwhile took this model with it; its start ends with it.
    if (!self)
        co_return;
    // Without a bridge nothing in the window can work: refuse here rather than fail later.
    if (!m_ffiBind)
        throw CoreInitError("the core's bridge could not be built");
}

// Logs failures instead of passing them on, so init judges the outcome by m_ffiBind alone: a
// failed lookup leaves no bridge and init throws, while a failed mainInit leaves the bridge in
// place and the window goes on.
QCoro::Task<void> PlatformFFI::runInitBlock()
{
    try {
        // The cast must match the export's real signature, a NUL-terminated ID and a 32-bit
        // display in and a byte pointer out; the compiler cannot check it.
        m_rgbaFetcher = reinterpret_cast<RgbaFetcher>(m_library->lookup("session_get_rgba"));
        if (!m_rgbaFetcher)
            throw bridge::BridgeException(
                QStringLiteral("Failed to look up the core export \"session_get_rgba\""));

        m_documentsDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (m_documentsDir.isEmpty())
            debugLine(QStringLiteral("Failed to get documents directory: none on this system"));

        m_ffiBind =
            bridge::LumivaneImpl::create(m_library->lookupFunction(), m_context.bridgeScope());
        // Needs the bridge built just above, and comes before the first wait so that events posted
        // during the calls below already have a listener.
        startGlobalEventStream();

        m_windowsBuild = getWindowsTargetBuildNumber();
        QString deviceName = QSysInfo::machineHostName();
        if (deviceName.isEmpty()) {
            debugLine(QStringLiteral("get windows device info failed: no computer name"));
            deviceName = QStringLiteral("unknown");
        }
        // ID and name are the same text: a host called pc1 sends pc1 in both calls, and a host
        // without a name sends unknown in both.
        const QString deviceId = deviceName;
        debugLine(QStringLiteral("_appType:%1,info1-id:%2,info2-name:%3,dir:%4")
                      .arg(m_appType, deviceId, deviceName, m_documentsDir));

        // Each step is a wait, during which the window may close and take the bridge with it.
        QPointer<PlatformFFI> self(this);
        if (m_context.currentDesktopType == DesktopType::cm) {
            co_await m_ffiBind->cmInit();
            if (!self)
                co_return;
        }
        co_await m_ffiBind->mainDeviceId(deviceId);
        if (!self)
            co_return;
        co_await m_ffiBind->mainDeviceName(deviceName);
        if (!self)
            co_return;
        co_await m_ffiBind->mainSetHomeDir(QString());
        if (!self)
            co_return;
        // No test of self follows, since neither the end of the block nor the catch branch touches
        // the model.
        co_await m_ffiBind->mainInit(m_documentsDir, QString());
    } catch (...) {
        debugLine(QStringLiteral("initialize failed: ") +
                  bridge::describeException(std::current_exception()));
    }
}

void PlatformFFI::startGlobalEventStream()
{
    // A remote window adds its ID to the argument: window 3 listens as remote,3, and one without
    // an ID as remote,0. Other windows pass their kind alone.
    QString argument = m_appType;
    if (m_context.currentDesktopType == DesktopType::remote)
        argument = QStringLiteral("remote,%1").arg(m_context.currentWindowId.value_or(0));
    // The listener holds this guarded pointer instead of this, so an event delivered after the
    // model is gone is dropped.
    QPointer<PlatformFFI> self(this);
    m_globalEvents = m_ffiBind->startGlobalEventStream(argument).listen(
        [self](QString text) {
            // Each event is handled on its own, without waiting for the ones before it.
            if (self)
                reactive::spawn(self->handleGlobalEvent(std::move(text)), "global event");
        },
        [](std::exception_ptr e) {
            debugLine(QStringLiteral("global event stream failed: ") +
                      bridge::describeException(e));
        });
}

QCoro::Task<void> PlatformFFI::handleGlobalEvent(QString text)
{
    QPointer<PlatformFFI> self(this);
    try {
        QString why;
        const std::optional<QJsonObject> decoded = objectFromText(text, &why);
        if (!decoded)
            throw std::runtime_error(why.toStdString());
        const QJsonObject &event = *decoded;
        const bool handled = co_await tryHandle(event);
        // self comes first: with the model deleted, the fallback members below must not be read.
        if (!self || handled)
            co_return;
        // A null m_fallbackOwner alone is ambiguous: the owner has died, or none was given. The
        // flag tells them apart, and a fallback set without an owner stays in use.
        const bool ownerGone = m_hasFallbackOwner && !m_fallbackOwner;
        if (m_fallbackHandler && !ownerGone) {
            // A copy, because setEventCallback may replace the member while this call is still
            // waiting.
            const EventHandler fallback = m_fallbackHandler;
            co_await fallback(event);
        }
    } catch (...) {
        // Exceptions from handlers and the fallback end here as well as bad JSON, so a failing
        // event stays confined to its own coroutine.
        debugLine(QStringLiteral("json.decode fail(): ") +
                  bridge::describeException(std::current_exception()));
    }
}

// The result tells whether handler was stored; false means the pair existed and its old handler
// was kept.
bool PlatformFFI::registerEventHandler(const QString &eventName, const QString &handlerName,
                                       EventHandler handler, bool replace)
{
    debugLine(QStringLiteral("registerEventHandler ") + eventName + QLatin1Char(' ') + handlerName);
    // Creates an empty list for a new event name. Handlers are appended, and tryHandle runs them
    // in that order.
    HandlerList &handlers = m_handlerRegistry[eventName];
    for (auto &entry : handlers) {
        if (entry.first == handlerName) {
            if (!replace)
                return false;
            entry.second = std::move(handler);
            return true;
        }
    }
    handlers.append({handlerName, std::move(handler)});
    return true;
}

// The event is taken by value so that it lives in the coroutine across the waits.
QCoro::Task<bool> PlatformFFI::tryHandle(QJsonObject event)
{
    const std::optional<QString> name = textField(event, "name");
    if (!name)
        co_return false;
    auto it = m_handlerRegistry.constFind(*name);
    if (it == m_handlerRegistry.constEnd() || it->isEmpty())
        co_return false;
    // A copy: handlers may register others while they run.
    const HandlerList handlers = *it;
    // Handlers run one after another. If one throws, the loop ends and the exception goes to the
    // caller, so later handlers miss the event. The loop uses only locals, as the model may be
    // gone after a wait.
    for (const auto &entry : handlers)
        co_await entry.second(event);
    co_return true;
}

void PlatformFFI::setEventCallback(QObject *owner, EventHandler handler)
{
    m_fallbackHandler = std::move(handler);
    m_fallbackOwner = owner;
    m_hasFallbackOwner = owner != nullptr;
}

qint64 PlatformFFI::getRgbaSize(const QUuid &sessionId, int display)
{
    return ffiBind().sessionGetRgbaSize(sessionId, display);
}

const uint8_t *PlatformFFI::getRgba(const QUuid &sessionId, int display)
{
    if (!m_rgbaFetcher)
        return nullptr;
    // The core reads the session ID as NUL-terminated text in memory of our own.
    const QByteArray id = sessionId.toString(QUuid::WithoutBraces).toUtf8();
    // id must be a named variable that lives until the call returns, since constData() points into
    // it.
    return m_rgbaFetcher(id.constData(), display);
}

void PlatformFFI::nextRgba(const QUuid &sessionId, int display)
{
    ffiBind().sessionNextRgba(sessionId, display);
}

std::optional<FrameLease> PlatformFFI::takeFrame(const QUuid &sessionId, int display)
{
    qint64 size = 0;
    const uint8_t *data = nullptr;
    try {
        // A size of 0 or less leaves data null, as does a call that throws, so both cases reach
        // the branch that hands the turn back.
        size = getRgbaSize(sessionId, display);
        if (size > 0)
            data = getRgba(sessionId, display);
    } catch (const std::exception &e) {
        debugLine(QStringLiteral("failed to fetch a frame: ") + QString::fromUtf8(e.what()));
        data = nullptr;
    }
    if (!data) {
        // No frame to show: hand the turn back so the core can post the next one.
        try {
            nextRgba(sessionId, display);
        } catch (const std::exception &e) {
            debugLine(QStringLiteral("failed to hand a frame back: ") +
                      QString::fromUtf8(e.what()));
        }
        return std::nullopt;
    }
    // From here the lease owes the core the nextRgba call, so it must not be made here too.
    return FrameLease(this, sessionId, display, data, size);
}

void PlatformFFI::registerPixelbufferTexture(const QUuid &sessionId, int display, quintptr ptr)
{
    // The pointer crosses the bridge as a 64-bit integer.
    ffiBind().sessionRegisterPixelbufferTexture(sessionId, display, qint64(ptr));
}

void PlatformFFI::registerGpuTexture(const QUuid &sessionId, int display, quintptr ptr)
{
    ffiBind().sessionRegisterGpuTexture(sessionId, display, qint64(ptr));
}

QString PlatformFFI::translate(const QString &name, const QString &locale)
{
    // A text the core cannot give is shown as its key: a window is never left unbuilt for it.
    try {
        // ffiBind() throws within the try as well, so without a bridge the key itself is shown.
        return ffiBind().translate(name, locale);
    } catch (const std::exception &e) {
        qCDebug(lcNative).noquote() << QStringLiteral("no translation of \"%1\": %2")
                                           .arg(name, QString::fromUtf8(e.what()));
        return name;
    }
}

QString PlatformFFI::localeName()
{
    // Initialised on the first call only, so a later change of the system's locale is not seen.
    static const QString name = QLocale::system().name();
    return name;
}

reactive::Future<bool> PlatformFFI::invokeMethod(const QString &method, const QJsonValue &arguments)
{
    Q_UNUSED(method);
    Q_UNUSED(arguments);
    reactive::Future<bool> answer;
    // Queued, so the caller holds the future before it is resolved. The model is the context
    // object: deleting it first drops the call.
    QMetaObject::invokeMethod(
        this, [state = answer.state()] { state->resolve(false); }, Qt::QueuedConnection);
    return answer;
}

} // namespace lv
