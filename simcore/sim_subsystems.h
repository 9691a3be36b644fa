#pragma once

// The install functions of the simulated subsystems, called once by installHandlers().

namespace lvsim {

void installGlobalEventHandlers();
void installOptionHandlers();
void installIdentityHandlers();
void installPeerHandlers();
void installAccountHandlers();
void installHttpHandlers();
void installMachineHandlers();
void installTraitHandlers();
void installCmHandlers();

} // namespace lvsim
