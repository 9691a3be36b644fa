#pragma once

// The root page of a file-transfer window: one tab per peer, each a FileManagerPage with its own
// file-transfer session, and the window's handler of inter-window methods ("new_file_transfer",
// "onDestroy", "rebuild").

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
class FileManagerPage;
class OverlayDialogManager;
class WindowContext;

class FileManagerTabPage : public QWidget
{
    Q_OBJECT
public:
    // params: the window's arguments ("id", "password", "isSharedPassword", "forceRelay",
    // "connToken", "windowId").
    FileManagerTabPage(WindowContext &context, QJsonObject params, QWidget *parent = nullptr);
    ~FileManagerTabPage() override;

    DesktopTabController &controller() const { return *m_controller; }
    DesktopTab *frame() const { return m_frame; }
    int windowId() const { return m_windowId; }
    FileManagerPage *pageOf(const QString &peerId) const;

    // The window's handler of inter-window methods; every answer is none.
    static QCoro::Task<QJsonValue> handleMethod(QPointer<FileManagerTabPage> self, QString method,
                                                QJsonValue argument, int fromWindowId);
    // The tab bar's window close button; true lets the window close.
    static QCoro::Task<std::optional<bool>>
    handleWindowCloseButton(QPointer<FileManagerTabPage> self);
    // A tab's close button: the session-end note first, unless the user cancels it.
    static QCoro::Task<void> closeTab(QPointer<FileManagerTabPage> self, QString peerId);

private:
    // Adds the tab of a request's peer; a peer with a tab only gets selected.
    void addTab(const QJsonObject &request);
    void onSelected(const QString &key);
    void onRemoved();
    static QCoro::Task<bool> noteCancelsClose(QPointer<FileManagerTabPage> self, QString key);

    QPointer<WindowContext> m_context;
    std::shared_ptr<DesktopTabController> m_controller;
    DesktopTab *m_frame = nullptr;
    QPointer<OverlayDialogManager> m_dialogs;
    int m_windowId = 0;
    quint64 m_handlerToken = 0;
};

} // namespace lv
