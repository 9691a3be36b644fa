// The main function of every test executable: runs the unit named on the command line.

#include "support/test_registry.h"

int main(int argc, char *argv[])
{
    return lvtest::runRegisteredTest(argc, argv);
}
