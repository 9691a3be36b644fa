/*
 * Paints a message box's icon from vector paths, without image files. Each shape is laid out in
 * 24-unit coordinates that the painter scales to the widget, and its inner marks are subtracted
 * from the outline, so the background shows through them.
 */
#include "ui/dialogs/msg_box_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace lv {

MsgBoxIcon::MsgBoxIcon(MsgBoxIconKind kind, QColor color, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_color(color)
{
    setFixedSize(kSize, kSize);
}

void MsgBoxIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 24-unit grid, like the icon font the shapes come from.
    p.scale(width() / 24.0, height() / 24.0);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    // Leaves 2 units free on each side. At 50 pixels one unit is about 2.08 pixels, so the disc is
    // about 41.7 pixels across.
    const QRectF disc(2, 2, 20, 20);

    switch (m_kind) {
    case MsgBoxIconKind::none:
        // Leaves the widget blank; msgboxContent does not create an icon for this kind.
        return;
    case MsgBoxIconKind::cancel: {
        QPainterPath path;
        path.addEllipse(disc);
        QPainterPathStroker stroker;
        stroker.setWidth(2);
        QPainterPath lines;
        lines.moveTo(8.5, 8.5);
        lines.lineTo(15.5, 15.5);
        lines.moveTo(15.5, 8.5);
        lines.lineTo(8.5, 15.5);
        // The stroker turns the two lines into a filled area 2 units wide, since a bare line has
        // no area to subtract.
        p.drawPath(path.subtracted(stroker.createStroke(lines)));
        return;
    }
    case MsgBoxIconKind::checkCircle: {
        QPainterPath path;
        path.addEllipse(disc);
        QPainterPathStroker stroker;
        stroker.setWidth(2);
        QPainterPath tick;
        tick.moveTo(7, 12.5);
        tick.lineTo(10.5, 16);
        tick.lineTo(17, 9);
        p.drawPath(path.subtracted(stroker.createStroke(tick)));
        return;
    }
    case MsgBoxIconKind::info: {
        QPainterPath path;
        path.addEllipse(disc);
        QPainterPath mark;
        mark.addRect(11, 11, 2, 6);
        mark.addRect(11, 7, 2, 2);
        p.drawPath(path.subtracted(mark));
        return;
    }
    case MsgBoxIconKind::hourglassTop: {
        QPainterPath glass;
        glass.moveTo(6, 2);
        glass.lineTo(18, 2);
        glass.lineTo(18, 8);
        glass.lineTo(14, 12);
        glass.lineTo(18, 16);
        glass.lineTo(18, 22);
        glass.lineTo(6, 22);
        glass.lineTo(6, 16);
        glass.lineTo(10, 12);
        glass.lineTo(6, 8);
        glass.closeSubpath();
        // Empties the lower chamber up to its peak at 12.8, while the upper half stays solid.
        QPainterPath hollow;
        hollow.moveTo(8, 16.8);
        hollow.lineTo(12, 12.8);
        hollow.lineTo(16, 16.8);
        hollow.lineTo(16, 20);
        hollow.lineTo(8, 20);
        hollow.closeSubpath();
        p.drawPath(glass.subtracted(hollow));
        return;
    }
    case MsgBoxIconKind::adminPanelSettings: {
        QPainterPath shield;
        shield.moveTo(12, 1.5);
        shield.lineTo(20.5, 5);
        shield.lineTo(20.5, 11);
        shield.cubicTo(20.5, 16.5, 16.8, 21, 12, 22.5);
        shield.cubicTo(7.2, 21, 3.5, 16.5, 3.5, 11);
        shield.lineTo(3.5, 5);
        shield.closeSubpath();
        // The head ends at y = 11 and the shoulder curve peaks at (17 + 3*13 + 3*13 + 17) / 8 =
        // 14, leaving 3 units of shield between them.
        QPainterPath person;
        person.addEllipse(QRectF(10, 7, 4, 4));
        person.moveTo(7.5, 17);
        person.cubicTo(7.5, 13, 16.5, 13, 16.5, 17);
        person.closeSubpath();
        p.drawPath(shield.subtracted(person));
        return;
    }
    }
}

} // namespace lv
