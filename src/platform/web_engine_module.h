#pragma once

// The interface between the program and the web engine module (lumivane_web_engine). The web
// engine is large and slow to load: the program opens the module only when a page first asks for
// a web view, so a start that never shows one neither maps nor initialises the engine. Both sides
// see only these abstract classes; the module depends on Qt alone.

#include <QColor>
#include <QString>
#include <QUrl>

class QWidget;

namespace lv::platform {

// What the module's view asks of the program.
class WebEngineHost
{
public:
    virtual ~WebEngineHost() = default;
    // Decides a navigation before it happens (see WebView::NavigationFilter).
    virtual bool allowNavigation(const QUrl &url, bool isMainFrame) = 0;
    // A load of the main frame ended.
    virtual void pageLoadEnded(bool ok, const QString &errorText) = 0;
};

// A view made by the module. widget() belongs to the parent given at creation; deleting the
// view object does not delete the widget.
class WebEngineModuleView
{
public:
    virtual ~WebEngineModuleView() = default;
    virtual QWidget *widget() = 0;
    virtual void setBackgroundColor(const QColor &color) = 0;
    virtual void load(const QUrl &url) = 0;
    virtual void reload() = 0;
    virtual QUrl url() const = 0;
};

// The one function the module exports: a new view inside parent that asks host (which must
// outlive the widget's signals: the program's host owns the view's widget), or nullptr.
using WebEngineCreateFunction = WebEngineModuleView *(*)(WebEngineHost *host, QWidget *parent);
inline constexpr const char *kWebEngineCreateSymbol = "lv_web_engine_create_view";
inline constexpr const char *kWebEngineModuleName = "lumivane_web_engine";

} // namespace lv::platform
