/*
 * Draws the tab bar's symbols as vector shapes and wraps them as cached icons. paintTabbarGlyph
 * works on whatever painter it is given, so a widget can draw a glyph straight onto itself, while
 * tabbarIcon runs the same code on a transparent pixmap. Shapes are laid out as fractions of one
 * inner square, which lets them scale with the size. Paired glyphs share their geometry and differ
 * mainly in being filled or outlined.
 */
#include "desktop/widgets/tabbar_glyphs.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace lv {

void paintTabbarGlyph(QPainter &painter, const QRectF &box, TabbarGlyph glyph, const QColor &color,
                      double size)
{
    // The pen, brush and render hint set here must not leak into the caller's later drawing.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A square of the asked size, centred in the box: size 12 in a 27 by 27 box runs from 7.5 to
    // 19.5.
    const QRectF r(box.center().x() - size / 2, box.center().y() - size / 2, size, size);
    // The line grows with the glyph but never gets thinner than 1: size 12 gives 1.2, size 8 gives
    // 1.
    QPen pen(color, std::max(1.0, size / 10.0));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The inset leaves room for the strokes, which spread half a pen width beyond their path. At
    // size 12 it is 1.44 against 0.6, and the inner square is 9.12 wide.
    const double m = size * 0.12;
    const QRectF in = r.adjusted(m, m, -m, -m);
    switch (glyph) {
    case TabbarGlyph::minimize:
        painter.drawLine(QPointF(in.left(), in.center().y()), QPointF(in.right(), in.center().y()));
        break;
    case TabbarGlyph::maximize:
        painter.drawRect(in);
        break;
    case TabbarGlyph::restore: {
        // The front window takes the lower left three quarters of the square. The path after it
        // traces just the part of the back window that shows behind it, so no line crosses the
        // front one.
        const double d = in.width() * 0.25;
        painter.drawRect(in.adjusted(0, d, -d, 0));
        QPainterPath back;
        back.moveTo(in.left() + d, in.top() + d);
        back.lineTo(in.left() + d, in.top());
        back.lineTo(in.right(), in.top());
        back.lineTo(in.right(), in.bottom() - d);
        back.lineTo(in.right() - d, in.bottom() - d);
        painter.drawPath(back);
        break;
    }
    case TabbarGlyph::close:
        painter.drawLine(in.topLeft(), in.bottomRight());
        painter.drawLine(in.topRight(), in.bottomLeft());
        break;
    case TabbarGlyph::add:
        painter.drawLine(QPointF(in.left(), in.center().y()), QPointF(in.right(), in.center().y()));
        painter.drawLine(QPointF(in.center().x(), in.top()), QPointF(in.center().x(), in.bottom()));
        break;
    case TabbarGlyph::settings:
    case TabbarGlyph::settingsOutlined: {
        // A cog: a ring with eight teeth, filled unless outlined, and its hub left open.
        QPainterPath cog;
        cog.setFillRule(Qt::OddEvenFill);
        const double outer = in.width() * 0.5;
        const double ring = in.width() * 0.36;
        for (int tooth = 0; tooth < 8; ++tooth) {
            // The tooth is defined around the origin, then rotated, then moved to the centre. This
            // order makes it turn about the cog's middle.
            QTransform turn;
            turn.translate(in.center().x(), in.center().y());
            turn.rotate(tooth * 45.0);
            // The extra 1 lets each tooth reach inside the ring, so the union below joins them
            // without a gap. At size 12 a tooth runs from 4.56 to about 2.28 from the centre, and
            // the ring's radius is about 3.28.
            cog.addPolygon(turn.map(QPolygonF(
                QRectF(-in.width() * 0.08, -outer, in.width() * 0.16, outer - ring + 1))));
        }
        QPainterPath body;
        body.addEllipse(in.center(), ring, ring);
        // Uniting drops the edges inside the shape, so the outlined cog shows a single contour.
        cog = cog.united(body);
        QPainterPath hub;
        hub.addEllipse(in.center(), in.width() * 0.14, in.width() * 0.14);
        // Cut out rather than painted over, so the background shows through the hub.
        cog = cog.subtracted(hub);
        if (glyph == TabbarGlyph::settings) {
            painter.setBrush(color);
            painter.drawPath(cog);
        } else {
            // The brush is still NoBrush from above, which leaves the contour alone.
            painter.drawPath(cog);
        }
        break;
    }
    case TabbarGlyph::homeSharp:
    case TabbarGlyph::homeOutlined: {
        // A house: the roof's triangle over the walls, with a door.
        QPainterPath house;
        const double eaves = in.top() + in.height() * 0.45;
        house.moveTo(in.center().x(), in.top());
        house.lineTo(in.right(), eaves);
        // The walls stand 14% in from each side, so the roof overhangs them.
        house.lineTo(in.right() - in.width() * 0.14, eaves);
        house.lineTo(in.right() - in.width() * 0.14, in.bottom());
        house.lineTo(in.left() + in.width() * 0.14, in.bottom());
        house.lineTo(in.left() + in.width() * 0.14, eaves);
        house.lineTo(in.left(), eaves);
        house.closeSubpath();
        QPainterPath door;
        door.addRect(QRectF(in.center().x() - in.width() * 0.1, in.bottom() - in.height() * 0.32,
                            in.width() * 0.2, in.height() * 0.32));
        // In the filled house the door is a hole; in the outlined one it is a second outline.
        if (glyph == TabbarGlyph::homeSharp) {
            painter.setBrush(color);
            painter.drawPath(house.subtracted(door));
        } else {
            painter.drawPath(house);
            painter.drawPath(door);
        }
        break;
    }
    case TabbarGlyph::dropDown: {
        QPainterPath arrow;
        // The path stays open: filling closes it by itself, while the pen strokes just the two
        // slanted sides.
        arrow.moveTo(in.left() + in.width() * 0.2, in.top() + in.height() * 0.35);
        arrow.lineTo(in.center().x(), in.top() + in.height() * 0.7);
        arrow.lineTo(in.right() - in.width() * 0.2, in.top() + in.height() * 0.35);
        painter.setBrush(color);
        painter.drawPath(arrow);
        break;
    }
    case TabbarGlyph::desktopSharp:
    case TabbarGlyph::desktopOutlined: {
        // The screen takes the upper 68%; the stand and its foot fill the rest.
        const QRectF screen(in.left(), in.top(), in.width(), in.height() * 0.68);
        if (glyph == TabbarGlyph::desktopSharp)
            painter.fillRect(screen, color);
        else
            painter.drawRect(screen);
        painter.drawLine(QPointF(in.center().x(), screen.bottom()),
                         QPointF(in.center().x(), in.bottom()));
        painter.drawLine(QPointF(in.left() + in.width() * 0.25, in.bottom()),
                         QPointF(in.right() - in.width() * 0.25, in.bottom()));
        break;
    }
    case TabbarGlyph::terminalSharp:
    case TabbarGlyph::terminalOutlined: {
        // A window with a prompt: "> _".
        const QRectF frame(in.left(), in.top() + in.height() * 0.1, in.width(), in.height() * 0.8);
        const bool sharp = glyph == TabbarGlyph::terminalSharp;
        if (sharp)
            painter.fillRect(frame, color);
        else
            painter.drawRect(frame);
        // An inner save, so that the composition mode set next ends with the prompt.
        painter.save();
        // The frame is already filled with the glyph's colour, so strokes in that colour would not
        // show. Clear mode makes them erase the fill instead.
        if (sharp)
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
        const qreal x = frame.left() + frame.width() * 0.2;
        const qreal y = frame.top() + frame.height() * 0.3;
        const qreal h = frame.height() * 0.4;
        painter.drawLine(QPointF(x, y), QPointF(x + h / 2, y + h / 2));
        painter.drawLine(QPointF(x + h / 2, y + h / 2), QPointF(x, y + h));
        // The underscore starts at 0.8 h, clear of the chevron, whose tip is at 0.5 h.
        painter.drawLine(QPointF(x + h * 0.8, y + h),
                         QPointF(frame.right() - frame.width() * 0.2, y + h));
        painter.restore();
        break;
    }
    case TabbarGlyph::fileCopySharp:
    case TabbarGlyph::fileCopyOutlined: {
        // Two sheets, the front one offset down and right.
        const double w = in.width() * 0.62;
        const double h = in.height() * 0.78;
        const QRectF back(in.left(), in.top(), w, h);
        // Aligned to the opposite corner, which shifts it by 38% of the width and 22% of the
        // height.
        const QRectF front(in.right() - w, in.bottom() - h, w, h);
        painter.drawRoundedRect(back, size * 0.06, size * 0.06);
        // The back sheet was drawn before this, so it stays an outline and the filled front one
        // covers part of it.
        if (glyph == TabbarGlyph::fileCopySharp) {
            painter.setBrush(color);
        } else {
            // The back sheet does not show through the front one.
            painter.save();
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            painter.fillRect(front, Qt::transparent);
            painter.restore();
        }
        painter.drawRoundedRect(front, size * 0.06, size * 0.06);
        break;
    }
    case TabbarGlyph::mouse: {
        const QRectF body(in.center().x() - in.width() * 0.3, in.top(), in.width() * 0.6,
                          in.height());
        // A corner radius of half the width turns both ends into half circles.
        painter.drawRoundedRect(body, body.width() / 2, body.width() / 2);
        painter.drawLine(QPointF(body.center().x(), body.top() + body.height() * 0.15),
                         QPointF(body.center().x(), body.top() + body.height() * 0.35));
        break;
    }
    case TabbarGlyph::forwardSharp:
    case TabbarGlyph::forwardOutlined: {
        // A curved arrow pointing right, as a reply-forward sign.
        QPainterPath arrow;
        // The tip lies midway between the head's wings at 0 and 80%, and the shaft, from 22% to
        // 58%, is centred on the same 40%.
        const double midY = in.top() + in.height() * 0.4;
        const double head = in.width() * 0.45;
        arrow.moveTo(in.right(), midY);
        arrow.lineTo(in.right() - head, in.top());
        arrow.lineTo(in.right() - head, in.top() + in.height() * 0.22);
        // The two curves meet at the lower left corner, so the shaft tapers to a pointed tail.
        arrow.cubicTo(QPointF(in.left() + in.width() * 0.2, in.top() + in.height() * 0.22),
                      QPointF(in.left(), in.top() + in.height() * 0.55),
                      QPointF(in.left(), in.bottom()));
        arrow.cubicTo(QPointF(in.left() + in.width() * 0.2, in.top() + in.height() * 0.7),
                      QPointF(in.left() + in.width() * 0.35, in.top() + in.height() * 0.58),
                      QPointF(in.right() - head, in.top() + in.height() * 0.58));
        arrow.lineTo(in.right() - head, in.top() + in.height() * 0.8);
        arrow.closeSubpath();
        if (glyph == TabbarGlyph::forwardSharp)
            painter.setBrush(color);
        painter.drawPath(arrow);
        break;
    }
    }
    painter.restore();
}

QIcon tabbarIcon(TabbarGlyph glyph, int size)
{
    // One icon per glyph and size for every tab: the pictures an icon scales for the strip stay
    // in the pixmap cache under that icon, and an icon per tab left more of them at every session.
    static QHash<QPair<int, int>, QIcon> icons;
    const QPair<int, int> key(int(glyph), size);
    if (const auto it = icons.constFind(key); it != icons.constEnd())
        return *it;
    // Twice the pixels with a ratio of 2: size 16 gives 32 by 32 pixels, yet the painter still
    // works in 16 by 16 units.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintTabbarGlyph(painter, QRectF(0, 0, size, size), glyph, Qt::black, size);
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    return *icons.insert(key, QIcon(pixmap));
}

} // namespace lv
