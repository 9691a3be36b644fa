/*
 * Turns a peer ID and a set of options into a request for a session window. connect screens the
 * ID, lets the core rewrite it, and then either runs connectMainDesktop directly or, outside the
 * main window, packs the values into a JSON "connect" call to the main window. The core's answer
 * both replaces the ID and settles forceRelay. The coroutine can be suspended at two points, so
 * the window context is checked again after each.
 */
#include "models/windows/connect.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/formatter/id_formatter.h"
#include "models/common/formatter/id_text_editing_controller.h"
#include "models/windows/multi_window_manager.h"
#include "models/windows/uri_links.h"
#include "reactive/registry.h"

#include <QJsonObject>
#include <QPointer>

namespace lv {

namespace {

// An absent value becomes JSON null, so its key stays in the request and remains distinct from an
// empty text.
QJsonValue jsonOrNull(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue();
}

} // namespace

QCoro::Task<void> connect(WindowContext &context, std::function<void()> whenRequested, QString id,
                          ConnectOptions options)
{
    if (id.isEmpty())
        co_return;
    // The rule links and arguments follow: an ID the core must never see is neither sent nor
    // written into the panel's field. The reason never quotes the ID.
    if (const QString refusal = peerIdRefusal(trimID(id)); !refusal.isEmpty()) {
        qCWarning(lcUriLinks).noquote() << "Refused a peer ID:" << refusal;
        co_return;
    }
    // context is a plain reference and may be destroyed while the coroutine is suspended; the
    // guard, taken before the first wait, becomes null in that case.
    QPointer<WindowContext> guard = &context;
    if (context.isMainWindow()) {
        // The connection panel shows the ID of every session opened from this window.
        reactive::Registry &registry = context.registry();
        if (auto controller = registry.tryFind<IDTextEditingController>())
            controller->setText(formatID(id));
        if (auto controller = registry.tryFind<TextEditingController>())
            controller->setText(formatID(id));
    }
    // Spaces must go before the core is asked, since its answer is compared with this text: "123
    // 456" answered as "123456" would otherwise count as different and force a relay.
    id.remove(QLatin1Char(' '));

    const QString handled = co_await context.platformFFI().ffiBind().mainHandleRelayId(id);
    if (!guard)
        co_return;
    const bool forceRelay = handled != id;
    id = handled;

    if (context.isMainWindow()) {
        ConnectOptions mainOptions = options;
        // A request made in the main window goes on without connToken; the one forwarded from
        // another window carries it.
        mainOptions.connToken.reset();
        co_await connectMainDesktop(context, id, forceRelay, mainOptions);
    } else {
        const QJsonObject request{
            {QStringLiteral("id"), id},
            {QStringLiteral("isFileTransfer"), options.isFileTransfer},
            {QStringLiteral("isViewCamera"), options.isViewCamera},
            {QStringLiteral("isTerminal"), options.isTerminal},
            {QStringLiteral("isTcpTunneling"), options.isTcpTunneling},
            {QStringLiteral("isRDP"), options.isRDP},
            {QStringLiteral("password"), jsonOrNull(options.password)},
            {QStringLiteral("isSharedPassword"),
             options.isSharedPassword ? QJsonValue(*options.isSharedPassword) : QJsonValue()},
            {QStringLiteral("forceRelay"), forceRelay},
            {QStringLiteral("connToken"), jsonOrNull(options.connToken)}};
        co_await context.lumiVaneWinManager().call(WindowType::Main, QStringLiteral("connect"),
                                                   request);
    }
    if (guard && whenRequested)
        whenRequested();
}

// The order of the tests matters when several flags are set: file transfer wins over camera, then
// port forwarding, then terminal. Remote desktop is the fallback and is not handed connToken.
QCoro::Task<void> connectMainDesktop(WindowContext &context, QString id, bool forceRelay,
                                     ConnectOptions options)
{
    LumiVaneMultiWindowManager &manager = context.lumiVaneWinManager();
    if (options.isFileTransfer) {
        co_await manager.newFileTransfer(id, forceRelay, options.password, options.isSharedPassword,
                                         options.connToken);
    } else if (options.isViewCamera) {
        co_await manager.newViewCamera(id, forceRelay, options.password, options.isSharedPassword,
                                       options.connToken);
    } else if (options.isTcpTunneling || options.isRDP) {
        // Tunneling and RDP share the port-forward kind; the isRDP argument tells them apart.
        co_await manager.newPortForward(id, options.isRDP, forceRelay, options.password,
                                        options.isSharedPassword, options.connToken);
    } else if (options.isTerminal) {
        co_await manager.newTerminal(id, forceRelay, options.password, options.isSharedPassword,
                                     options.connToken);
    } else {
        co_await manager.newRemoteDesktop(id, forceRelay, options.password,
                                          options.isSharedPassword);
    }
}

} // namespace lv
