/*
 * Reads the session's stored quality and frame rate from the core, opens sliders that start there,
 * and sends changes back. Slider callbacks and Close all go through setCustomValues and share one
 * QualityState, whose sent flags tell which starting values still have to go out. The dialog
 * function suspends at each core call, so it checks its guarded manager pointer after every await
 * before it goes on.
 */
#include "ui/dialogs/custom_image_quality_dialog.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/state_model.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"
#include "ui/dialogs/custom_image_quality_widget.h"
#include "ui/dialogs/dialog_button.h"
#include "ui/dialogs/msg_box.h"
#include "ui/dialogs/session_dialog_parts.h"
#include "ui/overlays/overlay_dialog_manager.h"

#include <QPointer>
#include <QVBoxLayout>

namespace lv {

namespace {

// One showing of the dialog.
struct QualityState
{
    // Guarded because a send can still be running when the window goes; setCustomValues tests it
    // before each call to the core.
    QPointer<WindowContext> context;
    QUuid sessionId;
    double quality = kDefaultCustomQuality;
    double fps = kDefaultCustomFps;
    bool qualitySent = false;
    bool fpsSent = false;
    bool hideFps = false;
    // A stored value could not be read: the dialog shows a default in its place, which is not
    // the user's choice, so Close sends only what the user moved.
    bool readFailed = false;
};

// Sends the values given, then the starting value of whichever setting has never been sent. On a
// fresh state, quality 80 alone sends 80 and then the starting frame rate too; with neither value,
// as Close calls it, only what is still unsent goes out.
QCoro::Task<void> setCustomValues(std::shared_ptr<QualityState> state,
                                  std::optional<double> quality, std::optional<double> fps)
{
    qCDebug(lcDialogs).noquote() << QStringLiteral("setCustomValues quality:%1, fps:%2")
                                        .arg(quality ? QString::number(*quality)
                                                     : QStringLiteral("null"),
                                             fps ? QString::number(*fps) : QStringLiteral("null"));
    if (!state->context)
        co_return;
    if (quality) {
        // Set before the await, so a Close that runs while this send is pending does not follow it
        // with the older starting value. A send that throws therefore counts as sent as well.
        state->qualitySent = true;
        co_await state->context->platformFFI().ffiBind().sessionSetCustomImageQuality(
            state->sessionId, qint32(*quality));
    }
    if (fps && state->context) {
        state->fpsSent = true;
        co_await state->context->platformFFI().ffiBind().sessionSetCustomFps(state->sessionId,
                                                                             qint32(*fps));
    }
    if (!state->qualitySent && !state->readFailed && state->context) {
        state->qualitySent = true;
        co_await state->context->platformFFI().ffiBind().sessionSetCustomImageQuality(
            state->sessionId, qint32(state->quality));
    }
    // A hidden frame-rate slider means the session is never given a frame rate from here, not even
    // the default.
    if (!state->hideFps && !state->fpsSent && !state->readFailed && state->context) {
        state->fpsSent = true;
        // The cast drops a fraction: a stored "29.7" passes the range check and goes back as 29.
        co_await state->context->platformFFI().ffiBind().sessionSetCustomFps(state->sessionId,
                                                                             qint32(state->fps));
    }
}

QCoro::Task<void> closeDialog(std::shared_ptr<QualityState> state,
                              QPointer<OverlayDialogManager> manager)
{
    // Values the core does not take, or not soon, are not kept, and the dialog closes all the
    // same.
    try {
        co_await reactive::closingStep(setCustomValues(state, std::nullopt, std::nullopt),
                                       "store the custom image quality");
    } catch (const std::exception &e) {
        qCWarning(lcDialogs).noquote() << "Cannot store the custom image quality:" << e.what();
    }
    // The manager may have gone while the values were being stored.
    if (manager)
        manager->dismissAll();
}

} // namespace

QCoro::Task<void> customImageQualityDialog(QUuid sessionId, QString peerId, FFI &ffi,
                                           OverlayDialogManager &dialogManager)
{
    // The references may dangle once this coroutine has suspended, so the guarded pointers are
    // taken before the first await. The ids are passed by value and live in the coroutine itself.
    const QPointer<OverlayDialogManager> manager(&dialogManager);
    const QPointer<FFI> session(&ffi);
    WindowContext &context = dialogManager.context();
    auto state = std::make_shared<QualityState>();
    state->context = &context;
    state->sessionId = sessionId;

    // A peer whose connection type is not known (yet, or any more) counts as not direct.
    bool direct = false;
    if (auto type = context.registry().tryFind<ConnectionType>(ConnectionTypeState::tag(peerId)))
        direct = type->direct.value().isEmpty();
    // Values the core cannot give are taken as their defaults: the dialog opens all the same.
    const bool isPublic =
        co_await coreAwaitOr(lcDialogs(), false, "main_is_using_public_server",
                             context.platformFFI().ffiBind().mainIsUsingPublicServer());
    if (!manager || !session)
        co_return;
    // The session object is needed only for this version, which is copied; later steps check just
    // the manager.
    const QString version = session->ffiModel->pi().version;
    const bool relayedPublic = isPublic && !direct;
    // On a direct connection, a 1.2.1 peer gets the frame-rate slider but not the wider quality
    // range, and a 1.1.9 peer gets neither. On the public server without a known direct
    // connection, both are hidden whatever the version.
    state->hideFps = relayedPublic || versionCmp(context, version, QStringLiteral("1.2.0")) < 0;
    const bool hideMoreQuality =
        relayedPublic || versionCmp(context, version, QStringLiteral("1.2.2")) < 0;

    // The outer optional is empty when the read failed, the inner one when the core holds no
    // value. Only the first sets readFailed; a missing value or an empty list keeps the default,
    // which Close may then send.
    const std::optional<std::optional<QList<qint32>>> stored = co_await readStoredValue(
        "session_get_custom_image_quality",
        context.platformFFI().ffiBind().sessionGetCustomImageQuality(sessionId));
    if (!manager)
        co_return;
    if (!stored)
        state->readFailed = true;
    else if (*stored && !(*stored)->isEmpty())
        state->quality = (*stored)->first();
    // Which values are accepted depends on the range on offer: a stored 150 survives only where
    // the More box will be shown.
    state->quality = clampCustomQuality(state->quality, !hideMoreQuality);

    const std::optional<std::optional<QString>> fpsText = co_await readStoredValue(
        "session_get_option custom-fps",
        context.platformFFI().ffiBind().sessionGetOption(sessionId, QStringLiteral("custom-fps")));
    if (!manager)
        co_return;
    if (!fpsText)
        state->readFailed = true;
    // Stays false after a failed read, for an unset option and for text that is not a number, so
    // all three start at the default. Of these, only the failed read stops Close from sending it.
    bool ok = false;
    const double fps = fpsText && *fpsText ? (*fpsText)->trimmed().toDouble(&ok) : 0;
    state->fps = ok ? clampCustomFps(fps) : kDefaultCustomFps;

    // The frame-rate callback comes first, then the quality one. Both have the same type, so
    // swapping them would still compile and send each value to the wrong setting. They capture the
    // shared state and not the widget, so a send can outlive the dialog.
    auto *widget = new CustomImageQualityWidget(
        context,
        [state](double value) {
            reactive::spawn(setCustomValues(state, std::nullopt, value), "custom fps");
        },
        [state](double value) {
            reactive::spawn(setCustomValues(state, value, std::nullopt), "custom image quality");
        },
        !state->hideFps, !hideMoreQuality, state->fps, state->quality);
    widget->setObjectName(QStringLiteral("customImageQuality"));
    const QPointer<CustomImageQualityWidget> sliders(widget);
    QWidget *content = widget;
    if (state->readFailed) {
        // From here the content is a wrapper with the notice above the sliders, while the guarded
        // pointer used by Close still refers to the sliders themselves.
        content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(
            unreadValueLabel(context, QStringLiteral("The stored value could not be read")));
        column->addWidget(widget);
    }
    auto *close = dialogButton(context, QStringLiteral("Close"), [state, manager, sliders] {
        // A value still waiting out its second is sent now rather than lost with the dialog.
        if (sliders) {
            sliders->qualityDebouncer().flush();
            sliders->fpsDebouncer().flush();
        }
        reactive::spawn(closeDialog(state, manager), "close custom image quality");
    });
    msgBoxCommon(*manager, QStringLiteral("Custom Image Quality"), content, {close});
}

} // namespace lv
