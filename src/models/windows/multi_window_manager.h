#pragma once

#include "context/window_identity.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QRectF>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace lv {

Q_DECLARE_LOGGING_CATEGORY(lcWinManager)

class FFI;
class PeerInfo;
class WindowContext;

// The reply of a call to another window; no reply when no window was called.
struct MultiWindowCallResult
{
    std::optional<QJsonValue> reply;
};

// The main window's registry of session windows by kind and of which windows are shown, the call
// by window kind, and what turns a session request into a call on an existing window, the reuse of
// a hidden window or a new window. Every window has one; only the main window's instance holds
// windows, the others use theirs to reach the main window.
class LumiVaneMultiWindowManager : public QObject
{
    Q_OBJECT
public:
    using ActiveWindowListener = std::function<QCoro::Task<void>()>;

    explicit LumiVaneMultiWindowManager(WindowContext &context);

    // Ids of hidden session windows that may be reused (never 0), and of shown windows (0 is the
    // main window); both keep insertion order. They change through registerActiveWindow and
    // unregisterActiveWindow, which run the active-window listeners.
    QList<int> inactiveWindows() const { return m_inactiveWindows; }
    QList<int> activeWindows() const { return m_activeWindows; }
    // The session windows of each kind, in the order they were made. Each setter notifies
    // changed() when it changes the list, and only then.
    QList<int> remoteDesktopWindows() const { return m_remoteDesktopWindows; }
    QList<int> fileTransferWindows() const { return m_fileTransferWindows; }
    QList<int> viewCameraWindows() const { return m_viewCameraWindows; }
    QList<int> portForwardWindows() const { return m_portForwardWindows; }
    QList<int> terminalWindows() const { return m_terminalWindows; }
    void setRemoteDesktopWindows(const QList<int> &ids);
    void setFileTransferWindows(const QList<int> &ids);
    void setViewCameraWindows(const QList<int> &ids);
    void setPortForwardWindows(const QList<int> &ids);
    void setTerminalWindows(const QList<int> &ids);

    // Awaited in order after every registerActiveWindow and unregisterActiveWindow.
    QList<ActiveWindowListener> activeWindowListeners() const { return m_activeWindowListeners; }
    void addActiveWindowListener(ActiveWindowListener listener);

    // Ends the program once the main window has closed at shutdown; QCoreApplication::quit unless
    // replaced (tests observe the shutdown through it).
    void setQuitApplication(std::function<void()> quit);
    // Ends the program as the closing of its last window does.
    void quitApplication() const
    {
        if (m_quitApplication)
            m_quitApplication();
    }

    // The id list of a kind: [0] for Main, none for Unknown.
    QList<int> findWindowsByType(WindowType type) const;
    // Those of them that can answer: without the windows that could not be built.
    QList<int> workingWindowsByType(WindowType type) const;

    // Sends method to the shown window of the kind (the first shown one, else the first one),
    // passing over the windows that could not be built while another is there.
    QCoro::Task<MultiWindowCallResult> call(WindowType type, QString method, QJsonValue argument);

    QCoro::Task<void> registerActiveWindow(int windowId);
    QCoro::Task<void> unregisterActiveWindow(int windowId);
    // A window that closed for good (the facility removed it) is neither called nor reused.
    void forgetWindow(int windowId);

    // ---- Opening sessions (main window) ----

    QCoro::Task<MultiWindowCallResult> newRemoteDesktop(QString id, std::optional<bool> forceRelay,
                                                        std::optional<QString> password,
                                                        std::optional<bool> isSharedPassword = {},
                                                        std::optional<QString> switchUuid = {});
    QCoro::Task<MultiWindowCallResult> newFileTransfer(QString id, std::optional<bool> forceRelay,
                                                       std::optional<QString> password,
                                                       std::optional<bool> isSharedPassword = {},
                                                       std::optional<QString> connToken = {});
    QCoro::Task<MultiWindowCallResult> newViewCamera(QString id, std::optional<bool> forceRelay,
                                                     std::optional<QString> password,
                                                     std::optional<bool> isSharedPassword = {},
                                                     std::optional<QString> connToken = {});
    QCoro::Task<MultiWindowCallResult> newPortForward(QString id, bool isRDP,
                                                      std::optional<bool> forceRelay,
                                                      std::optional<QString> password,
                                                      std::optional<bool> isSharedPassword = {},
                                                      std::optional<QString> connToken = {});
    // Terminals never open as tabs of a shown window: a hidden terminal window is taken again,
    // else a new one opens. Every terminal request sets the core's "IS_TERMINAL_ADMIN"
    // ("Y" for an administrator terminal, empty otherwise), so that a plain terminal never
    // inherits the rights an earlier request asked for.
    QCoro::Task<MultiWindowCallResult> newTerminal(QString id, std::optional<bool> forceRelay,
                                                   std::optional<QString> password,
                                                   std::optional<bool> isSharedPassword = {},
                                                   std::optional<QString> connToken = {},
                                                   bool isAdmin = false);
    QCoro::Task<MultiWindowCallResult>
    newSession(WindowType type, QString method, QString id, std::optional<bool> forceRelay,
               std::optional<bool> isSharedPassword, std::optional<QString> password,
               std::optional<QString> switchUuid = {}, std::optional<bool> isRDP = {},
               std::optional<QString> connToken = {});
    // Creates a window of the kind with the session-window arguments and answers its id. The
    // window shows itself once it has started.
    int newSessionWindow(WindowType type, const QString &peerId, const QString &argumentText,
                         bool withScreenRect);

    QCoro::Task<void> moveTabToNewWindow(int sourceWindowId, QString peerId, QString sessionId,
                                         WindowType type);
    QCoro::Task<void> openMonitorSession(int sourceWindowId, QString peerId, int display,
                                         int displayCount, std::optional<QRectF> screenRect,
                                         int windowTypeIndex);
    // The coordinates (JSON texts) of the shown remote-desktop windows other than skipWindowId.
    QCoro::Task<QStringList> getOtherRemoteWindowCoords(int skipWindowId);

    // ---- Closing and shutdown (main window) ----

    QCoro::Task<void> closeAllSubWindows();
    void clearWindowType(WindowType type);
    // The main window's shutdown listener: once no window is shown, every session window closes
    // and then the main window, which ends the program.
    QCoro::Task<void> onActiveWindowChanged();

    // ---- In every window ----

    // Brings a window on top: this instance's own window when windowId is none.
    QCoro::Task<void> windowOnTop(std::optional<int> windowId = {});

    // ---- In a session window ----

    // The decoded coordinates of the other shown remote-desktop windows, as the main window
    // answers them; elements that do not decode are left out.
    QCoro::Task<QList<QJsonObject>> getOtherRemoteWindowCoordsFromMain();
    // Asks the main window to open a display of the peer in another tab or window.
    void openMonitorInNewTabOrWindow(int display, const QString &peerId, int displayCount,
                                     std::optional<QRectF> screenRect = {});
    // Switches the session shown in this tab to a display (-1: all of them), moving the remote
    // pointer along when updateCursorPos. Leaving "all displays" for one forgets the picture
    // first, so the old one is not shown stretched over the new display.
    void openMonitorInTheSameTab(int display, FFI &ffi, const PeerInfo &pi,
                                 bool updateCursorPos = true);

    // ---- Titles ----

    QString getWindowName(std::optional<WindowType> overrideType = {}) const;
    QString getWindowNameWithId(const QString &peerId,
                                std::optional<WindowType> overrideType = {}) const;
    QString getDesktopTabLabel(const QString &peerId, const QString &alias) const;

signals:
    // A window was shown, hidden, made, closed or forgotten.
    void changed();
    // The shutdown rule has begun to end the program (once).
    void shutdownStarted();

private:
    // The list that keeps the windows of a kind; none for Main and Unknown.
    QList<int> *windowListOf(WindowType type);
    const QList<int> *windowListOf(WindowType type) const;
    void setWindowsOf(WindowType type, const QList<int> &ids);
    QCoro::Task<void> notifyActiveWindowListeners();
    // Sends "active_session" to each window in order; the first that shows the peer answers true.
    QCoro::Task<bool> askActiveSession(QList<int> windowIds, QString peerId);
    QCoro::Task<MultiWindowCallResult> newSession(bool openInTabs, WindowType type, QString method,
                                                  QString peerId, QString argumentText,
                                                  std::optional<QRectF> screenRect = {});
    QCoro::Task<void> closeWindowsOfType(WindowType type);

    WindowContext &m_context;
    QList<int> m_inactiveWindows;
    QList<int> m_activeWindows;
    bool m_shuttingDown = false;
    QList<int> m_remoteDesktopWindows;
    QList<int> m_fileTransferWindows;
    QList<int> m_viewCameraWindows;
    QList<int> m_portForwardWindows;
    QList<int> m_terminalWindows;
    QList<ActiveWindowListener> m_activeWindowListeners;
    std::function<void()> m_quitApplication;
};

} // namespace lv
