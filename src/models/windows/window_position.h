#pragma once

// Where windows were: frames saved among the interface-side options under a key made from the
// window's kind (and, for remote-desktop and camera windows, per peer), and restored with sizes
// and positions repaired against the screens.

#include "context/window_identity.h"
#include "reactive/coro_task.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

class WindowContext;
namespace reactive {
class Debouncer;
}

// A saved window frame. Its text is a JSON object with exactly these keys, in this order.
struct LastWindowPosition
{
    std::optional<double> width;
    std::optional<double> height;
    std::optional<double> offsetWidth;
    std::optional<double> offsetHeight;
    std::optional<bool> isMaximized;
    std::optional<bool> isFullscreen;

    QString toString() const;
    // None for an empty text; a text that does not decode is logged and gives none.
    static std::optional<LastWindowPosition> loadFromString(const QString &text);
    bool operator==(const LastWindowPosition &other) const = default;
};

// One screen of the platform: its frame, the part windows may use, and its scale.
struct ScreenInfo
{
    QRectF frame;
    QRectF visibleFrame;
    double scaleFactor = 1.0;
};

// The platform's screens; tests replace the provider.
QList<ScreenInfo> platformScreens();
void setScreenListProvider(std::function<QList<ScreenInfo>()> provider);
// One screen as the main window describes it: {"frame", "visibleFrame"} (each {"l", "t", "r",
// "b"}) and "scaleFactor".
QJsonObject screenJson(const ScreenInfo &screen);
// The screens as the main window answers "get_screen_list": a JSON text of screenJson objects.
QString screenListJson(const QList<ScreenInfo> &screens);

// "wm_" (+ "incoming_" or "outgoing_" for such builds) + the window kind's name.
QString windowFrameKey(WindowContext &context, WindowType type);

// The "screen_rect" ({"l", "t", "r", "b"}) of a session window's arguments.
std::optional<QRectF> parseParamScreenRect(const QJsonObject &arguments);
// A rectangle by its edges, {"l", "t", "r", "b"}: the form of "screen_rect" and of a screen's
// frames.
QJsonObject rectEdgesJson(const QRectF &rect);

// The saving and restoring of frames for one program instance: its last saved frame and its
// one-second save debouncer.
class WindowFrames
{
public:
    explicit WindowFrames(WindowContext &context);
    ~WindowFrames();

    // The window's instance, made on first use.
    static WindowFrames &of(WindowContext &context);

    // Reads the window's frame now (before this first waits) and stores it, at once with flush,
    // else once the debouncer runs. A remote-desktop or camera window's frame is kept for each of
    // its peers too: those given, read by the caller with the frame (a closing window's tabs go
    // before the core has stored it), else those the window names when asked.
    QCoro::Task<void> saveWindowPosition(WindowType type, std::optional<int> windowId = {},
                                         bool flush = false,
                                         std::optional<QStringList> peers = std::nullopt);
    // Saves a pending frame now (the application is shutting down).
    QCoro::Task<void> flushPending();
    QCoro::Task<void> restoreWindowPosition(WindowType type, std::optional<int> windowId = {},
                                            QString peerId = {}, std::optional<int> display = {});
    QCoro::Task<void> setNewConnectWindowFrame(int windowId, QString peerId, int prevSessionCount,
                                               WindowType type, std::optional<int> display,
                                               std::optional<QRectF> screenRect);
    QCoro::Task<void> tryMoveToScreenAndSetFullscreen(std::optional<QRectF> screenRect);
    QCoro::Task<QList<QRectF>> getScreenRectList();

    const std::optional<LastWindowPosition> &lastSavedWindowPosition() const { return m_last; }
    bool isSavePending() const;

private:
    QCoro::Task<void> saveWindowPositionActual(WindowType type, std::optional<int> windowId,
                                               std::optional<QStringList> peers = std::nullopt);
    // The peer IDs a remote-desktop or camera window names; none when it cannot answer.
    QCoro::Task<QStringList> peersOfWindow(int windowId);
    void saveSessionWindowPosition(WindowType type, bool isMaximized, bool isFullscreen,
                                   const LastWindowPosition &position, const QStringList &peers);

    QPointer<WindowContext> m_context;
    std::optional<LastWindowPosition> m_last;
    std::unique_ptr<reactive::Debouncer> m_debouncer;
    WindowType m_pendingType = WindowType::Main;
    std::optional<int> m_pendingWindowId;
};

} // namespace lv
