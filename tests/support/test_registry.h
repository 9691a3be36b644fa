#pragma once

// A test executable holds the test classes of one folder, one unit's tests each; CTest starts it
// once per unit, so every unit still runs in a process of its own:
//
//     <executable> <unit> [Qt Test arguments...]     (the unit is the file name: tst_ffi)
//
// A test file ends with LV_TEST_MAIN(TestClass) (QApplication) or LV_TEST_GUILESS_MAIN(TestClass)
// (QCoreApplication) where a lone test would end with QTEST_MAIN.

#include <QTest>

namespace lvtest {

using TestEntry = int (*)(int argc, char **argv);

// Registers the unit named after file (its base name without the extension).
bool registerTest(const char *file, TestEntry entry);

// Runs the unit that argv[1] names with the remaining arguments; without one (or with --list),
// lists the units.
int runRegisteredTest(int argc, char **argv);

} // namespace lvtest

#define LV_TEST_ENTRY(TestObject, ...)                                                             \
    namespace {                                                                                    \
    int lvRun##TestObject(int argc, char *argv[])                                                  \
    {                                                                                              \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                         \
        __VA_ARGS__                                                                                \
        TestObject tc;                                                                             \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }                                                                                              \
    const bool lvRegistered##TestObject = ::lvtest::registerTest(__FILE__, &lvRun##TestObject);    \
    }

#define LV_TEST_MAIN(TestObject) LV_TEST_ENTRY(TestObject, QTEST_MAIN_SETUP())
#define LV_TEST_GUILESS_MAIN(TestObject)                                                           \
    LV_TEST_ENTRY(TestObject, QTEST_QAPP_SETUP(QCoreApplication))
