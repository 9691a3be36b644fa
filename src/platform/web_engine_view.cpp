#include "platform/web_engine_view.h"

#include "platform/web_engine_module.h"
#include "platform/web_view.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QVBoxLayout>

#include <memory>

// Exported by Qt's GUI library (no public header declares it): sets the context every later
// context shares with, the one QOpenGLContext::globalShareContext() returns.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace lv::platform {

namespace {

Q_LOGGING_CATEGORY(lcWebView, "lumivane.platform.webview")

// The web engine hands its pictures to the window through a graphics context that all others
// share with. Qt makes one when the application object is made, if asked to before: that loads
// the graphics driver into every start, most of the start's time and memory. The program makes
// it here instead, before the engine first loads; the engine finds it as if Qt had made it.
// False when no context can be made: the engine cannot run without one.
bool ensureShareContext()
{
    if (QOpenGLContext::globalShareContext())
        return true;
    auto context = std::make_unique<QOpenGLContext>(QCoreApplication::instance());
    if (!context->create()) {
        qCWarning(lcWebView) << "web view not available: no graphics context";
        return false;
    }
    qt_gl_set_global_share_context(context.release()); // lives with the application object
    return true;
}

// Opens the web engine module next to the program once; nullptr when it is missing or broken
// (the pages then offer the browser). Only the program's own folder is looked in.
WebEngineCreateFunction webEngineModule()
{
    static const WebEngineCreateFunction create = []() -> WebEngineCreateFunction {
        if (!ensureShareContext())
            return nullptr;
        QLibrary module(QDir(QCoreApplication::applicationDirPath())
                            .filePath(QString::fromLatin1(kWebEngineModuleName)));
        if (!module.load()) {
            qCWarning(lcWebView).noquote() << "web view not available:" << module.errorString();
            return nullptr;
        }
        const auto function =
            reinterpret_cast<WebEngineCreateFunction>(module.resolve(kWebEngineCreateSymbol));
        if (!function)
            qCWarning(lcWebView).noquote() << "web view not available:" << module.errorString();
        // The module stays loaded for the rest of the program (QLibrary does not unload).
        return function;
    }();
    return create;
}

// A web view whose page lives in the module.
class ModuleWebView : public WebView, private WebEngineHost
{
public:
    ModuleWebView(WebView::NavigationFilter filter, WebEngineCreateFunction create, QWidget *parent)
        : WebView(parent)
        , m_filter(std::move(filter))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_view.reset(create(this, this));
        if (m_view)
            layout->addWidget(m_view->widget());
    }

    ~ModuleWebView() override
    {
        // The engine's widget goes first, while this host can still hear its last signals.
        if (m_view)
            delete m_view->widget();
    }

    bool isValid() const { return m_view != nullptr; }

    void setBackgroundColor(const QColor &color) override { m_view->setBackgroundColor(color); }
    void load(const QUrl &url) override { m_view->load(url); }
    void reload() override { m_view->reload(); }
    QUrl url() const override { return m_view->url(); }

private:
    bool allowNavigation(const QUrl &url, bool isMainFrame) override
    {
        return m_filter && m_filter(url, isMainFrame);
    }
    void pageLoadEnded(bool ok, const QString &errorText) override
    {
        emit loadFinished(ok, errorText);
    }

    WebView::NavigationFilter m_filter;
    std::unique_ptr<WebEngineModuleView> m_view;
};

} // namespace

void installWebEngineView()
{
    WebView::setFactory(
        [](WebView::NavigationFilter filter, QWidget *parent, QString *unavailable) -> WebView * {
            // Asked before the engine loads: where it cannot run, starting it ends the program.
            const QString why = webEngineUnavailableReason(currentWebEngineStart());
            if (!why.isEmpty()) {
                qCWarning(lcWebView) << "web view not available: running as root with the web "
                                        "engine's sandbox on, which the engine refuses";
                if (unavailable)
                    *unavailable = why;
                return nullptr;
            }
            const WebEngineCreateFunction create = webEngineModule();
            if (!create)
                return nullptr;
            auto view = std::make_unique<ModuleWebView>(std::move(filter), create, parent);
            return view->isValid() ? view.release() : nullptr;
        });
}

} // namespace lv::platform
