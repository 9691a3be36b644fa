#pragma once

// One tab of the file-transfer window: one file-transfer session with one peer. The page owns the
// session object, shows the local pane, the remote pane and the transfer list side by side, shows
// the session's dialogs over itself only, and takes files dropped from the desktop onto the
// remote pane and sends them to the peer's current directory.

#include "reactive/coro_task.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

namespace lv {

class BlockableOverlay;
class BlockableOverlayState;
class DesktopTabController;
class FFI;
class FileDialogs;
class FileManagerView;
class FileTransferList;
class WindowContext;

class FileManagerPage : public QWidget
{
    Q_OBJECT
public:
    struct Args
    {
        QString id;
        std::optional<QString> password;
        std::optional<bool> isSharedPassword;
        DesktopTabController *tabController = nullptr;
        std::optional<bool> forceRelay;
        std::optional<QString> connToken;
    };

    FileManagerPage(WindowContext &context, Args args, QWidget *parent = nullptr);
    ~FileManagerPage() override;

    const QString &id() const { return m_args.id; }
    FFI *ffi() const { return m_ffi.get(); }
    FileManagerView *localPane() const { return m_local; }
    FileManagerView *remotePane() const { return m_remote; }
    FileTransferList *statusList() const { return m_status; }

    // The registry tag of a peer's file-transfer session.
    static QString registryTag(const QString &peerId);
    // Files dropped on a pane: on the remote one they are sent into its current directory, one
    // job each. A drop whose file sizes cannot be read sends nothing; an item whose name the peer
    // cannot take is left out, and the user told, as by the Send button. Answers whether anything
    // was sent.
    bool handleDragDone(const QStringList &localPaths, bool isLocal);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void afterFirstFrame();
    void onApplicationStateChanged(Qt::ApplicationState state);
    // The pane a drop at pos (in this page) lands on, or nullptr.
    FileManagerView *paneAt(const QPoint &pos) const;
    static QCoro::Task<void> closeSession(QPointer<WindowContext> context,
                                          QPointer<FFI> windowSession, std::shared_ptr<FFI> ffi,
                                          QString peerId, QString wakelockKey);

    QPointer<WindowContext> m_context;
    Args m_args;
    std::shared_ptr<FFI> m_ffi;
    std::shared_ptr<FileDialogs> m_dialogs;
    std::shared_ptr<BlockableOverlayState> m_overlayState;
    BlockableOverlay *m_overlay = nullptr;
    FileManagerView *m_local = nullptr;
    FileManagerView *m_remote = nullptr;
    FileTransferList *m_status = nullptr;
    QString m_wakelockKey;
    bool m_shown = false;
};

} // namespace lv
