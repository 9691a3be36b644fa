#pragma once

// An embedded web view. The web engine is large, so it is linked into the program alone, which
// installs it at start; without it create() answers nullptr and pages offer the browser instead.
// Tests install a view of their own.

#include <QColor>
#include <QUrl>
#include <QWidget>

#include <functional>

namespace lv::platform {

class WebView : public QWidget
{
    Q_OBJECT
public:
    // Decides each navigation of the view's main frame before it happens: true lets the view
    // follow it, false keeps the view where it is. Frames inside the page follow it too, but a
    // refused frame is simply not loaded.
    using NavigationFilter = std::function<bool(const QUrl &url, bool isMainFrame)>;
    using Factory = std::function<WebView *(NavigationFilter filter, QWidget *parent)>;

    // A new view, or nullptr when this build has no web engine.
    static WebView *create(NavigationFilter filter, QWidget *parent = nullptr);
    // Installs factory and answers the one it replaces.
    static Factory setFactory(Factory factory);

    using QWidget::QWidget;

    // What shows before and between pages.
    virtual void setBackgroundColor(const QColor &color) = 0;
    // Loads url; the outcome arrives as loadFinished().
    virtual void load(const QUrl &url) = 0;
    virtual void reload() = 0;
    virtual QUrl url() const = 0;

signals:
    // A load of the main frame ended: ok, or failed with the engine's description (may be
    // empty).
    void loadFinished(bool ok, const QString &errorText);
};

} // namespace lv::platform
