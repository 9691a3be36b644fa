#pragma once

// An embedded web view. The web engine is large, so it is linked into the program alone, which
// installs it at start; without it create() answers nullptr and pages offer the browser instead.
// Tests install a view of their own.

#include <QColor>
#include <QStringList>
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
    // A factory that makes no view may say why in *unavailable, for the user.
    using Factory =
        std::function<WebView *(NavigationFilter filter, QWidget *parent, QString *unavailable)>;

    // A new view, or nullptr when this build has no web engine or the engine cannot run here
    // (then *unavailable, when given, says why; it stays empty for a build without the engine).
    static WebView *create(NavigationFilter filter, QWidget *parent = nullptr,
                           QString *unavailable = nullptr);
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

// What decides whether the web engine can start in a process.
struct WebEngineStart
{
    bool root = false;            // the process runs as root (real or effective user)
    QString chromiumFlags;        // QTWEBENGINE_CHROMIUM_FLAGS
    QStringList arguments;        // the program's command line
    QString disableSandboxSwitch; // QTWEBENGINE_DISABLE_SANDBOX
};

// This process's values.
WebEngineStart currentWebEngineStart();

// Why the web engine cannot start, for the user, or an empty text when it can. The engine's
// sandbox does not run as root: there the engine ends the whole process as it starts, unless its
// sandbox is switched off ("--no-sandbox" in QTWEBENGINE_CHROMIUM_FLAGS or after
// "--webEngineArgs" on the command line, or QTWEBENGINE_DISABLE_SANDBOX). The program never
// switches it off itself; it offers the browser instead.
QString webEngineUnavailableReason(const WebEngineStart &start);

} // namespace lv::platform
