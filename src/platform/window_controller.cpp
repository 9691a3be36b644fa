/*
 * Drives one top-level widget and turns its events into signals. attach() installs the controller
 * as the widget's event filter and replays what was set earlier; from then on calls go straight to
 * the widget, and eventFilter() reports what came of them, whether the user or the program caused
 * it. Frame, size, centring, title and colour wait in the pending members while there is no
 * widget. close() and eventFilter() share three flags that tell the program's own close from a
 * user's request.
 */
#include "platform/window_controller.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLoggingCategory>
#include <QScreen>
#include <QWidget>
#include <QWindowStateChangeEvent>

namespace lv::platform {

Q_LOGGING_CATEGORY(lcWindowState, "lumivane.platform.window")

WindowController::WindowController(int windowId, QObject *parent)
    : QObject(parent)
    , m_windowId(windowId)
{}

WindowController::~WindowController()
{
    // The QPointer reads null once the widget has been deleted, so a widget that went first is not
    // touched here.
    if (m_window)
        m_window->removeEventFilter(this);
}

void WindowController::attach(QWidget *window)
{
    // The former widget must stop reporting here before m_window moves on. Passing null only
    // detaches, and later settings become pending again.
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (!window)
        return;
    window->installEventFilter(this);
    m_lastStates = window->windowState();
    applyFlag(Qt::FramelessWindowHint, m_titleBarStyle == TitleBarStyle::Hidden);
    // Without a call to setMinimumSize() or setResizable() the widget keeps the limits it came
    // with.
    if (m_sizeLimitsSet)
        applySizeLimits(window->size());
    applyPending();
}

// Each value is taken out as it is applied, so a second attach() does not replay it. Centring
// comes last because it needs the final size.
void WindowController::applyPending()
{
    if (const auto color = std::exchange(m_pendingBackground, std::nullopt))
        setBackgroundColor(*color);
    if (const auto title = std::exchange(m_pendingTitle, std::nullopt))
        setTitle(*title);
    if (const auto size = std::exchange(m_pendingSize, std::nullopt))
        setSize(*size);
    if (const auto frame = std::exchange(m_pendingFrame, std::nullopt))
        setFrame(*frame);
    if (std::exchange(m_pendingCenter, false))
        center();
}

void WindowController::show()
{
    if (!m_window)
        return;
    // showNormal() also clears the maximised and full-screen states, while restore() lifts only
    // the minimised one.
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->show();
    m_window->raise();
}

void WindowController::hide()
{
    if (m_window)
        m_window->hide();
}

void WindowController::close()
{
    if (!m_window)
        return;
    if (m_inCloseRequest) {
        // Asked by a close request's own handling: the close event on its way is this close.
        m_closeAsked = true;
        return;
    }
    // QWidget::close() delivers its close event before it returns, so the flag is up exactly while
    // eventFilter() sees that event and lets it pass despite m_preventClose.
    m_closing = true;
    m_window->close();
    m_closing = false;
}

void WindowController::focus()
{
    if (!m_window)
        return;
    m_window->raise();
    m_window->activateWindow();
}

bool WindowController::isVisible() const
{
    return m_window && m_window->isVisible();
}

bool WindowController::isFocused() const
{
    return m_window && m_window->isActiveWindow();
}

bool WindowController::isAnotherWindowFocused() const
{
    // Null while no window of this program is active, which answers false here.
    const QWidget *active = QApplication::activeWindow();
    return active && active != m_window;
}

void WindowController::setFrame(const QRect &frame)
{
    if (!m_window) {
        // A frame carries both size and place, so it overrides an earlier pending size or
        // centring. A center() after it still counts and then replaces only the place.
        m_pendingFrame = frame;
        m_pendingSize.reset();
        m_pendingCenter = false;
        return;
    }
    // The window system takes the size and the place as two requests and may show the window
    // between them. A window that grows takes its new place first, one that shrinks its new size
    // (the size limits of a fixed window resize it already): between the two it lies within its
    // old or its new frame, never beyond (a window at the screen's right edge that grows to the
    // left would stand out past the edge for a moment).
    const QSize old = m_window->size();
    // Both sides must be at least as large: 800x600 to 1000x500 does not count as growing, so it
    // is resized first and moved afterwards.
    const bool grows = frame.width() >= old.width() && frame.height() >= old.height();
    if (grows)
        m_window->move(frame.topLeft());
    // The limits go first because resize() is clamped to the widget's minimum and maximum.
    applySizeLimits(frame.size());
    m_window->resize(frame.size());
    if (!grows)
        m_window->move(frame.topLeft());
}

std::optional<QRect> WindowController::outerFrame() const
{
    if (!m_window)
        return std::nullopt;
    return m_window->frameGeometry();
}

std::optional<QSize> WindowController::clientSize() const
{
    if (!m_window)
        return std::nullopt;
    return m_window->size();
}

qreal WindowController::devicePixelRatio() const
{
    return m_window ? m_window->devicePixelRatioF() : 1.0;
}

QRect WindowController::frame() const
{
    // pos() includes the window manager's frame and size() does not. setFrame() passes the same
    // pair to move() and resize(), so a frame read here can be given back unchanged.
    if (m_window)
        return QRect(m_window->pos(), m_window->size());
    if (m_pendingFrame)
        return *m_pendingFrame;
    return m_pendingSize ? QRect(QPoint(), *m_pendingSize) : QRect();
}

void WindowController::setSize(const QSize &size)
{
    if (!m_window) {
        // A pending frame keeps its place and takes the new size; thus at most one of the two
        // pending values is set.
        if (m_pendingFrame)
            m_pendingFrame->setSize(size);
        else
            m_pendingSize = size;
        return;
    }
    applySizeLimits(size);
    m_window->resize(size);
}

void WindowController::setMinimumSize(const QSize &size)
{
    // Negative sides become 0: (-1, 300) is stored as (0, 300).
    m_minimumSize = size.expandedTo(QSize(0, 0));
    m_sizeLimitsSet = true;
    if (m_window)
        applySizeLimits(m_window->size());
}

void WindowController::applySizeLimits(const QSize &size)
{
    if (!m_window || !size.isValid())
        return;
    if (!m_resizable) {
        // Fixed at the size the program gives it, which may change again later.
        m_window->setMinimumSize(size);
        m_window->setMaximumSize(size);
        return;
    }
    // The minimum gives way where the program's size is smaller: with a minimum of 800x600, a size
    // of 640x700 yields 640x600. m_minimumSize itself stays, so a larger size later brings the
    // full minimum back.
    m_window->setMinimumSize(m_minimumSize.boundedTo(size));
    m_window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void WindowController::center()
{
    if (!m_window) {
        m_pendingCenter = true;
        return;
    }
    QScreen *screen = m_window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // On an available area of 1920x1040 at the origin, an 800x600 window is centred on (959, 519)
    // and so moves to (560, 220). The available area leaves out space such as taskbars.
    QRect f = frame();
    f.moveCenter(screen->availableGeometry().center());
    m_window->move(f.topLeft());
}

void WindowController::setTitle(const QString &title)
{
    if (m_window)
        m_window->setWindowTitle(title);
    else
        m_pendingTitle = title;
}

QString WindowController::title() const
{
    return m_window ? m_window->windowTitle() : m_pendingTitle.value_or(QString());
}

void WindowController::setBackgroundColor(const QColor &color)
{
    if (!m_window) {
        m_pendingBackground = color;
        return;
    }
    QPalette palette = m_window->palette();
    palette.setColor(QPalette::Window, color);
    m_window->setPalette(palette);
    m_window->setAutoFillBackground(true);
}

void WindowController::setPreventClose(bool prevent)
{
    m_preventClose = prevent;
}

void WindowController::setFullScreen(bool fullScreen)
{
    if (!m_window)
        return;
    // setWindowState() replaces the whole set of states, so one bit is changed and the others
    // kept: a maximised window is still maximised after full screen.
    if (fullScreen)
        m_window->setWindowState(m_window->windowState() | Qt::WindowFullScreen);
    else
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowFullScreen);
}

bool WindowController::isFullScreen() const
{
    return m_window && m_window->isFullScreen();
}

void WindowController::minimize()
{
    if (m_window)
        m_window->setWindowState(m_window->windowState() | Qt::WindowMinimized);
}

bool WindowController::isMinimized() const
{
    return m_window && m_window->isMinimized();
}

void WindowController::maximize()
{
    // The minimised bit has to go as well, or the window would stay minimised. From a minimised
    // window this leads to restored() and then maximized().
    if (m_window)
        m_window->setWindowState((m_window->windowState() & ~Qt::WindowMinimized) |
                                 Qt::WindowMaximized);
}

void WindowController::unmaximize()
{
    if (m_window)
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMaximized);
}

bool WindowController::isMaximized() const
{
    return m_window && m_window->isMaximized();
}

void WindowController::restore()
{
    if (m_window)
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
}

void WindowController::setOpacity(double opacity)
{
    if (m_window)
        m_window->setWindowOpacity(opacity);
}

double WindowController::opacity() const
{
    return m_window ? m_window->windowOpacity() : 1.0;
}

void WindowController::applyFlag(Qt::WindowType flag, bool on)
{
    // Stopping when the flag already has the wanted value spares a shown window from being hidden
    // and shown again.
    if (!m_window || m_window->windowFlags().testFlag(flag) == on)
        return;
    const bool wasVisible = m_window->isVisible();
    m_window->setWindowFlag(flag, on);
    // Changing a window flag hides a shown window; show it again as it was.
    if (wasVisible)
        m_window->show();
}

void WindowController::setAlwaysOnTop(bool onTop)
{
    applyFlag(Qt::WindowStaysOnTopHint, onTop);
}

bool WindowController::isAlwaysOnTop() const
{
    return m_window && m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void WindowController::setTitleBarStyle(TitleBarStyle style)
{
    // Kept even without a widget, since attach() applies the stored style.
    m_titleBarStyle = style;
    applyFlag(Qt::FramelessWindowHint, style == TitleBarStyle::Hidden);
}

void WindowController::setResizable(bool resizable)
{
    const bool changed = resizable != m_resizable;
    m_resizable = resizable;
    // Makes attach() apply the limits to a widget that comes later.
    m_sizeLimitsSet = true;
    if (m_window)
        applySizeLimits(m_window->size());
    if (changed)
        emit resizableChanged(resizable);
}

void WindowController::setSkipTaskbar(bool skip)
{
    applyFlag(Qt::Tool, skip);
}

void WindowController::onStateChange(Qt::WindowStates old)
{
    // The event carries only the old states; the widget already holds the new ones. Comparing them
    // bit by bit means one change can emit several signals, and a state that stays emits none:
    // from minimised and maximised to maximised gives restored() alone.
    const Qt::WindowStates now = m_window->windowState();
    auto entered = [&](Qt::WindowState s) {
        return !old.testFlag(s) && now.testFlag(s);
    };
    auto left = [&](Qt::WindowState s) {
        return old.testFlag(s) && !now.testFlag(s);
    };
    if (entered(Qt::WindowMinimized)) {
        qCDebug(lcWindowState) << "window" << m_windowId << "minimized";
        emit minimized();
    }
    if (left(Qt::WindowMinimized)) {
        qCDebug(lcWindowState) << "window" << m_windowId << "restored";
        emit restored();
    }
    if (entered(Qt::WindowMaximized))
        emit maximized();
    if (left(Qt::WindowMaximized))
        emit unmaximized();
    if (entered(Qt::WindowFullScreen))
        emit enteredFullScreen();
    if (left(Qt::WindowFullScreen))
        emit leftFullScreen();
}

bool WindowController::eventFilter(QObject *watched, QEvent *event)
{
    // Also covers a null m_window, so the code below, onStateChange() included, can use the widget
    // unchecked.
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Close:
        // With closing prevented, a user's close ends here unless the handler calls close() at
        // once. If the handler calls it later, m_closing is set and the new event goes straight to
        // closed().
        if (m_preventClose && !m_closing) {
            // A handler that closes the window at once (nothing left to wait for) would do so
            // inside this very close event, where the toolkit drops a second close: its close
            // is this event instead.
            m_inCloseRequest = true;
            m_closeAsked = false;
            emit closeRequested();
            m_inCloseRequest = false;
            if (!m_closeAsked) {
                // ignore() tells Qt to leave the window open, and returning true keeps the event
                // from the widget, whose own handler could accept it again.
                event->ignore();
                return true;
            }
        }
        // A filter runs before the watched object, so the signal goes out before the widget
        // handles its close event.
        emit closed();
        break;
    case QEvent::Show:
        emit shown();
        break;
    case QEvent::Hide:
        emit hidden();
        break;
    case QEvent::Move:
        emit moved();
        break;
    case QEvent::Resize:
        emit resized();
        break;
    case QEvent::WindowActivate:
        emit focusChanged(true);
        break;
    case QEvent::WindowDeactivate:
        emit focusChanged(false);
        break;
    case QEvent::WindowStateChange: {
        const Qt::WindowStates old = static_cast<QWindowStateChangeEvent *>(event)->oldState();
        onStateChange(old);
        break;
    }
    default:
        break;
    }
    return false;
}

} // namespace lv::platform
