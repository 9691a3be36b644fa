#pragma once

#include "desktop/session/session_page.h"

#include <QMap>

#include <optional>

namespace lv {

class CameraRawPointerMouseRegion;

// The page of one camera session in a tab of a camera window: the peer's camera pictures arrive
// as the session's displays and are drawn like a remote desktop, with the session toolbar and
// the quality monitor on top. Nothing reaches the peer from here: there is no key scope, the
// pointer regions only report the pointer, and the session's input model drops what a camera
// session would send. The view style is applied again after every layout of the picture area.
class ViewCameraPage : public SessionPage
{
    Q_OBJECT
public:
    struct Args : SessionPage::Args
    {
        std::optional<QString> connToken;
    };

    ViewCameraPage(WindowContext &context, Args args, QWidget *parent = nullptr);
    // Closes the session (or leaves it to the window the tab moved to) in the background.
    ~ViewCameraPage() override;

    // The camera pages' own map of the peers whose core session outlives their page (a tab
    // that moved to another window), per window; the remote-control pages keep theirs apart.
    static QMap<QString, bool> &closeSessionOnDispose(WindowContext &context);

    // Holds the picture's focus, which no key goes through to the peer.
    QWidget *focusNode() const { return m_keyHolder; }
    // The regions over the picture and over the monitor: they report the pointer, send nothing.
    CameraRawPointerMouseRegion *inputLayer() const { return m_inputLayer; }
    CameraRawPointerMouseRegion *qualityMonitorRegion() const { return m_qualityMonitorRegion; }

    // Only the pointer-over-image flag and the toolbar hear of these.
    void enterView() override;
    void leaveView(QPointF position) override;

protected:
    LogCategory log() const override;
    void layersChanged() override;

private:
    void buildBody();

    CameraRawPointerMouseRegion *m_inputLayer = nullptr;
    CameraRawPointerMouseRegion *m_qualityMonitorRegion = nullptr;
    bool m_viewStylePending = false;
};

} // namespace lv
