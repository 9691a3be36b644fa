#include "platform/web_engine_view.h"

#include "platform/web_engine_module.h"
#include "platform/web_view.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QLoggingCategory>
#include <QVBoxLayout>

#include <memory>

namespace lv::platform {

namespace {

Q_LOGGING_CATEGORY(lcWebView, "lumivane.platform.webview")

// Opens the web engine module next to the program once; nullptr when it is missing or broken
// (the pages then offer the browser). Only the program's own folder is looked in.
WebEngineCreateFunction webEngineModule()
{
    static const WebEngineCreateFunction create = []() -> WebEngineCreateFunction {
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

void prepareWebEngine()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void installWebEngineView()
{
    WebView::setFactory([](WebView::NavigationFilter filter, QWidget *parent) -> WebView * {
        const WebEngineCreateFunction create = webEngineModule();
        if (!create)
            return nullptr;
        auto view = std::make_unique<ModuleWebView>(std::move(filter), create, parent);
        return view->isValid() ? view.release() : nullptr;
    });
}

} // namespace lv::platform
