// The simulated subsystems of the stand-in core. Each installs the handlers of its operations;
// an operation nobody handles records its calls and answers its result type's default.

#include "sim_config.h"
#include "sim_core.h"
#include "sim_session.h"
#include "sim_subsystems.h"

namespace lvsim {

void installHandlers()
{
    onReset(resetConfiguration);
    installGlobalEventHandlers();
    installOptionHandlers();
    installIdentityHandlers();
    installPeerHandlers();
    installAccountHandlers();
    installHttpHandlers();
    installMachineHandlers();
    installTraitHandlers();
    installCmHandlers();
    installSessionSubsystems();
    startControlChannel();
}

} // namespace lvsim
