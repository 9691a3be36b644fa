// The hand-written part of LumivaneImpl: building the bridge. Its 235 methods are generated.

#include "generated_bridge.h"

#include "bridge/bridge_scope.h"
#include "bridge/lumivane_platform.h"
#include "bridge/reply_port.h"

namespace lv::bridge {

// The wire is moved into the platform, so the post function is stored through platform->wire().
// The scope is claimed before the core receives that function: if the claim throws, nothing has
// been registered with the core.
std::unique_ptr<LumivaneImpl> LumivaneImpl::create(LookupFn lookup, BridgeScope &scope)
{
    LumivaneWire wire(std::move(lookup));
    auto platform = std::make_unique<LumivanePlatform>(std::move(wire), scope);
    scope.claimBridge(QStringLiteral("LumivaneImpl"));
    platform->wire().storeUiPostCobject(&PortRegistry::post);
    return std::unique_ptr<LumivaneImpl>(new LumivaneImpl(std::move(platform)));
}

LumivaneImpl::LumivaneImpl(std::unique_ptr<LumivanePlatform> platform)
    : m_platform(std::move(platform))
{}

// Defined where LumivanePlatform is a complete type, which the unique_ptr needs to delete it.
LumivaneImpl::~LumivaneImpl() = default;

} // namespace lv::bridge
