/*
 * Draws line icons with QPainter from coordinates in a fixed 24 x 24 design box, so one set of
 * shapes serves every pixel size. dialogIcon renders the chosen shape twice, at the asked size and
 * at double, and puts both pixmaps into one QIcon.
 */
#include "ui/dialogs/dialog_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace lv {

namespace {

// Draws kind in a 24 x 24 box.
void draw(QPainter &p, DialogIconKind kind, const QColor &color)
{
    // The width is in design units and scales with the shape: at 20 pixels the line is about 1.7
    // pixels wide. The round cap also turns each drawPoint below into a visible dot.
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case DialogIconKind::lock:
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
        // Qt measures arcs in sixteenths of a degree, so 180 * 16 is the upper half of the
        // ellipse. Its box is centred on y = 9, where the arc ends at x = 8 and x = 16; the two
        // short lines carry it down to the body at 10.5.
        p.drawArc(QRectF(8, 4, 8, 10), 0, 180 * 16);
        p.drawLine(QPointF(8, 9), QPointF(8, 10.5));
        p.drawLine(QPointF(16, 9), QPointF(16, 10.5));
        p.drawPoint(QPointF(12, 15.5));
        break;
    case DialogIconKind::eye:
    case DialogIconKind::eyeOff: {
        QPainterPath eye;
        eye.moveTo(2, 12);
        // A quadratic curve reaches only halfway to its control point: from y = 12 with the
        // control at 2, the lid peaks at y = 7, and the lower one at 17. The pupil, from 9 to 15,
        // fits between them.
        eye.quadTo(12, 2, 22, 12);
        eye.quadTo(12, 22, 2, 12);
        p.drawPath(eye);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        if (kind == DialogIconKind::eyeOff)
            p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    }
    case DialogIconKind::account:
        p.drawEllipse(QPointF(12, 8), 4, 4);
        p.drawArc(QRectF(4, 14, 16, 12), 0, 180 * 16);
        break;
    case DialogIconKind::close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case DialogIconKind::done:
        p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7)}));
        break;
    case DialogIconKind::password:
        p.drawEllipse(QPointF(8, 12), 4, 4);
        p.drawLine(QPointF(12, 12), QPointF(21, 12));
        p.drawLine(QPointF(18, 12), QPointF(18, 16));
        p.drawLine(QPointF(21, 12), QPointF(21, 15));
        break;
    case DialogIconKind::info:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        p.drawPoint(QPointF(12, 7.5));
        break;
    case DialogIconKind::warning: {
        p.drawPolygon(QPolygonF({QPointF(12, 3), QPointF(22, 20), QPointF(2, 20)}));
        p.drawLine(QPointF(12, 9), QPointF(12, 14));
        p.drawPoint(QPointF(12, 17));
        break;
    }
    case DialogIconKind::systemUpdate:
        // A screen with an arrow down into it.
        p.drawRoundedRect(QRectF(3, 5, 18, 13), 2, 2);
        p.drawLine(QPointF(9, 21), QPointF(15, 21));
        p.drawLine(QPointF(12, 2), QPointF(12, 13));
        p.drawPolyline(QPolygonF({QPointF(8.5, 9.5), QPointF(12, 13), QPointF(15.5, 9.5)}));
        break;
    }
}

QPixmap render(DialogIconKind kind, const QColor &color, int pixels)
{
    QPixmap pixmap(pixels, pixels);
    // A new QPixmap has undefined contents, so it must be cleared before painting.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Dividing by 24.0 keeps the fraction; in whole numbers 20 / 24 would be 0 and nothing would
    // be seen.
    p.scale(pixels / 24.0, pixels / 24.0);
    draw(p, kind, color);
    return pixmap;
}

} // namespace

QIcon dialogIcon(DialogIconKind kind, const QColor &color, int size)
{
    QIcon icon;
    icon.addPixmap(render(kind, color, size));
    QPixmap twice = render(kind, color, size * 2);
    // With a ratio of 2 the 40-pixel image of a size 20 icon counts as 20 logical pixels, so it
    // appears sharper rather than larger.
    twice.setDevicePixelRatio(2.0);
    icon.addPixmap(twice);
    return icon;
}

} // namespace lv
