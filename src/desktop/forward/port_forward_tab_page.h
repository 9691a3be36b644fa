#pragma once

// The root page of a port-forward window: one tab per peer, each a PortForwardPage, and the
// window's handler of inter-window methods ("new_port_forward", "onDestroy", "rebuild").

#include "desktop/tabs/tab_window_page.h"
#include "reactive/coro_task.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QString>

#include <optional>

namespace lv {

class WindowContext;

class PortForwardTabPage : public TabWindowPage
{
    Q_OBJECT
public:
    // params: the window's arguments ("id", "isRDP", "password", "isSharedPassword",
    // "forceRelay", "connToken", "windowId").
    PortForwardTabPage(WindowContext &context, QJsonObject params, QWidget *parent = nullptr);

    bool isRDP() const { return m_isRDP; }

    // The window's handler of inter-window methods; every answer is none.
    static QCoro::Task<QJsonValue> handleMethod(QPointer<PortForwardTabPage> self, QString method,
                                                QJsonValue argument, int fromWindowId);

protected:
    QCoro::Task<QJsonValue> callMethod(QString method, QJsonValue argument,
                                       int fromWindowId) override;

private:
    // The window's close button: every tab goes, and the window closes at once.
    static QCoro::Task<std::optional<bool>> closeAllTabs(QPointer<PortForwardTabPage> self);
    // Adds the tab of a request's peer with that variant; a peer with a tab only gets selected.
    void addTab(const QJsonObject &request, bool isRDP);

    bool m_isRDP = false;
};

} // namespace lv
