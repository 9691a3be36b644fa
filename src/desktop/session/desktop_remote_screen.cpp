/*
 * Builds the root widget of a session window in a fixed order: the input source is initialised and
 * read again, the window's session object is created, and only then does the caller's factory make
 * the tab page, which fills the widget without margins. The camera variant runs the same sequence
 * and changes only the object name.
 */
#include "desktop/session/desktop_remote_screen.h"

#include "bridge/core_call_exception.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/session/ffi.h"
#include "models/session/state_model.h"

#include <QLoggingCategory>
#include <QVBoxLayout>

namespace lv {

DesktopRemoteScreen::DesktopRemoteScreen(WindowContext &context, QJsonObject params,
                                         TabPageFactory tabPage, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
{
    setObjectName(QStringLiteral("DesktopRemoteScreen"));
    // A failed initialisation is logged and the window is still built.
    try {
        context.platformFFI().ffiBind().mainInitInputSource();
    } catch (const bridge::CoreCallException &e) {
        qWarning() << "main_init_input_source failed:" << e.what();
    }
    // Read anew: the initialisation may have changed what the core holds.
    context.stateGlobal().getInputSource(true);
    // The window's own session object exists before anything below asks for its models.
    context.globalFFI();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (tabPage) {
        // The factory gets m_params because params has been moved from; if it returns null, the
        // layout stays empty.
        m_tabPage = tabPage(context, m_params);
        if (m_tabPage)
            layout->addWidget(m_tabPage);
    }
}

DesktopViewCameraScreen::DesktopViewCameraScreen(WindowContext &context, QJsonObject params,
                                                 TabPageFactory tabPage, QWidget *parent)
    : DesktopRemoteScreen(context, std::move(params), std::move(tabPage), parent)
{
    setObjectName(QStringLiteral("DesktopViewCameraScreen"));
}

} // namespace lv
