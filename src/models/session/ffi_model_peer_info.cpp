// The peer-information events of a session: "peer_info", "sync_peer_info",
// "sync_platform_additions", and the keyboard mode chosen after them.

#include "bridge/core_call_exception.h"
#include "context/json_fields.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/common/log_redaction.h"
#include "models/display/canvas_model.h"
#include "models/session/audit_guid_query.h"
#include "models/session/elevation_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/state_model.h"
#include "models/windows/multi_window_manager.h"
#include "models/windows/window_position.h"
#include "platform/window_controller.h"
#include "reactive/clock.h"
#include "reactive/tasks.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <optional>
#include <utility>

namespace lv {

namespace {

std::chrono::milliseconds peerInfoReadWait()
{
    return std::chrono::milliseconds(FfiModel::kPeerInfoReadWait * Clock::current().secondMs());
}

// A display list sent as JSON text; every element must be an object.
QList<Display> decodeDisplays(const QJsonObject &evt)
{
    QString why;
    const std::optional<QJsonArray> list = arrayFromTextField(evt, "displays", &why);
    if (!list)
        throw SessionEventError(why.toStdString());
    QList<Display> out;
    for (const QJsonValue &item : *list) {
        if (!item.isObject())
            throw SessionEventError("a display is not a JSON object");
        out << FfiModel::evtToDisplay(item.toObject());
    }
    return out;
}

// A number of a display object, present and within bounds (a JSON number, or a text that holds
// one); anything else leaves the field at its default, with a debug line when it was present.
std::optional<double> displayField(const QJsonObject &evt, const char *key,
                                   bool (*inBounds)(double))
{
    const QJsonValue v = evt.value(QLatin1String(key));
    if (v.isUndefined())
        return std::nullopt;
    double number = v.toVariant().toDouble();
    if (v.isString())
        number = v.toString().trimmed().toDouble();
    if (inBounds(number))
        return number;
    qCDebug(lcSession).noquote()
        << QStringLiteral("display %1 %2 refused, the default kept")
               .arg(QLatin1String(key),
                    peerTextForLog(QString::fromUtf8(
                        QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact))));
    return std::nullopt;
}

const char *const kVirtualDisplayKeys[] = {"lumivane_virtual_displays", "amyuni_virtual_displays"};

} // namespace

Display FfiModel::evtToDisplay(const QJsonObject &evt)
{
    Display d;
    if (const std::optional<double> x = displayField(evt, "x", isDisplayOffset))
        d.x = *x;
    if (const std::optional<double> y = displayField(evt, "y", isDisplayOffset))
        d.y = *y;
    if (const std::optional<double> width = displayField(evt, "width", isDisplaySide))
        d.width = qRound64(*width);
    if (const std::optional<double> height = displayField(evt, "height", isDisplaySide))
        d.height = qRound64(*height);
    const QJsonValue embedded = evt.value(QLatin1String("cursor_embedded"));
    d.cursorEmbedded = embedded.isDouble() && embedded.toDouble() == 1;
    if (const auto w = displayField(evt, "original_width", isOriginalDisplaySide))
        d.originalWidth = qRound64(*w);
    if (const auto h = displayField(evt, "original_height", isOriginalDisplaySide))
        d.originalHeight = qRound64(*h);
    d.scale = 1.0;
    if (evt.contains(QLatin1String("scaled_width"))) {
        const QJsonValue raw = evt.value(QLatin1String("scaled_width"));
        const QString text = raw.isString()   ? raw.toString()
                             : raw.isDouble() ? QString::number(raw.toDouble(), 'g', 17)
                                              : QString();
        bool ok = false;
        const qint64 s = text.toLongLong(&ok);
        if (ok && s > 0 && d.width > 0) {
            d.scale = std::max(double(d.width) / double(s), 1.0);
        } else {
            qCDebug(lcSession).noquote()
                << QStringLiteral(
                       "Invalid scaled_width (%1) or width (%2), using default scale 1.0")
                       .arg(peerTextForLog(
                           text.isEmpty()
                               ? QString::fromUtf8(
                                     QJsonDocument(QJsonArray{raw}).toJson(QJsonDocument::Compact))
                               : text))
                       .arg(d.width);
        }
    }
    return d;
}

// Marks a peer-info event as being handled for as long as it lives.
class FfiModel::PeerInfoInFlight
{
public:
    explicit PeerInfoInFlight(FfiModel *model)
        : m_model(model)
    {
        ++model->m_peerInfoInFlight;
    }
    ~PeerInfoInFlight()
    {
        if (m_model)
            --m_model->m_peerInfoInFlight;
    }
    PeerInfoInFlight(const PeerInfoInFlight &) = delete;
    PeerInfoInFlight &operator=(const PeerInfoInFlight &) = delete;

private:
    QPointer<FfiModel> m_model;
};

QCoro::Task<bool> FfiModel::readTouchMode(bool isAndroid)
{
    if (isAndroid)
        co_return true;
    QPointer<FFI> parent = m_parent;
    auto &bind = parent->context().platformFFI().ffiBind();
    // An option that cannot be read counts as unset: touch mode is then off, as by default.
    const QString local = coreReadOr(QString(), "main_get_local_option touch-mode", [&bind] {
        return bind.mainGetLocalOption(QStringLiteral("touch-mode"));
    });
    if (!local.isEmpty())
        co_return local == QLatin1String("Y");
    std::optional<QString> session;
    try {
        session = co_await bind.sessionGetOption(m_sessionId, QStringLiteral("touch-mode"));
    } catch (const std::exception &e) {
        logFailedCoreRead("session_get_option touch-mode", e);
    }
    // An option the session never stored reads as absent: that is off, like "".
    co_return session && !session->isEmpty();
}

// What a peer-info event must hold, read before anything changes.
struct FfiModel::PeerInfoFields
{
    QString version;
    QString username;
    QString hostname;
    QString platform;
    int currentDisplay = 0;
    QList<Display> displays;
    Features features;
};

FfiModel::PeerInfoFields FfiModel::readPeerInfoFields(const QJsonObject &evt, bool desktop)
{
    PeerInfoFields fields;
    fields.version = requiredEventText(evt, "version");
    fields.username = requiredEventText(evt, "username");
    fields.hostname = requiredEventText(evt, "hostname");
    fields.platform = requiredEventText(evt, "platform");
    bool ok = false;
    fields.currentDisplay = requiredEventText(evt, "current_display").toInt(&ok, 10);
    if (!ok)
        throw SessionEventError("\"current_display\" is not a decimal integer");
    if (desktop) {
        fields.displays = decodeDisplays(evt);
        QString why;
        const std::optional<QJsonObject> f = objectFromTextField(evt, "features", &why);
        if (!f)
            throw SessionEventError(why.toStdString());
        fields.features.privacyMode = f->value(QLatin1String("privacy_mode")) == QJsonValue(true);
    }
    return fields;
}

void FfiModel::applyPeerIdentity(PeerInfo &pi, const PeerInfoFields &fields, const QJsonObject &evt,
                                 const QString &peerId)
{
    FFI &parent = *m_parent;
    WindowContext &context = parent.context();
    auto &bind = context.platformFFI().ffiBind();
    QJsonObject cached = evt;
    cached.remove(QLatin1String("resolutions")); // a new display connection has its own
    m_cachedPeerData.peerInfo = cached;
    reactive::spawn(reactive::awaitCall(bind.mainLoadRecentPeers()), "load recent peers");
    reactive::spawn(queryAuditGuid(context, parent.sessionId, peerId, parent.connType),
                    "audit GUID query");
    parent.prompts().dismissAll();

    pi.version = fields.version;
    // A peer whose version the core cannot judge shows its displays in one window.
    pi.isSupportMultiUiSession = coreReadOr(false, "is_support_multi_ui_session", [&] {
        return bind.isSupportMultiUiSession(fields.version);
    });
    pi.username = fields.username;
    pi.hostname = fields.hostname;
    pi.platform = fields.platform;
    pi.sasEnabled = evt.value(QLatin1String("sas_enabled")).toString() == QLatin1String("true");

    if (pi.primaryDisplay == -1)
        pi.primaryDisplay = fields.currentDisplay;
    // Another window already showing this peer keeps its own display. A count the core cannot
    // give is taken as this session alone, the usual case.
    const quint64 sessions = coreReadOr<quint64>(1, "peer_get_sessions_count", [&] {
        return quint64(bind.peerGetSessionsCount(peerId, connTypeNumber(parent.connType)));
    });
    if (sessions <= 1)
        pi.currentDisplay = fields.currentDisplay;
    setCurrentDisplayState(peerId, pi.currentDisplay);
}

QCoro::Task<bool> FfiModel::openTerminals()
{
    QPointer<FfiModel> self(this);
    QPointer<FFI> parent = m_parent;
    for (const auto &terminal : parent->terminalModels()) {
        parent->prompts().dismissAll();
        try {
            co_await terminal->openTerminal();
        } catch (const std::exception &e) {
            qCWarning(lcSession).noquote()
                << "[TerminalModel] Error opening terminal:" << peerTextForLog(e.what());
        }
        if (!self || !parent)
            co_return false;
    }
    co_return true;
}

QCoro::Task<bool> FfiModel::applyDisplays(std::shared_ptr<PeerInfo> hold, PeerInfoFields fields,
                                          QJsonObject evt, bool fromCache)
{
    QPointer<FfiModel> self(this);
    QPointer<FFI> parent = m_parent;
    PeerInfo &pi = *hold;
    const int count = int(fields.displays.size());
    pi.setDisplays(fields.displays);
    pi.displaysCount.set(count);
    if (pi.currentDisplay < count) {
        co_await updateCurDisplay(m_sessionId);
        if (!self || !parent)
            co_return false;
    }
    if (count > 0) {
        m_reconnectDelay = 1;
        m_offlineRetryStart.reset();
        m_waitForFirstImage.set(true);
        m_isRefreshing = false;
        m_rendererSwitched = false;
    }
    pi.features = fields.features;
    if (!fromCache)
        handleResolutions(evt.value(QLatin1String("resolutions")));
    parent->elevationModel->onPeerInfo(pi);
    co_return true;
}

void FfiModel::readPlatformAdditions(PeerInfo &pi, const QJsonObject &evt)
{
    const QString additions = evt.value(QLatin1String("platform_additions")).toString();
    if (additions.isEmpty())
        return;
    QString error;
    if (const auto decoded = objectFromText(additions, &error))
        pi.platformAdditions = decoded->toVariantMap();
    else
        qCWarning(lcSession).noquote() << "Failed to decode platformAdditions" << error;
}

QCoro::Task<bool> FfiModel::applyPeerInfo(std::shared_ptr<PeerInfo> hold, PeerInfoFields fields,
                                          QJsonObject evt, QString peerId, bool fromCache)
{
    QPointer<FfiModel> self(this);
    QPointer<FFI> parent = m_parent;
    const ConnType kind = parent->connType;
    const bool desktop = kind == ConnType::defaultConn || kind == ConnType::viewCamera;
    auto &bind = parent->context().platformFFI().ffiBind();
    PeerInfo &pi = *hold;
    applyPeerIdentity(pi, fields, evt, peerId);

    // A read that never answers fails here, at the bound, as one the core refused: the tab
    // shows the connection-error box instead of staying black.
    QCoro::Task<bool> touchRead = readTouchMode(fields.platform == QLatin1String("Android"));
    const bool touch = co_await reactive::withTimeout(std::move(touchRead), peerInfoReadWait());
    if (!self || !parent)
        co_return false;
    m_touchMode = touch;

    if (kind == ConnType::terminal) {
        // Each terminal's opening has a bound of its own.
        const bool alive = co_await openTerminals();
        if (!alive)
            co_return false;
    } else if (desktop) {
        QCoro::Task<bool> displays = applyDisplays(hold, fields, evt, fromCache);
        const bool alive = co_await reactive::withTimeout(std::move(displays), peerInfoReadWait());
        if (!alive || !self || !parent)
            co_return false;
    }

    if (kind == ConnType::defaultConn) {
        // Switches that cannot be read are off, as a toggle the core has no value for.
        setViewOnly(peerId, coreReadOr(false, "session_get_toggle_option_sync view-only", [&] {
                        return bind.sessionGetToggleOptionSync(m_sessionId,
                                                               QStringLiteral("view-only"));
                    }));
        setShowMyCursor(coreReadOr(false, "session_get_toggle_option_sync show-my-cursor", [&] {
            return bind.sessionGetToggleOptionSync(m_sessionId, QStringLiteral("show-my-cursor"));
        }));
    }
    if (desktop)
        readPlatformAdditions(pi, evt);

    pi.isSet.set(true);
    co_return true;
}

QCoro::Task<void> FfiModel::handlePeerInfo(QJsonObject evt, QString peerId, bool fromCache)
{
    QPointer<FfiModel> self(this);
    QPointer<FFI> parent = m_parent;
    if (!parent)
        co_return;
    const ConnType kind = parent->connType;
    const bool desktop = kind == ConnType::defaultConn || kind == ConnType::viewCamera;

    // Everything the event must hold is read before anything changes, so that a malformed
    // event leaves the session as it was.
    const PeerInfoFields fields = readPeerInfoFields(evt, desktop);
    m_peerInfoFailed = false;
    // The peer's information comes once the session is connected: a reconnect, the user's own
    // among them, has succeeded and the automatic one still pending has nothing left to do.
    dropReconnectTimer();

    // The peer's information comes with every connection, a reconnection too: a voice call of
    // the connection before has ended with it.
    if (parent->eventTargets.chat)
        parent->eventTargets.chat->onVoiceCallClosed();

    WindowContext &context = parent->context();
    const std::shared_ptr<PeerInfo> hold = m_pi;
    PeerInfo &pi = *hold;
    // The awaits below let frames in before the displays and the first-frame wait are set: such a
    // frame's first-frame handling is put off until this event is handled.
    std::optional<PeerInfoInFlight> inFlight(std::in_place, this);

    // Applying it dismisses the session's dialogs, "Connecting..." among them: from then on a
    // failure that keeps the information from being marked received would leave the tab black
    // and silent. Reads that have a default fall back to it; any other failure shows the
    // connection-error box with its reconnect.
    bool applied = false;
    std::exception_ptr failure;
    try {
        applied = co_await applyPeerInfo(hold, fields, evt, peerId, fromCache);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !parent)
        co_return;
    if (failure) {
        qCWarning(lcSession).noquote() << "The peer's information cannot be applied:"
                                       << peerTextForLog(bridge::describeException(failure));
        if (!pi.isSet.value()) {
            m_peerInfoFailed = true;
            showConnectionFailure(m_sessionId);
        }
    }
    if (!applied)
        co_return;

    context.stateGlobal().resetLastResolutionGroupValues(peerId);
    if (kind == ConnType::fileTransfer) {
        if (const auto file = parent->eventTargets.file)
            file->onReady();
    }

    // The keyboard mode the session starts with; one the core cannot settle, or does not
    // settle within the bound, stays as it is, and the frames held meanwhile are let through.
    try {
        QCoro::Task<void> keyboard = startKeyboardMode();
        co_await reactive::withTimeout(std::move(keyboard), peerInfoReadWait());
    } catch (const std::exception &e) {
        qCWarning(lcSession).noquote() << "The keyboard mode cannot be chosen:" << e.what();
    }
    if (!self || !parent)
        co_return;
    emit changed();

    inFlight.reset();
    if (m_peerInfoInFlight == 0 && std::exchange(m_frameDuringPeerInfo, false))
        reactive::spawn(parent->onEvent2UIRgba(), "first frame");

    if (!fromCache)
        reactive::spawn(tryUseAllMyDisplaysForTheRemoteSession(peerId), "use all my displays");
}

QCoro::Task<void> FfiModel::handleSyncPeerInfo(QJsonObject evt, QUuid sessionId, QString peerId)
{
    QPointer<FfiModel> self(this);
    QPointer<FFI> parent = m_parent;
    if (!parent)
        co_return;
    const std::shared_ptr<PeerInfo> hold = m_pi;
    PeerInfo &pi = *hold;
    if (evt.contains(QLatin1String("displays"))) {
        const QList<Display> displays = decodeDisplays(evt);
        m_cachedPeerData.peerInfo.insert(QStringLiteral("displays"),
                                         evt.value(QLatin1String("displays")));
        const int count = int(displays.size());
        pi.setDisplays(displays);
        pi.displaysCount.set(count);
        const int current = pi.currentDisplay;
        if (current == -1 || (current >= 0 && current < count)) {
            co_await updateCurDisplay(sessionId);
        } else if (count > 0) {
            parent->prompts().messageBox(
                {.sessionId = sessionId,
                 .type = QStringLiteral("custom-nook-nocancel-hasclose-info"),
                 .title = QStringLiteral("Prompt"),
                 .text = QStringLiteral("display_is_plugged_out_msg")});
            const int primary = pi.primaryDisplay;
            const int next = primary != -1 && primary < count ? primary : 0;
            const QList<qint32> switchTo{next};
            co_await parent->context().platformFFI().ffiBind().sessionSwitchDisplay(true, sessionId,
                                                                                    switchTo);
            if (!self || !parent)
                co_return;
            if (pi.isSupportMultiUiSession)
                switchToNewDisplay(next, sessionId, peerId);
        } else {
            parent->prompts().messageBox({.sessionId = sessionId,
                                          .type = QStringLiteral("nocancel-error"),
                                          .title = QStringLiteral("Prompt"),
                                          .text = QStringLiteral("No Displays")});
        }
        if (!self || !parent)
            co_return;
    }
    reactive::spawn(parent->canvasModel->tryUpdateScrollStyle(300), "scroll style re-read");
    emit changed();
}

QCoro::Task<void> FfiModel::handlePlatformAdditions(QJsonObject evt)
{
    if (!evt.contains(QLatin1String("platform_additions")))
        co_return;
    PeerInfo &pi = *m_pi;
    const QString text = evt.value(QLatin1String("platform_additions")).toString();
    if (!text.isEmpty()) {
        QString error;
        if (const auto decoded = objectFromText(text, &error)) {
            for (auto it = decoded->begin(); it != decoded->end(); ++it)
                pi.platformAdditions.insert(it.key(), it.value().toVariant());
            for (const char *key : kVirtualDisplayKeys)
                if (!decoded->contains(QLatin1String(key)))
                    pi.platformAdditions.remove(QLatin1String(key));
        } else {
            qCWarning(lcSession).noquote() << "Failed to decode platformAdditions" << error;
        }
    } else {
        for (const char *key : kVirtualDisplayKeys)
            pi.platformAdditions.remove(QLatin1String(key));
    }
    m_cachedPeerData.peerInfo.insert(
        QStringLiteral("platform_additions"),
        QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(pi.platformAdditions))
                              .toJson(QJsonDocument::Compact)));
    emit changed();
}

QCoro::Task<void> FfiModel::tryUseAllMyDisplaysForTheRemoteSession(QString peerId)
{
    QPointer<FFI> parent = m_parent;
    if (!parent)
        co_return;
    auto &bind = parent->context().platformFFI().ffiBind();
    const std::optional<QString> use =
        bind.sessionGetUseAllMyDisplaysForTheRemoteSession(m_sessionId);
    if (use.value_or(QString()) != QLatin1String("Y") || !m_pi->isSupportMultiUiSession ||
        m_pi->displays.size() <= 1)
        co_return;
    const QList<ScreenInfo> screens = platformScreens();
    if (screens.size() <= 1)
        co_return;
    const QList<qint32> first{0};
    co_await bind.sessionSwitchDisplay(true, m_sessionId, first);
    if (!parent)
        co_return;
    m_pi->currentDisplay = 0;
    setCurrentDisplayState(peerId, 0);
    // This window takes the first display on the first screen, full screen.
    WindowContext &context = parent->context();
    if (context.window()) {
        context.controller().setFrame(screens[0].frame.toRect());
        context.controller().setFullScreen(true);
    }
    // Every other display opens in a tab or window of its own screen.
    const int count = int(std::min<qsizetype>(m_pi->displays.size(), screens.size()));
    for (int i = 1; i < count; ++i)
        context.lumiVaneWinManager().openMonitorInNewTabOrWindow(
            i, peerId, int(m_pi->displays.size()), screens[i].frame);
}

QCoro::Task<void> FfiModel::startKeyboardMode()
{
    QPointer<FFI> parent = m_parent;
    co_await checkDesktopKeyboardMode();
    if (!parent)
        co_return;
    if (const auto input = parent->eventTargets.input)
        co_await input->updateKeyboardMode();
}

QCoro::Task<void> FfiModel::checkDesktopKeyboardMode()
{
    QPointer<FFI> parent = m_parent;
    if (!parent)
        co_return;
    auto &bind = parent->context().platformFFI().ffiBind();
    auto supported = [&](const QString &mode) {
        return bind.sessionIsKeyboardModeSupported(m_sessionId, mode);
    };
    if (isInputSourceVellum(parent->context())) {
        for (const char *mode : {"map", "legacy"}) {
            if (supported(QLatin1String(mode))) {
                co_await bind.sessionSetKeyboardMode(m_sessionId, QLatin1String(mode));
                co_return;
            }
        }
        co_return;
    }
    const std::optional<QString> current = co_await bind.sessionGetKeyboardMode(m_sessionId);
    if (!parent)
        co_return;
    if (current && !current->isEmpty() && supported(*current))
        co_return;
    for (const char *mode : {"map", "translate", "legacy"}) {
        if (supported(QLatin1String(mode))) {
            reactive::spawn(
                reactive::awaitCall(bind.sessionSetKeyboardMode(m_sessionId, QLatin1String(mode))),
                "set keyboard mode");
            co_return;
        }
    }
}

} // namespace lv
