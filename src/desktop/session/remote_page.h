#pragma once

#include "desktop/session/session_page.h"

#include <QMap>
#include <QTimer>

#include <functional>
#include <optional>

namespace lv {

class CursorPaint;
class RawKeyFocusScope;
class RawPointerMouseRegion;
class ViewStyleUpdater;

// The page of one remote-control session in a tab of a remote-desktop window. It creates and
// starts the session, shows "Connecting..." until the first frame, composes the remote picture,
// the remote cursor, the quality monitor, the place where the session toolbar mounts and the
// overlay the session's dialogs appear in; it tells the input side when the pointer enters or
// leaves the picture and when the window gains or loses focus. When it goes away it closes the
// session, or leaves the core's session running when its tab moved to another window.
class RemotePage : public SessionPage
{
    Q_OBJECT
public:
    struct Args : SessionPage::Args
    {
        std::optional<QString> switchUuid;
    };

    // What the page tells the session's input side, and asks of it. Each is optional. The page
    // installs its session's input model here when it is built; another set replaces that.
    struct InputHooks
    {
        std::function<void(bool)> enterOrLeave;
        std::function<bool()> relativeMouseMode;
        std::function<void()> onWindowFocus;
        std::function<void()> onWindowBlur;
        std::function<void()> updatePointerLockCenter;
        std::function<void(QPointF)> tryMoveEdgeOnExit;
        std::function<void(QSizeF)> updateImageWidgetSize;
    };

    RemotePage(WindowContext &context, Args args, QWidget *parent = nullptr);
    // Closes the session (or leaves it to the window the tab moved to) in the background.
    ~RemotePage() override;

    // Peer ID -> whether a page of this window closes the core's session when it goes away;
    // absent means true. The tab page writes false for a session that moves to another window.
    static QMap<QString, bool> &closeSessionOnDispose(WindowContext &context);

    void setInputHooks(InputHooks hooks);
    // Cancels a pending pointer-lock-centre update (relative mouse mode ended).
    void cancelPointerLockCenterDebounceTimer();

    // The pointer entered or left the picture (called by its input region).
    void enterView() override;
    void leaveView(QPointF position) override;

    // Window events.
    void onWindowFocus() override;
    void onWindowBlur() override;
    void onWindowMinimize() override;
    void onWindowMaximize() override;
    void onWindowRestore() override;
    void onWindowResize();
    void onWindowMove();

    // Takes the keyboard focus for the picture and hands every key to the input model.
    RawKeyFocusScope *keyScope() const { return m_keyScope; }
    // The region over the picture whose pointer events go to the input model.
    RawPointerMouseRegion *inputLayer() const { return m_inputLayer; }
    CursorPaint *cursorPaint() const { return m_cursorPaint; }
    // The monitor's pointer input goes to the session as over the picture.
    RawPointerMouseRegion *qualityMonitorRegion() const { return m_qualityMonitorRegion; }

protected:
    LogCategory log() const override;
    void onFirstImage() override;
    void afterFirstPaintSteps() override;
    void layersChanged() override;
    void sessionChanged() override;
    // Relative mouse mode hides the toolbar while it is on.
    bool toolbarHidden() const override { return relativeMouseMode(); }

private:
    void buildBody();
    void installInputModel();
    void onFocusChange(bool hasFocus);
    void updatePointerLockCenter();
    void updateCursorLayer();
    bool relativeMouseMode() const;

    InputHooks m_hooks;

    std::shared_ptr<reactive::Rx<bool>> m_showRemoteCursor;
    std::shared_ptr<reactive::Rx<bool>> m_zoomCursor;
    std::shared_ptr<reactive::Rx<bool>> m_keyboardEnabled;
    std::shared_ptr<reactive::Rx<bool>> m_remoteCursorMoved;
    // The picture held the key focus when the window lost the focus; it gets it back on return.
    bool m_keyFocusBeforeBlur = false;

    RawKeyFocusScope *m_keyScope = nullptr;
    RawPointerMouseRegion *m_inputLayer = nullptr;
    CursorPaint *m_cursorPaint = nullptr;
    RawPointerMouseRegion *m_qualityMonitorRegion = nullptr;
    ViewStyleUpdater *m_viewStyleUpdater = nullptr;

    QTimer m_pointerLockCenterTimer;
};

} // namespace lv
