#pragma once

// The floating toolbar at the top of a remote-control session: a row of menus (pin, mobile
// actions, control actions, chat, voice call, recording, close) over a small show/hide bar that
// stays when the toolbar is collapsed. It collapses by itself five seconds after the pointer went
// into the remote picture unless pinned; the bar can be dragged sideways and keeps its place per
// peer. The class is split by concern: the frame and its state here, the bar in
// remote_toolbar_show_hide.cpp, the menus of the row in remote_toolbar_menus.cpp.

#include "reactive/debouncer.h"
#include "reactive/rx.h"

#include <QFrame>
#include <QPointer>
#include <QRegion>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractButton;
class QHBoxLayout;
class QScrollArea;

namespace lv {

class FFI;
class ToolbarState;
class WindowContext;

// The show/hide bar: drag handle, full screen, minimise (only while full screen) and the collapse
// toggle, on a strip 20 high.
class DraggableShowHide : public QFrame
{
    Q_OBJECT
public:
    DraggableShowHide(WindowContext &context, QUuid sessionId,
                      std::shared_ptr<reactive::Rx<double>> barPosition,
                      std::shared_ptr<reactive::Rx<bool>> dragging,
                      std::shared_ptr<ToolbarState> toolbarState,
                      std::function<void(bool)> setFullscreen, std::function<void()> setMinimize,
                      QWidget *parent = nullptr);

    static constexpr int kHeight = 20;

    double leftLimit() const { return m_leftLimit; }
    double rightLimit() const { return m_rightLimit; }
    QWidget *dragHandle() const { return m_drag; }
    QAbstractButton *fullscreenButton() const { return m_fullscreen; }
    QAbstractButton *minimizeButton() const { return m_minimize; }
    QAbstractButton *collapseButton() const { return m_collapse; }

    // A drag of the handle: starts at the bar's place, ends with the bar's left edge at globalX.
    void dragStart();
    void dragEnd(double globalX);

signals:
    // The bar shows something else (its state changed); the toolbar places it again.
    void rebuilt();
    // While dragging, the bar follows the pointer to this global left edge.
    void draggedTo(double globalX);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    double readLimit(const char *key, double fallback);

    QPointer<WindowContext> m_context;
    QUuid m_sessionId;
    std::shared_ptr<reactive::Rx<double>> m_barPosition;
    std::shared_ptr<reactive::Rx<bool>> m_dragging;
    std::shared_ptr<ToolbarState> m_state;
    std::function<void(bool)> m_setFullscreen;
    std::function<void()> m_setMinimize;
    QPointF m_dragStartOffset;
    QSizeF m_dragStartSize;
    double m_leftLimit = 0;
    double m_rightLimit = 1;
    double m_pressGlobalX = 0;
    double m_pressBarX = 0;

    QWidget *m_drag = nullptr;
    QAbstractButton *m_fullscreen = nullptr;
    QAbstractButton *m_minimize = nullptr;
    QAbstractButton *m_collapse = nullptr;
};

class RemoteToolbar : public QWidget
{
    Q_OBJECT
public:
    using SetImageHoverCallback = std::function<void(const void *key, std::function<void(bool)>)>;
    using ClearImageHoverCallback = std::function<void(const void *key)>;

    RemoteToolbar(WindowContext &context, QString id, FFI *ffi, std::shared_ptr<ToolbarState> state,
                  SetImageHoverCallback setImageHoverCallback,
                  ClearImageHoverCallback clearImageHoverCallback, QWidget *parent = nullptr);
    ~RemoteToolbar() override;

    static constexpr std::chrono::milliseconds kAutoHideWait{5000};

    // Restarts the five-second countdown to the automatic collapse.
    void triggerAutoHide();
    // The countdown (tests run it at once).
    reactive::Debouncer &hideDebouncer() { return m_debouncerHide; }

    // Where the toolbar takes pointer input, in its own coordinates; empty while nothing shows.
    QRegion inputRegion() const;
    QWidget *menuRow() const { return m_row; }
    QWidget *panel() const { return m_panel; }
    DraggableShowHide *showHideBar() const { return m_bar; }
    double barPosition() const { return m_barPosition->value(); }
    bool pointerInImage() const { return m_pointerInImage; }

signals:
    // The input region changed.
    void regionChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void afterFirstFrame();
    void debouncerHideProc();
    void setFullscreen(bool value);
    void minimize();
    void relayout();
    void rebuildRow();
    void addMenus(QHBoxLayout *row);

    WindowContext &m_context;
    QString m_id;
    QPointer<FFI> m_ffi;
    std::shared_ptr<ToolbarState> m_state;
    ClearImageHoverCallback m_clearImageHoverCallback;
    reactive::Debouncer m_debouncerHide{kAutoHideWait};
    int m_hideCounter = 0;
    bool m_pointerInImage = false;
    std::shared_ptr<reactive::Rx<double>> m_barPosition;
    std::shared_ptr<reactive::Rx<bool>> m_dragging;

    QFrame *m_panel = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_row = nullptr;
    DraggableShowHide *m_bar = nullptr;
    // Where the bar is while it is dragged (global left edge), none otherwise.
    std::optional<double> m_dragX;
};

} // namespace lv
