#include "platform/web_engine_module.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <functional>

// The web engine module: the program opens it on the first web view a page asks for (see
// web_engine_module.h). It depends on Qt alone.

namespace lv::platform {

namespace {

// The page asks the host before every navigation and never opens windows of its own.
class FilteredPage : public QWebEnginePage
{
public:
    using Filter = std::function<bool(const QUrl &url, bool isMainFrame)>;

    FilteredPage(Filter filter, QObject *parent)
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
    Filter m_filter;
};

class EngineModuleView : public WebEngineModuleView
{
public:
    EngineModuleView(WebEngineHost *host, QWidget *parent)
        : m_view(new QWebEngineView(parent))
    {
        auto *page = new FilteredPage(
            [host](const QUrl &url, bool isMainFrame) {
                return host->allowNavigation(url, isMainFrame);
            },
            m_view);
        page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        m_view->setPage(page);
        QObject::connect(page, &QWebEnginePage::loadingChanged, m_view,
                         [host](const QWebEngineLoadingInfo &info) {
                             if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
                                 host->pageLoadEnded(true, QString());
                             else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
                                 host->pageLoadEnded(false, info.errorString());
                         });
    }

    QWidget *widget() override { return m_view; }
    void setBackgroundColor(const QColor &color) override
    {
        if (m_view)
            m_view->page()->setBackgroundColor(color);
    }
    void load(const QUrl &url) override
    {
        if (m_view)
            m_view->load(url);
    }
    void reload() override
    {
        if (m_view)
            m_view->reload();
    }
    QUrl url() const override { return m_view ? m_view->url() : QUrl(); }

private:
    QPointer<QWebEngineView> m_view;
};

} // namespace

} // namespace lv::platform

extern "C" Q_DECL_EXPORT lv::platform::WebEngineModuleView *
lv_web_engine_create_view(lv::platform::WebEngineHost *host, QWidget *parent)
{
    try {
        return new lv::platform::EngineModuleView(host, parent);
    } catch (const std::exception &e) {
        qWarning("web view not available: %s", e.what());
        return nullptr;
    }
}
