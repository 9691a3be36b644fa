#include "desktop/files/file_manager_page.h"

#include "context/tab_closer.h"
#include "context/window_context.h"
#include "desktop/files/file_manager_view.h"
#include "desktop/files/file_transfer_list.h"
#include "desktop/tabs/desktop_tab_controller.h"
#include "models/common/common.h"
#include "models/common/wakelock.h"
#include "models/files/file_controller.h"
#include "models/files/file_model.h"
#include "models/files/job_controller.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/session_records.h"
#include "reactive/registry.h"
#include "reactive/rx.h"
#include "reactive/tasks.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/overlays/blockable_overlay.h"
#include "ui/overlays/blockable_overlay_state.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/theme.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>

#include <utility>

namespace lv {

namespace {

// The page's area in the theme's scaffold background.
class FileManagerBody : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), MyTheme::of(this).scaffoldBackground);
    }
};

// A pane's column: the pane on the theme's card colour.
class PaneCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), MyTheme::of(this).cardColor);
    }
};

QWidget *paneColumn(FileManagerView *pane)
{
    auto *card = new PaneCard;
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pane);
    return card;
}

// The local paths of a drop; other URLs are left out.
QStringList droppedPaths(const QMimeData *mime)
{
    QStringList paths;
    if (!mime)
        return paths;
    // The URL list is the platform's split of the dropped items ("text/uri-list" on Linux, one
    // URL a line), each a whole path whatever characters it holds.
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            paths.append(QDir::cleanPath(url.toLocalFile()));
    return paths;
}

} // namespace

FileManagerPage::FileManagerPage(WindowContext &context, Args args, QWidget *parent)
    : QWidget(parent)
    , m_context(&context)
    , m_args(std::move(args))
    , m_ffi(std::make_shared<FFI>(context))
    , m_wakelockKey(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    setObjectName(QStringLiteral("FileManagerPage"));
    setAcceptDrops(true);
    // The session's messages and the file questions show over this page only.
    SessionDialogs::of(*m_ffi);
    m_dialogs = FileDialogs::install(*m_ffi);
    FFI::StartOptions start;
    start.password = m_args.password;
    start.isSharedPassword = m_args.isSharedPassword;
    start.forceRelay = m_args.forceRelay;
    start.connToken = m_args.connToken;
    start.isFileTransfer = true;
    m_ffi->start(m_args.id, start);
    // A page that cannot be built still ends what it started (its destructor, which would, does
    // not run): the session, its registry entry and the wake lock.
    auto unbuilt = qScopeGuard([this, &context] {
        reactive::spawnClosing(
            closeSession(m_context, &context.globalFFI(), m_ffi, m_args.id, m_wakelockKey),
            "file manager page not built");
    });
    context.registry().put(registryTag(m_args.id), m_ffi);
    WakelockManager::enable(context, m_wakelockKey);
    qCDebug(lcFiles).noquote() << "File manager page init success with id " + m_args.id;

    FileModel &model = *m_ffi->fileModel;
    auto *body = new FileManagerBody(this);
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    m_local = new FileManagerView(context, model.localController(), *m_ffi);
    m_remote = new FileManagerView(context, model.remoteController(), *m_ffi);
    m_status = new FileTransferList(context, model.jobController());
    auto *statusColumn = new QWidget;
    auto *statusLayout = new QVBoxLayout(statusColumn);
    statusLayout->setContentsMargins(8, 8, 8, 8);
    statusLayout->addWidget(m_status);
    // The columns share the width by their factors alone, whatever their contents ask for.
    QWidget *columns[] = {paneColumn(m_local), paneColumn(m_remote), statusColumn};
    const int factors[] = {3, 3, 2};
    for (int i = 0; i < 3; ++i) {
        columns[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(columns[i], factors[i]);
    }

    m_overlayState = std::make_shared<BlockableOverlayState>(&context);
    m_overlay = new BlockableOverlay(body, m_overlayState, this);
    m_overlayState->applyFfi(*m_ffi);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_overlay);

    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            &FileManagerPage::onApplicationStateChanged);
    QTimer::singleShot(0, this, [this] { afterFirstFrame(); });
    unbuilt.dismiss();
}

FileManagerPage::~FileManagerPage()
{
    if (m_ffi) {
        OverlayDialogManager &dialogs = sessionDialogManager(*m_ffi);
        if (dialogs.overlayKeyState() == m_overlayState.get())
            dialogs.setOverlayKeyState(nullptr);
    }
    QPointer<FFI> windowSession = m_context ? &m_context->globalFFI() : nullptr;
    reactive::spawnClosing(closeSession(m_context, windowSession, m_ffi, m_args.id, m_wakelockKey),
                           "file manager page dispose");
}

QString FileManagerPage::registryTag(const QString &peerId)
{
    return QStringLiteral("ft_") + peerId;
}

QCoro::Task<void> FileManagerPage::closeSession(QPointer<WindowContext> context,
                                                QPointer<FFI> windowSession,
                                                std::shared_ptr<FFI> ffi, QString peerId,
                                                QString wakelockKey)
{
    // The panes keep their last folders for the next session before the session goes; a core
    // that does not store them soon does not keep the session open.
    try {
        co_await reactive::closingStep(ffi->fileModel->close(), "store the panes' folders");
    } catch (const std::exception &e) {
        qCWarning(lcFiles).noquote() << "file model close failed:" << e.what();
    }
    // The whole window went meanwhile (its own session object goes first, then its bridge): its
    // teardown ends the session, which must not be touched any more.
    if (!context || !windowSession) {
        WakelockManager::disable(wakelockKey);
        co_return;
    }
    try {
        co_await ffi->close();
    } catch (const std::exception &e) {
        qCWarning(lcFiles).noquote() << "file session close failed:" << e.what();
    }
    WakelockManager::disable(wakelockKey);
    if (!context || !windowSession)
        co_return;
    sessionDialogManager(*ffi).dismissAll();
    reactive::Registry &registry = context->registry();
    if (registry.tryFind<FFI>(registryTag(peerId)) == ffi)
        registry.remove<FFI>(registryTag(peerId));
}

void FileManagerPage::afterFirstFrame()
{
    if (!m_context || !m_ffi)
        return;
    reactive::Rx<bool> &peerKnown = m_ffi->ffiModel->pi().isSet;
    // The peer may have answered already (it dismisses the session's dialogs when it does).
    if (peerKnown.value())
        return;
    QPointer<WindowContext> guard = m_context;
    QPointer<FFI> ffi = m_ffi.get();
    const QString tag = sessionDialogManager(*m_ffi).showLoading(
        translate(*m_context, QStringLiteral("Connecting...")), [guard, ffi, id = m_args.id] {
            if (ffi)
                ffi->prompts().dismissAll();
            if (guard)
                closeConnection(*guard, id);
        });
    // The peer's answer may also come while its handling was already under way: the loading
    // goes when the peer is known, whichever came first.
    peerKnown.subscribe(this, [ffi, tag] {
        if (ffi && ffi->ffiModel->pi().isSet.value())
            sessionDialogManager(*ffi).dismissByTag(tag);
    });
}

void FileManagerPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (std::exchange(m_shown, true))
        return;
    // Once on screen, the window takes its title from the peer.
    QPointer<FileManagerPage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_args.tabController && self->m_args.tabController->onSelected)
            self->m_args.tabController->onSelected(self->m_args.id);
    });
}

void FileManagerPage::onApplicationStateChanged(Qt::ApplicationState state)
{
    // Back in the foreground: the transfer list redraws from the job table.
    if (state == Qt::ApplicationActive && m_ffi)
        emit m_ffi->fileModel->jobController().changed();
}

FileManagerView *FileManagerPage::paneAt(const QPoint &pos) const
{
    for (FileManagerView *pane : {m_local, m_remote}) {
        const QRect area(pane->mapTo(this, QPoint(0, 0)), pane->size());
        if (area.contains(pos))
            return pane;
    }
    return nullptr;
}

void FileManagerPage::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void FileManagerPage::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void FileManagerPage::dropEvent(QDropEvent *event)
{
    FileManagerView *pane = paneAt(event->position().toPoint());
    if (!pane)
        return;
    event->acceptProposedAction();
    handleDragDone(droppedPaths(event->mimeData()), pane->isLocal());
}

bool FileManagerPage::handleDragDone(const QStringList &localPaths, bool isLocal)
{
    if (isLocal || !m_ffi || localPaths.isEmpty())
        return false;
    FileModel &model = *m_ffi->fileModel;
    QList<Entry> items;
    for (const QString &path : localPaths) {
        const QFileInfo info(path);
        if (!info.exists()) {
            qCWarning(lcFiles).noquote() << "Dropped file unreadable, nothing sent:" << path;
            return false;
        }
        Entry entry;
        entry.path = path;
        // The name is the last part of the path by this machine's rules: it is all the peer's
        // side gets of it, joined below the folder the remote pane shows by the peer's rules.
        entry.name = info.fileName();
        // A folder goes as a folder, with its files and subfolders.
        entry.entryType = info.isDir() ? 0 : 4;
        entry.modifiedTime = 0;
        entry.size = info.isDir() ? 0 : info.size();
        items.append(entry);
    }
    // A name the peer cannot take is left out and told as the Send button tells it.
    FileController &local = model.localController();
    const DirectoryData receiving = model.remoteController().directoryData();
    items = local.keepReceivable(std::move(items), receiving.options.isWindows);
    if (items.isEmpty())
        return false;
    reactive::spawn(local.sendFiles(items, true, receiving), "send dropped files");
    return true;
}

} // namespace lv
