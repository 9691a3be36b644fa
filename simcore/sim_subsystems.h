#pragma once

// The install functions of the simulated subsystems, called once by installHandlers().

#include <string>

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
// The user chose a theme ("light", "dark", "system"): stored, and told to every window that
// follows it (sim_identity.cpp).
void changeTheme(const std::string &mode);
// Starts reading the control FIFO named by LUMIVANE_SIM_CONTROL, once (sim_control.cpp).
void startControlChannel();

} // namespace lvsim
