#include "desktop/session/view_camera_page.h"

#include "desktop/session/image_paint.h"
#include "models/display/canvas_model.h"
#include "models/display/texture_model.h"
#include "models/input/input_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "reactive/tasks.h"
#include "ui/gestures/camera_raw_pointer_mouse_region.h"

#include <QLoggingCategory>
#include <QTimer>
#include <QVBoxLayout>

namespace lv {

Q_LOGGING_CATEGORY(lcViewCameraPage, "lumivane.camera.page")

QMap<QString, bool> &ViewCameraPage::closeSessionOnDispose(WindowContext &context)
{
    return closeSessionMap(context, QStringLiteral("camera"));
}

ViewCameraPage::ViewCameraPage(WindowContext &context, Args args, QWidget *parent)
    : SessionPage(context, args, true, parent)
{
    setObjectName(QStringLiteral("ViewCameraPage"));
    watchFirstImage();
    buildBody();
    mountToolbar();
    // No switch UUID: a camera session is never a side switch.
    startSession(std::nullopt, args.connToken);
}

ViewCameraPage::~ViewCameraPage()
{
    const bool closeSession = beginDispose(closeSessionOnDispose(m_context), "VIEW CAMERA PAGE");
    // Its textures go first; a moved tab's stay with the session in the core.
    reactive::spawn(m_ffi->textureModel->onViewCameraPageDispose(closeSession), "release textures");
    if (closeSession)
        m_ffi->inputModel->enterOrLeave(false);
    releaseSession(closeSession, "camera page dispose");
}

SessionPage::LogCategory ViewCameraPage::log() const
{
    return &lcViewCameraPage;
}

void ViewCameraPage::buildBody()
{
    buildBodyWidget(QStringLiteral("ViewCameraPageBody"));
    m_imagePaint = new ImagePaint(m_ffi.get(), m_overImage, ImagePaint::CameraView{}, m_body);
    m_inputLayer = new CameraRawPointerMouseRegion(m_ffi->inputModel, nullptr);
    m_inputLayer->setObjectName(QStringLiteral("CameraInputLayer"));
    connectPointerRegion(m_inputLayer, true);
    placeInputLayer(m_inputLayer);

    buildQualityMonitor([this](QWidget *monitor) {
        m_qualityMonitorRegion =
            new CameraRawPointerMouseRegion(m_ffi->inputModel, monitor, m_body);
        connectPointerRegion(m_qualityMonitorRegion, false);
        return m_qualityMonitorRegion;
    });

    // A focus holder around the body, without a key scope: keys typed over the picture go
    // nowhere.
    auto *focusNode = new QWidget;
    focusNode->setObjectName(QStringLiteral("rawkeyFocusNode"));
    // A press takes the focus through onPointerDown, after repairing a stale blurred flag.
    focusNode->setFocusPolicy(Qt::TabFocus);
    auto *layout = new QVBoxLayout(focusNode);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_body);
    finishBody(focusNode);
}

void ViewCameraPage::layersChanged()
{
    // After every layout of the picture area, once the event loop turns; the passes of one turn
    // share the update.
    if (m_viewStylePending)
        return;
    m_viewStylePending = true;
    QTimer::singleShot(0, this, [this] {
        m_viewStylePending = false;
        reactive::spawn(m_ffi->canvasModel->updateViewStyle(), "view style after a layout pass");
    });
}

void ViewCameraPage::enterView()
{
    setPointerOverImage(true);
}

void ViewCameraPage::leaveView(QPointF position)
{
    // Nothing of a camera session reaches the peer; the input model decides that.
    if (m_ffi->ffiModel->keyboard())
        m_ffi->inputModel->tryMoveEdgeOnExit(position);
    setPointerOverImage(false);
}

} // namespace lv
