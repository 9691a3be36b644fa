#pragma once

#include "reactive/rx.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QImage;
class QScrollBar;

namespace lv {

class FFI;
class PictureRegion;
class ScrollAxis;

// The remote screens of a session: the latest frame image (with all displays shown, each
// display's latest frame at its place), or the render texture of each shown display, placed and
// scaled by the session's canvas; with scrollbars when the style asks for them and the picture is
// larger than the view. Frames are drawn scaled by the painter straight from the session's images,
// and only the area a new frame covers is repainted.
//
// The picture is covered by the input layer (inputLayer()), the transparent region where the
// session's pointer and touch handling sits; it also carries the pointer shape shown over the
// picture.
class ImagePaint : public QWidget
{
    Q_OBJECT
public:
    using Flag = std::shared_ptr<reactive::Rx<bool>>;

    enum class Mode { empty, scrollAuto, scrollbar };

    ImagePaint(FFI *ffi, Flag zoomCursor, Flag cursorOverImage, Flag keyboardEnabled,
               Flag remoteCursorMoved, QWidget *parent = nullptr);
    // A camera view's picture: the pointer keeps its shape over it (the view controls nothing),
    // and every display is drawn at its own size whatever the peer's platform.
    struct CameraView
    {};
    ImagePaint(FFI *ffi, Flag cursorOverImage, CameraView, QWidget *parent = nullptr);
    ~ImagePaint() override;

    // Whether relative mouse mode is on; the pointer is hidden over the picture while it is. The
    // shape is re-chosen whenever the session input model's mode changes.
    void setRelativeMouseModeSource(std::function<bool()> source);

    PictureRegion *inputLayer() const { return m_inputLayer; }
    QScrollBar *horizontalScrollBar() const { return m_hbar; }
    QScrollBar *verticalScrollBar() const { return m_vbar; }

    Mode mode() const { return m_mode; }
    // Whether the texture picture (one layer per shown display) is drawn instead of the frames:
    // while the session renders to textures.
    bool usesTexturePicture() const { return m_texturePicture; }
    // Where the frame images are drawn, in this widget's coordinates; empty when nothing is.
    // With all displays shown, the area their frames cover together.
    QRectF frameRect() const;
    // Where each shown display is drawn (its texture, or with all displays shown its frame), by
    // display index.
    QList<QPair<int, QRectF>> textureRects() const;
    // The pointer shape over the picture, recomputed at every change; none: no shape of its own.
    // The peer's shape and the built-in ones are the window's registered custom cursors.
    std::optional<QCursor> pointerShape() const { return m_shape; }
    double cursorScale() const;

signals:
    // The scroll positions changed; the canvas's scroll fractions follow them.
    void scrolled();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    struct Layer
    {
        int textureIndex;
        QRectF rect;
    };

    void relayout();
    void onImageChanged();
    void onTextureFrame(int display);
    // Makes sure every shown display has a texture control, and repaints when its id changes.
    void ensureControls();
    void updateScrollPercent();
    void updatePointerShape();
    // The scale the frame is drawn at in scroll-auto mode (halved for scaled Linux displays).
    double scrollAutoFrameScale() const;
    QList<Layer> layers() const;
    bool showsAllDisplays() const;
    QRectF pictureBox() const { return m_box; }

    QPointer<FFI> m_ffi;
    Flag m_zoomCursor;
    Flag m_cursorOverImage;
    Flag m_keyboardEnabled;
    Flag m_remoteCursorMoved;
    QList<QPointer<QObject>> m_watchedControls; // the texture ids of the controls watched
    std::function<bool()> m_relativeMouseMode;
    QScrollBar *m_hbar;
    QScrollBar *m_vbar;
    // The bars as the canvas reads and moves them.
    ScrollAxis *m_hAxis;
    ScrollAxis *m_vAxis;
    PictureRegion *m_inputLayer;
    Mode m_mode = Mode::empty;
    bool m_texturePicture = false;
    bool m_relayingOut = false;
    bool m_camera = false;
    QRectF m_box; // the picture's box: the view in scroll-auto mode, the picture's size otherwise
    QRectF m_lastFrameRect;
    std::optional<QCursor> m_shape;
    QString m_shapeKey;
};

} // namespace lv
