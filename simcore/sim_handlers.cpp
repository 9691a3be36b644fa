// The simulated subsystems of the stand-in core. Each installs the handlers of its operations;
// an operation nobody handles records its calls and answers its result type's default.

#include "sim_core.h"

namespace lvsim {

void installHandlers()
{
}

} // namespace lvsim
