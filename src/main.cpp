/*
 * Loads the core library, builds the bridge over it and runs a Qt event loop just long enough to
 * print the version, the id and the URI prefix. A library that cannot be loaded or bound is
 * reported on stderr with exit code 1 before the loop starts.
 */
#include "bridge/bridge_scope.h"
#include "bridge/core_call_exception.h"
#include "bridge/core_library.h"
#include "generated_bridge.h"

#include <QCoreApplication>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <cstdio>

namespace {

QCoro::Task<void> report(lv::bridge::LumivaneImpl *bridge)
{
    try {
        const QString version = co_await bridge->mainGetVersion();
        const QString id = co_await bridge->mainGetMyId();
        std::printf("core version: %s\nmy id: %s\n", qUtf8Printable(version), qUtf8Printable(id));
        std::printf("uri prefix: %s\n", qUtf8Printable(bridge->mainUriPrefixSync()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "core call failed: %s\n", e.what());
    }
    // Reached after a caught exception too; without it a failed call would leave the loop running.
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    lv::bridge::CoreLibrary core;
    if (!core.isOpen()) {
        std::fprintf(stderr, "cannot load the core library: %s\n", qUtf8Printable(core.errorString()));
        return 1;
    }
    lv::bridge::BridgeScope scope;
    std::unique_ptr<lv::bridge::LumivaneImpl> bridge;
    try {
        bridge = lv::bridge::LumivaneImpl::create(core.lookupFunction(), scope);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "cannot build the bridge: %s\n", e.what());
        return 1;
    }
    std::printf("core loaded from %s\n", qUtf8Printable(core.path()));
    // The zero timer fires once exec is running, because a quit before that has no effect.
    QTimer::singleShot(0, &app, [&] { report(bridge.get()); });
    return app.exec();
}
