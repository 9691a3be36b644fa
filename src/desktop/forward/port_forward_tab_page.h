#pragma once

// The root page of a port-forward window: one tab per peer, each a PortForwardPage, and the
// window's handler of inter-window methods ("new_port_forward", "onDestroy", "rebuild").

#include "reactive/coro_task.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace lv {

class DesktopTab;
class DesktopTabController;
class WindowContext;

class PortForwardTabPage : public QWidget
{
    Q_OBJECT
public:
    // params: the window's arguments ("id", "isRDP", "password", "isSharedPassword",
    // "forceRelay", "connToken", "windowId").
    PortForwardTabPage(WindowContext &context, QJsonObject params, QWidget *parent = nullptr);
    ~PortForwardTabPage() override;

    DesktopTabController &controller() const { return *m_controller; }
    DesktopTab *frame() const { return m_frame; }
    bool isRDP() const { return m_isRDP; }
    int windowId() const { return m_windowId; }

    // The window's handler of inter-window methods; every answer is none.
    static QCoro::Task<QJsonValue> handleMethod(QPointer<PortForwardTabPage> self, QString method,
                                                QJsonValue argument, int fromWindowId);

private:
    // The window's close button: every tab goes, and the window closes at once.
    static QCoro::Task<std::optional<bool>> closeAllTabs(QPointer<PortForwardTabPage> self);
    // Adds the tab of a request's peer with that variant; a peer with a tab only gets selected.
    void addTab(const QJsonObject &request, bool isRDP);
    void onSelected(const QString &key);
    void onRemoved();

    QPointer<WindowContext> m_context;
    std::shared_ptr<DesktopTabController> m_controller;
    DesktopTab *m_frame = nullptr;
    bool m_isRDP = false;
    int m_windowId = 0;
    quint64 m_handlerToken = 0;
};

} // namespace lv
