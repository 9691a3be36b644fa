#pragma once

#include "reactive/rx.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <memory>

namespace lv {

class FFI;

// The remote cursor drawn as an image over the picture, for when the peer's own user moves it.
// It grows with the picture when zoom-cursor is on or the style is "original", and otherwise
// keeps its natural size at the scaled place. Its origin is the page body's top-left corner; it
// takes no input. A move repaints only where the cursor was and where it is.
class CursorPaint : public QWidget
{
    Q_OBJECT
public:
    CursorPaint(FFI *ffi, std::shared_ptr<reactive::Rx<bool>> zoomCursor,
                QWidget *parent = nullptr);

    // Where the cursor image is drawn; empty when nothing is.
    QRectF cursorRect() const;

public slots:
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Placement
    {
        const QImage *image = nullptr;
        double x = 0;
        double y = 0;
        double scale = 1;
    };
    std::optional<Placement> placement() const;

    QPointer<FFI> m_ffi;
    std::shared_ptr<reactive::Rx<bool>> m_zoomCursor;
    QRectF m_lastRect;
    qint64 m_lastKey = 0;
};

} // namespace lv
