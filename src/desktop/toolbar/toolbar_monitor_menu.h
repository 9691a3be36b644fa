#pragma once

// The toolbar's choice of remote display (one button per display, and "all monitors" where the
// peer can show them together), as a "Select Monitor" submenu whose icon pictures the remote
// display layout, or as buttons right in the row; and the screen adjustor that fits a session
// window around its remote display on the local screen.

#include "desktop/menus/popup_menu.h"
#include "models/session/session_records.h"
#include "models/windows/window_position.h"
#include "reactive/coro_task.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

namespace lv {

class FFI;
class WindowContext;

// A small picture of the remote displays as they lie, 32 high, the current one filled.
class MonitorLayoutPicture : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 32;

    MonitorLayoutPicture(QList<Display> displays, int current, QColor currentColor,
                         QWidget *parent = nullptr);

    // The picture's width; none when the displays have no bounding rectangle.
    static std::optional<double> widthFor(const QList<Display> &displays);
    // Where display index lies in the picture.
    QRectF boxOf(int index) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<Display> m_displays;
    int m_current;
    QColor m_currentColor;
};

// The toolbar's display chooser for a session (rebuilt by its slot when the displays, the
// current display or privacy mode change): the "Select Monitor" submenu, or the row of buttons
// when the user default "show_monitors_toolbar" is "Y".
QWidget *monitorMenu(WindowContext &context, const QString &peerId, FFI &ffi, QWidget *parent);
// Whether the toolbar offers it: privacy mode off and at least two remote displays.
bool monitorMenuShown(WindowContext &context, const QString &peerId, const FFI &ffi);

// The new frame of a window whose view should just hold content (logical pixels at the canvas
// scale): frame and visible are in device pixels, view in logical ones, scale is the screen's.
// The window keeps what it has around its view, is centred on its old frame and then kept
// within the visible frame (a window larger than it aligns to the right and bottom edges).
QRectF fitWindowFrame(const QRectF &frame, const QSizeF &view, double scale, const QSizeF &content,
                      const QRectF &visible);
// The screen information the main window answers: none for "", throws std::runtime_error for a
// text that is not such JSON.
std::optional<ScreenInfo> decodeScreenInfo(const QString &text);

// Fits the session window to its remote display when it is shown 1:1. It asks the main window
// for the local screen it lies on; the screen is asked again before every fit.
class ScreenAdjustor : public QObject
{
    Q_OBJECT
public:
    ScreenAdjustor(FFI &ffi, std::function<void()> leaveFullscreen, QObject *parent = nullptr);

    const std::optional<ScreenInfo> &screen() const { return m_screen; }
    // Asks the main window again; a reply that does not decode keeps what was known.
    static QCoro::Task<void> updateScreen(QPointer<ScreenAdjustor> self);
    bool isFullscreen() const;
    static QCoro::Task<bool> isWindowCanBeAdjusted(QPointer<ScreenAdjustor> self);
    // Resizes and centres the window so that its view holds the display at the canvas scale.
    static QCoro::Task<void> doAdjustWindow(QPointer<ScreenAdjustor> self);
    // "Adjust Window" and a divider, when the window can be adjusted; else nothing.
    static QCoro::Task<QList<PopupMenuItem>> adjustWindow(QPointer<ScreenAdjustor> self);

private:
    QPointer<FFI> m_ffi;
    std::function<void()> m_leaveFullscreen;
    std::optional<ScreenInfo> m_screen;
};

} // namespace lv
