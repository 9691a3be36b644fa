#pragma once

// Ends a whole program made by a test the way its windows go: the pages first, then the calls
// still on their way to the core finish before the bridges go, then what the windows' going cut
// short ends.

#include "app/program.h"
#include "app/start_modes.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"

#include <QTest>

#include <initializer_list>
#include <memory>

namespace lvtest {

// The windows with the given ids (all the test may have made when none are given) are deleted.
// Use with QVERIFY: false when the core or the event queue never became quiet.
inline bool endProgram(std::unique_ptr<lv::Program> &program, const SimControl &sim,
                       std::initializer_list<int> windowIds = {0, 1, 2, 3, 4, 5, 6, 7})
{
    if (program) {
        for (int id : windowIds) {
            if (lv::WindowContext *context = program->context(id))
                delete lv::topLevelWindow(*context);
        }
    }
    if (!sim.settle())
        return false;
    program.reset();
    return processPostedEvents();
}

} // namespace lvtest
