#pragma once

#include <QJsonObject>
#include <QWidget>

#include <functional>

namespace lv {

class WindowContext;

// The root of a remote-desktop window. It prepares the window's input source and shows the
// window's tab page, which makes one remote-control page per tab. Components outside the pages
// reach the models of the window's own session object (WindowContext::globalFFI()); each page
// brings its session's models.
class DesktopRemoteScreen : public QWidget
{
    Q_OBJECT
public:
    // Makes the tab page from the window's argument map.
    using TabPageFactory = std::function<QWidget *(WindowContext &, const QJsonObject &params)>;

    DesktopRemoteScreen(WindowContext &context, QJsonObject params, TabPageFactory tabPage,
                        QWidget *parent = nullptr);

    const QJsonObject &params() const { return m_params; }
    QWidget *tabPage() const { return m_tabPage; }

private:
    QJsonObject m_params;
    QWidget *m_tabPage = nullptr;
};

// The root of a camera window: prepared as a remote-desktop window's root, with the window's
// tab page of camera pages.
class DesktopViewCameraScreen : public DesktopRemoteScreen
{
    Q_OBJECT
public:
    DesktopViewCameraScreen(WindowContext &context, QJsonObject params, TabPageFactory tabPage,
                            QWidget *parent = nullptr);
};

} // namespace lv
