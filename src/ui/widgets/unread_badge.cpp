#include "ui/widgets/unread_badge.h"

#include <QLabel>
#include <QPainter>

namespace lv {

UnreadBadge::UnreadBadge(std::shared_ptr<reactive::Rx<int>> count, int size, int fontSize,
                         QWidget *parent)
    : QWidget(parent)
    , m_count(std::move(count))
    , m_size(size)
    , m_fontSize(fontSize)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (m_count)
        m_count->subscribe(this, [this] { follow(); });
    follow();
}

QString UnreadBadge::text() const
{
    return QString::number(m_count ? m_count->value() : 0);
}

void UnreadBadge::follow()
{
    const int count = m_count ? m_count->value() : 0;
    setVisible(count >= 1);
    update();
}

void UnreadBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(kColour));
    p.drawEllipse(QRectF(0, 0, m_size, m_size));
    QFont font = p.font();
    font.setPixelSize(m_fontSize);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

QWidget *unreadMessageCountBuilder(std::shared_ptr<reactive::Rx<int>> count, int size, int fontSize,
                                   QWidget *parent)
{
    return new UnreadBadge(std::move(count), size, fontSize, parent);
}

namespace {

// A chat bubble drawn in the text colour, for when no icon is given.
QIcon chatIcon(const QColor &colour)
{
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(3, 3, 18, 14), 2, 2);
    QPolygonF tail;
    tail << QPointF(6, 16) << QPointF(6, 21) << QPointF(11, 16);
    p.drawPolygon(tail);
    return QIcon(pixmap);
}

} // namespace

QWidget *unreadTopRightBuilder(std::shared_ptr<reactive::Rx<int>> count, QIcon icon,
                               QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setFixedSize(30, 30);
    auto *image = new QLabel(box);
    if (icon.isNull())
        icon = chatIcon(box->palette().color(QPalette::WindowText));
    image->setPixmap(icon.pixmap(24, 24));
    image->setGeometry(3, 3, 24, 24);
    auto *badge = new UnreadBadge(std::move(count), 12, 8, box);
    badge->move(box->width() - badge->width(), 0);
    badge->raise();
    return box;
}

} // namespace lv
