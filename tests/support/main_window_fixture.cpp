#include "support/main_window_fixture.h"

#include "app/start_modes.h"
#include "context/window_context.h"
#include "context/window_identity.h"
#include "platform/multi_window.h"
#include "support/coro_test.h"
#include "support/test_helpers.h"

namespace lvtest {

MainWindowFixture::MainWindowFixture()
    : m_core(std::make_unique<SimBridge>())
{}

MainWindowFixture::~MainWindowFixture()
{
    close();
}

void MainWindowFixture::open(int windowsBuild)
{
    close();
    m_facility = std::make_unique<lv::platform::MultiWindow>();
    m_main = std::make_unique<lv::WindowContext>(*m_facility, 0, QStringList());
    m_main->currentDesktopType = lv::DesktopType::main;
    if (windowsBuild != 0)
        lv::setWindowsBuildNumberProvider([windowsBuild] { return windowsBuild; });
    run(lv::initEnv(*m_main, QStringLiteral("main")));
    if (windowsBuild != 0)
        lv::setWindowsBuildNumberProvider(nullptr);
    m_window = std::make_unique<QWidget>();
    m_main->attachWindow(m_window.get());
}

void MainWindowFixture::close()
{
    if (!m_main)
        return;
    m_window.reset();
    // Calls still on their way to the core finish before the window's bridge goes.
    if (!sim().settle())
        qWarning("the window never became quiet before it closed");
    m_main.reset();
    // What the window's going cut short (its remote-block check, calls it left) ends now.
    if (!processPostedEvents())
        qWarning("what the closed window left never came to an end");
    m_facility.reset();
}

} // namespace lvtest
