#include "desktop/widgets/tabbar_glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace lv {

void paintTabbarGlyph(QPainter &painter, const QRectF &box, TabbarGlyph glyph, const QColor &color,
                      double size)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r(box.center().x() - size / 2, box.center().y() - size / 2, size, size);
    QPen pen(color, std::max(1.0, size / 10.0));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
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
    case TabbarGlyph::settings: {
        painter.drawEllipse(in.center(), in.width() * 0.2, in.width() * 0.2);
        painter.drawEllipse(in.center(), in.width() * 0.45, in.width() * 0.45);
        break;
    }
    case TabbarGlyph::dropDown: {
        QPainterPath arrow;
        arrow.moveTo(in.left() + in.width() * 0.2, in.top() + in.height() * 0.35);
        arrow.lineTo(in.center().x(), in.top() + in.height() * 0.7);
        arrow.lineTo(in.right() - in.width() * 0.2, in.top() + in.height() * 0.35);
        painter.setBrush(color);
        painter.drawPath(arrow);
        break;
    }
    case TabbarGlyph::desktopSharp:
    case TabbarGlyph::desktopOutlined: {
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
    case TabbarGlyph::mouse: {
        const QRectF body(in.center().x() - in.width() * 0.3, in.top(), in.width() * 0.6,
                          in.height());
        painter.drawRoundedRect(body, body.width() / 2, body.width() / 2);
        painter.drawLine(QPointF(body.center().x(), body.top() + body.height() * 0.15),
                         QPointF(body.center().x(), body.top() + body.height() * 0.35));
        break;
    }
    }
    painter.restore();
}

QIcon tabbarIcon(TabbarGlyph glyph, int size)
{
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintTabbarGlyph(painter, QRectF(0, 0, size, size), glyph, Qt::black, size);
    painter.end();
    return QIcon(pixmap);
}

} // namespace lv
