#pragma once

// The root page of a file-transfer window: one tab per peer, each a FileManagerPage with its own
// file-transfer session, and the window's handler of inter-window methods ("new_file_transfer",
// "onDestroy", "rebuild").

#include "desktop/tabs/tab_window_page.h"
#include "reactive/coro_task.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QString>

namespace lv {

class FileManagerPage;
class WindowContext;

class FileManagerTabPage : public TabWindowPage
{
    Q_OBJECT
public:
    // params: the window's arguments ("id", "password", "isSharedPassword", "forceRelay",
    // "connToken", "windowId").
    FileManagerTabPage(WindowContext &context, QJsonObject params, QWidget *parent = nullptr);

    FileManagerPage *pageOf(const QString &peerId) const;

    // The window's handler of inter-window methods; every answer is none.
    static QCoro::Task<QJsonValue> handleMethod(QPointer<FileManagerTabPage> self, QString method,
                                                QJsonValue argument, int fromWindowId);
    // A tab's close button: the session-end note first, unless the user cancels it.
    static QCoro::Task<void> closeTab(QPointer<FileManagerTabPage> self, QString peerId);

protected:
    QCoro::Task<QJsonValue> callMethod(QString method, QJsonValue argument,
                                       int fromWindowId) override;
    FFI *sessionOfTab(const QString &key) const override;

private:
    // Adds the tab of a request's peer; a peer with a tab only gets selected.
    void addTab(const QJsonObject &request);
};

} // namespace lv
