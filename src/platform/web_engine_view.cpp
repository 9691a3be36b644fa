#include "platform/web_engine_view.h"

#include "platform/web_view.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace lv::platform {

namespace {

Q_LOGGING_CATEGORY(lcWebView, "lumivane.platform.webview")

// The page asks the view's filter before every navigation and never opens windows of its own.
class FilteredPage : public QWebEnginePage
{
public:
    FilteredPage(WebView::NavigationFilter filter, QObject *parent)
        : QWebEnginePage(parent)
        , m_filter(std::move(filter))
    {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        return m_filter && m_filter(url, isMainFrame);
    }

    QWebEnginePage *createWindow(WebWindowType) override
    {
        // No windows of its own: a link meant for a new one is decided as a navigation of this
        // page, and followed here when the filter lets it.
        QPointer<FilteredPage> owner(this);
        // It lives with this page; it never loads anything.
        return new FilteredPage(
            [owner](const QUrl &url, bool) {
                if (owner && owner->m_filter && owner->m_filter(url, true))
                    owner->load(url);
                return false;
            },
            this);
    }

private:
    WebView::NavigationFilter m_filter;
};

class EngineWebView : public WebView
{
public:
    EngineWebView(WebView::NavigationFilter filter, QWidget *parent)
        : WebView(parent)
        , m_view(new QWebEngineView(this))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_view);
        auto *page = new FilteredPage(std::move(filter), m_view);
        page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        m_view->setPage(page);
        connect(page, &QWebEnginePage::loadingChanged, this,
                [this](const QWebEngineLoadingInfo &info) {
                    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
                        emit loadFinished(true, QString());
                    else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
                        emit loadFinished(false, info.errorString());
                });
    }

    void setBackgroundColor(const QColor &color) override
    {
        m_view->page()->setBackgroundColor(color);
    }
    void load(const QUrl &url) override { m_view->load(url); }
    void reload() override { m_view->reload(); }
    QUrl url() const override { return m_view->url(); }

private:
    QWebEngineView *m_view;
};

} // namespace

void prepareWebEngine()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void installWebEngineView()
{
    WebView::setFactory([](WebView::NavigationFilter filter, QWidget *parent) -> WebView * {
        try {
            return new EngineWebView(std::move(filter), parent);
        } catch (const std::exception &e) {
            qCWarning(lcWebView).noquote() << "web view not available:" << e.what();
            return nullptr;
        }
    });
}

} // namespace lv::platform
