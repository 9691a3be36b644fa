#pragma once

// Port forwarding and the RDP tunnel of the stand-in core (sim_forward.cpp).

#include <string>

namespace lvsim {

// Stops every forward and tunnel of the session, with their connections: closing a session ends
// its forwards.
void closePortForwardsOf(const std::string &sessionId);

void installForwardHandlers();

} // namespace lvsim
