#pragma once

// The main window as the program's start builds it, over the real stand-in core: a window
// facility, the main window's context after initEnv, and its top-level widget. The core library
// is loaded once for the test program; open() gives each test case a fresh window.

#include "support/sim_fixture.h"

#include <QWidget>

#include <memory>

namespace lv {
class WindowContext;
namespace platform {
class MultiWindow;
}
} // namespace lv

namespace lvtest {

class MainWindowFixture
{
public:
    MainWindowFixture();
    ~MainWindowFixture();

    // Builds a new main window (what the core was told before stays). windowsBuild is the
    // Windows build the native model reads while the window starts (0: not Windows).
    void open(int windowsBuild = 0);
    // Closes the window: its widget first, then, once the replies to the calls on their way have
    // arrived, its context and the facility.
    void close();

    SimBridge &core() { return *m_core; }
    SimControl &sim() { return m_core->sim; }
    lv::platform::MultiWindow &facility() { return *m_facility; }
    lv::WindowContext &main() { return *m_main; }
    QWidget *window() const { return m_window.get(); }

private:
    std::unique_ptr<SimBridge> m_core;
    std::unique_ptr<lv::platform::MultiWindow> m_facility;
    std::unique_ptr<lv::WindowContext> m_main;
    std::unique_ptr<QWidget> m_window;
};

} // namespace lvtest
