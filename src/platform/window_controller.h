#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <QColor>
#include <QWidget>

#include <optional>

namespace lv::platform {

// What the window manager offers for one top-level window: showing and hiding, its frame, its
// states (full screen, maximised, minimised), its decoration and its events. The main window and
// every session window have one.
class WindowController : public QObject
{
    Q_OBJECT
public:
    enum class TitleBarStyle { Normal, Hidden };

    explicit WindowController(int windowId, QObject *parent = nullptr);
    ~WindowController() override;

    int windowId() const { return m_windowId; }

    // The window's top-level widget. Settings made before it is attached apply when it is.
    void attach(QWidget *window);
    QWidget *widget() const { return m_window; }

    void show();
    void hide();
    // Closes the window for good, even when closing is prevented (that only guards the user's
    // close requests).
    void close();
    void focus();
    bool isVisible() const;
    bool isFocused() const;
    // Whether another window of this program has the input focus now.
    bool isAnotherWindowFocused() const;

    void setFrame(const QRect &frame);
    QRect frame() const;
    // The window on the screen with what the window manager draws around it, and its client
    // area's size; none without a widget.
    std::optional<QRect> outerFrame() const;
    std::optional<QSize> clientSize() const;
    // The device pixel ratio of the screen the window is on (1 without a window).
    qreal devicePixelRatio() const;
    // The program's own sizes are taken as they are, also below the minimum and while the window
    // is not resizable; the limits only bound what the user does.
    void setSize(const QSize &size);
    // The smallest size the user may resize the window to. It never changes the window's size by
    // itself: while the window is smaller, the user may not make it smaller still.
    void setMinimumSize(const QSize &size);
    QSize minimumSize() const { return m_minimumSize; }
    // Centres the window on the screen it is on (the primary screen when it is on none).
    void center();

    void setTitle(const QString &title);
    // The colour behind the window's content until its widgets paint.
    void setBackgroundColor(const QColor &color);
    QString title() const;

    // While on, the user's close requests (title bar, Alt+F4) only emit closeRequested().
    void setPreventClose(bool prevent);
    bool isPreventClose() const { return m_preventClose; }

    void setFullScreen(bool fullScreen);
    bool isFullScreen() const;
    void minimize();
    bool isMinimized() const;
    void maximize();
    void unmaximize();
    bool isMaximized() const;
    void restore();

    void setOpacity(double opacity);
    double opacity() const;
    void setAlwaysOnTop(bool onTop);
    bool isAlwaysOnTop() const;
    void setTitleBarStyle(TitleBarStyle style);
    TitleBarStyle titleBarStyle() const { return m_titleBarStyle; }
    // Whether the user may resize the window; the minimum is kept for when it is again.
    void setResizable(bool resizable);
    bool isResizable() const { return m_resizable; }
    void setSkipTaskbar(bool skip);

signals:
    void closeRequested(); // a user's close request while closing is prevented
    void closed();
    void shown();
    void hidden();
    void moved();
    void resized();
    void focusChanged(bool focused);
    void minimized();
    void maximized();
    void unmaximized();
    void restored();
    void resizableChanged(bool resizable);
    void enteredFullScreen();
    void leftFullScreen();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyFlag(Qt::WindowType flag, bool on);
    void onStateChange(Qt::WindowStates old);
    // Sets the widget's limits for a window of the given size.
    void applySizeLimits(const QSize &size);
    // What was set before a widget was attached, applied on attach in the order a caller gives
    // it: colour, title, size or frame, then centring.
    void applyPending();

    int m_windowId;
    QPointer<QWidget> m_window;
    bool m_preventClose = false;
    bool m_closing = false;
    bool m_inCloseRequest = false;
    bool m_closeAsked = false;
    bool m_resizable = true;
    bool m_sizeLimitsSet = false;
    QSize m_minimumSize{0, 0};
    TitleBarStyle m_titleBarStyle = TitleBarStyle::Normal;
    Qt::WindowStates m_lastStates = Qt::WindowNoState;
    // A window is made on a later turn of the event loop than the calls that set it up.
    std::optional<QRect> m_pendingFrame;
    std::optional<QSize> m_pendingSize;
    bool m_pendingCenter = false;
    std::optional<QString> m_pendingTitle;
    std::optional<QColor> m_pendingBackground;
};

} // namespace lv::platform
