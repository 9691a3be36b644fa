/*
 * Shows one terminal of a connection as the page of a tab. Construction takes the connection from
 * the manager, registers a terminal model with it and puts a view of the model's emulator under an
 * overlay for dialogs; destruction takes these ties apart again. Focus waits until the view has
 * reported a usable size, and a shell added to a connection already in use waits until the page
 * has been shown. Tab selection then decides which page takes the focus and hosts the connection's
 * dialogs. Deferred steps are posted with a zero timer, so they run after the current layout or
 * show has finished.
 */
#include "desktop/terminal/terminal_page.h"

#include "context/tab_closer.h"
#include "context/window_context.h"
#include "desktop/tabs/desktop_tab_controller.h"
#include "models/common/common.h"
#include "models/session/ffi.h"
#include "models/terminal/terminal_connections.h"
#include "models/terminal/terminal_emulator.h"
#include "models/terminal/terminal_model.h"
#include "reactive/tasks.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/overlays/blockable_overlay.h"
#include "ui/overlays/blockable_overlay_state.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/theme.h"
#include "ui/widgets/terminal_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace lv {

namespace {

constexpr double kTerminalBackgroundOpacity = 0.7;

TerminalView::Theme terminalPageTheme()
{
    TerminalView::Theme theme;
    theme.cursor = 0xAAAEAFAD;
    theme.selection = 0xAAAEAFAD;
    theme.foreground = 0xFFCCCCCC;
    theme.background = 0xFF1E1E1E;
    theme.colours = {0xFF000000, 0xFFCD3131, 0xFF0DBC79, 0xFFE5E510, 0xFF2472C8, 0xFFBC3FBC,
                     0xFF11A8CD, 0xFFE5E5E5, 0xFF666666, 0xFFF14C4C, 0xFF23D18B, 0xFFF5F543,
                     0xFF3B8EEA, 0xFFD670D6, 0xFF29B8DB, 0xFFFFFFFF};
    return theme;
}

const QStringList &terminalPageFonts()
{
    // Built once and handed out by reference; the list lives until the program ends.
    static const QStringList families{QStringLiteral("monospace"),
                                      QStringLiteral("Menlo"),
                                      QStringLiteral("Monaco"),
                                      QStringLiteral("Consolas"),
                                      QStringLiteral("Liberation Mono"),
                                      QStringLiteral("Courier New"),
                                      QStringLiteral("Noto Sans Mono CJK SC"),
                                      QStringLiteral("Noto Sans Mono CJK TC"),
                                      QStringLiteral("Noto Sans Mono CJK KR"),
                                      QStringLiteral("Noto Sans Mono CJK JP"),
                                      QStringLiteral("Noto Sans Mono CJK HK"),
                                      QStringLiteral("Noto Color Emoji"),
                                      QStringLiteral("Noto Sans Symbols"),
                                      QStringLiteral("monospace"),
                                      QStringLiteral("sans-serif")};
    return families;
}

// The page's area in the theme's scaffold background.
class TerminalPageBody : public QWidget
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

} // namespace

QMarginsF TerminalPage::paddingFor(std::optional<int> cellHeight, double height)
{
    // Before the first layout report there is no cell height, and a height below 1 would divide by
    // zero or give nonsense, so fixed margins are used.
    if (!cellHeight || *cellHeight < 1)
        return QMarginsF(5, 2, 5, 2);
    // The height left over after the whole rows is split between top and bottom: 500 pixels with
    // cells of 17 hold 29 rows, or 493 pixels, and the remaining 7 give 3.5 on each side.
    const double rows = std::floor(height / *cellHeight);
    const double vertical = (height - rows * *cellHeight) / 2;
    return QMarginsF(5, vertical, 5, vertical);
}

TerminalPage::TerminalPage(WindowContext &context, Args args, QWidget *parent)
    : QWidget(parent)
    , m_context(&context)
    , m_args(std::move(args))
    , m_tabController(m_args.tabController)
{
    setObjectName(QStringLiteral("TerminalPage"));
    if (m_tabController)
        m_tabController->state.subscribe(this, [this] { onTabStateChanged(); });

    // Each page takes the connection once here and gives it back once in the destructor, under the
    // same id.
    m_ffi = TerminalConnectionManager::getConnection(context, m_args.id, m_args.password,
                                                     m_args.isSharedPassword, m_args.forceRelay,
                                                     m_args.connToken);
    // The connection's prompts show over the page.
    SessionDialogs::of(*m_ffi);
    m_model = std::make_shared<TerminalModel>(*m_ffi, m_args.terminalId);
    qCDebug(lcTerminal).noquote() << "[TerminalPage] Terminal model created for terminal " +
                                         QString::number(m_args.terminalId);
    m_ffi->registerTerminalModel(m_args.terminalId, m_model);

    auto *body = new TerminalPageBody(this);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_view = new TerminalView(&m_model->terminal(), &m_model->terminalController(), body);
    m_view->setTheme(terminalPageTheme());
    m_view->setTextStyle(terminalPageFonts(), 13, 1.2);
    m_view->setBackgroundOpacity(kTerminalBackgroundOpacity);
    m_view->setPadding(paddingFor(std::nullopt, 0));
    // Unable to take the focus until the view has a usable size.
    m_view->setFocusPolicy(Qt::NoFocus);
    bodyLayout->addWidget(m_view);
    connect(m_view, &TerminalView::secondaryPressed, this, &TerminalPage::onSecondaryPressed);
    // Hooked once the view exists: the view reports its first layout while it is being made.
    m_model->onViewResized = [this](int columns, int rows, int cellWidth, int cellHeight) {
        onViewResized(columns, rows, cellWidth, cellHeight);
    };

    m_overlayState = std::make_shared<BlockableOverlayState>(&context);
    m_overlay = new BlockableOverlay(body, m_overlayState, this);
    m_overlayState->applyFfi(*m_ffi);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_overlay);

    // Runs in a later turn of the event loop, when the constructor has returned and the caller has
    // had a chance to place the page.
    QTimer::singleShot(0, this, [this] { afterFirstFrame(); });
}

TerminalPage::~TerminalPage()
{
    if (m_ffi) {
        OverlayDialogManager &dialogs = sessionDialogManager(*m_ffi);
        // The dialog manager goes with the connection, which other pages may share, so the key
        // state is cleared only while it is still this page's own.
        if (dialogs.overlayKeyState() == m_overlayState.get())
            dialogs.setOverlayKeyState(nullptr);
        m_ffi->unregisterTerminalModel(m_args.terminalId, m_model.get());
    }
    m_model->dispose();
    // The view goes with the page; it must not hear of the model's emulator after that.
    if (m_view)
        m_view->setTerminal(nullptr, nullptr);
    // Released last, because the steps above still work with the connection.
    if (m_context)
        TerminalConnectionManager::releaseConnection(*m_context, m_args.id);
}

FFI *TerminalPage::ffi() const
{
    return m_ffi.get();
}

void TerminalPage::afterFirstFrame()
{
    if (!m_context)
        return;
    WindowContext &context = *m_context;
    // When the connection already has more than one terminal, this page only has to open its own.
    // Otherwise a loading prompt is shown, and its callback dismisses the prompts and closes the
    // connection of this tab.
    if (TerminalConnectionManager::hasConnection(context, m_args.id) &&
        TerminalConnectionManager::getTerminalCount(context, m_args.id) > 1) {
        // The shell starts at the size it is shown at: a page not yet shown has no laid-out
        // view, and a shell opened at a placeholder size wraps its first output.
        if (m_shown)
            openWhenLaidOut();
        else
            m_openWhenShown = true;
        return;
    }
    // The prompt's callback may run after the page is gone, so it captures guarded pointers and a
    // copy of the tab key, and not the page itself.
    QPointer<WindowContext> guard = m_context;
    QPointer<FFI> ffi = m_ffi.get();
    sessionDialogManager(*m_ffi).showLoading(translate(context, QStringLiteral("Connecting...")),
                                             [guard, ffi, key = m_args.tabKey] {
                                                 if (ffi)
                                                     ffi->prompts().dismissAll();
                                                 if (guard)
                                                     closeConnection(*guard, key);
                                             });
}

void TerminalPage::openWhenLaidOut()
{
    // Posted: the view's own layout settles in the same turn as the page's show.
    QPointer<TerminalPage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_model)
            reactive::spawn(self->m_model->openTerminal(), "open terminal");
    });
}

void TerminalPage::onViewResized(int columns, int rows, int, int cellHeight)
{
    m_cellHeight = cellHeight;
    // The first report with at least one column and one row makes the view focusable. The policy
    // then no longer reads NoFocus, so later reports skip this step.
    if (m_view->focusPolicy() == Qt::NoFocus && columns > 0 && rows > 0) {
        m_view->setFocusPolicy(Qt::StrongFocus);
        requestFocus();
    }
    // The padding is changed in a later turn, because changing it inside the view's own layout
    // report would disturb the layout being reported.
    QPointer<TerminalPage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible())
            self->updatePadding();
    });
}

void TerminalPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A page shown late (its tab's page came up after the selection) takes the focus now.
    requestFocus();
    // Only the first show goes further; coming back to the tab later just asks for the focus.
    if (std::exchange(m_shown, true))
        return;
    // The show and afterFirstFrame() can come in either order. If the show is first,
    // afterFirstFrame() finds m_shown set and opens the terminal itself; if it is second, the flag
    // left behind is used up here. Either way the terminal is opened once.
    if (std::exchange(m_openWhenShown, false))
        openWhenLaidOut();
    // Once on screen, the window takes its title from the peer. The selection names a tab by its
    // key, from which the peer is read back: a bare peer ID ending in "_" and digits would read as
    // a key and lose its end.
    QPointer<TerminalPage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_tabController && self->m_tabController->onSelected)
            self->m_tabController->onSelected(self->m_args.tabKey);
    });
}

void TerminalPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new height can leave a different remainder below the last whole row, so the margins are
    // worked out again.
    updatePadding();
}

void TerminalPage::updatePadding()
{
    m_view->setPadding(paddingFor(m_cellHeight, m_view->height()));
}

bool TerminalPage::isSelectedTab() const
{
    if (!m_tabController)
        return false;
    const TabInfo *tab = m_tabController->selectedTab();
    return tab && tab->key == m_args.tabKey;
}

void TerminalPage::requestFocus()
{
    if (m_view->focusPolicy() == Qt::NoFocus)
        return;
    QPointer<TerminalPage> self(this);
    QTimer::singleShot(0, this, [self] {
        // The conditions are tested again when the timer fires, since the selection may have moved
        // on in between. Without the selection test, a page in the background could take the
        // keyboard from the visible one.
        if (!self || self->m_view->focusPolicy() == Qt::NoFocus || self->m_view->hasFocus() ||
            !self->isSelectedTab())
            return;
        self->m_view->setFocus(Qt::OtherFocusReason);
    });
}

void TerminalPage::onTabStateChanged()
{
    // Every page subscribed to the controller hears each state change, and only the selected one
    // may act on it.
    if (!isSelectedTab())
        return;
    // The selected tab's page shows the connection's dialogs.
    if (m_ffi)
        m_overlayState->applyFfi(*m_ffi);
    requestFocus();
}

void TerminalPage::onSecondaryPressed()
{
    TerminalController &controller = m_model->terminalController();
    QClipboard *clipboard = QGuiApplication::clipboard();
    // With a selection the press copies it, without one it pastes. Clearing the selection after
    // the copy is what lets a second press paste the text that the first one copied.
    if (controller.selection()) {
        if (clipboard)
            clipboard->setText(m_view->selectedText());
        controller.clearSelection();
        return;
    }
    const QString text = clipboard ? clipboard->text() : QString();
    if (!text.isEmpty())
        m_model->terminal().paste(text);
}

} // namespace lv
