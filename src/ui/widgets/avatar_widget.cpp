/*
 * Turns an avatar text into a widget. parseAvatar sorts the text into an embedded picture, an
 * address or neither; buildAvatarWidget makes an AvatarWidget for the first two and otherwise
 * hands back the fallback. An embedded picture paints at once. An address starts one download and
 * the box stays blank until the reply either fills m_image and repaints, or ends in failed, which
 * brings in the fallback or shrinks the box to nothing.
 */
#include "ui/widgets/avatar_widget.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace lv {

AvatarSource parseAvatar(const QString &avatar)
{
    AvatarSource source;
    const QString text = avatar.trimmed();
    if (text.startsWith(QLatin1String("data:image/"))) {
        const qsizetype comma = text.indexOf(QLatin1Char(','));
        // The prefix alone is 11 characters long, so a comma that is found lies at 11 or later and
        // this catches the -1 of a missing one.
        if (comma <= 0)
            return source;
        // One character outside the base64 alphabet rejects the whole text instead of being
        // skipped, which could give a damaged picture.
        const auto decoded = QByteArray::fromBase64Encoding(
            text.mid(comma + 1).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // Bytes that decode but are no readable picture leave image null, so the source still
        // counts as empty and the fallback is used.
        if (decoded)
            source.image.loadFromData(*decoded);
        return source;
    }
    if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://")))
        source.url = text;
    return source;
}

// Without a radius the corners take half the size: 50 gives 25, a circle. The fallback becomes a
// hidden child from the start, so it is deleted with the avatar even if it is never shown.
AvatarWidget::AvatarWidget(AvatarSource source, int size, std::optional<double> borderRadius,
                           QWidget *fallback, QWidget *parent)
    : QWidget(parent)
    , m_image(std::move(source.image))
    , m_size(size)
    , m_radius(borderRadius.value_or(size / 2.0))
    , m_fallback(fallback)
{
    setFixedSize(size, size);
    if (m_fallback) {
        m_fallback->setParent(this);
        m_fallback->hide();
    }
    if (!source.url.isEmpty()) {
        auto *network = new QNetworkAccessManager(this);
        QNetworkReply *reply = network->get(QNetworkRequest(QUrl(source.url)));
        // With this as the context the connection ends when the avatar is deleted, so a late reply
        // cannot run the lambda on a dead widget.
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            // The reply is still emitting its signal here, so it may not be deleted directly.
            reply->deleteLater();
            QImage image;
            // A reply without a network error may still carry something other than a picture; that
            // counts as a failure too.
            if (reply->error() != QNetworkReply::NoError || !image.loadFromData(reply->readAll()))
                return failed();
            m_image = image;
            update();
        });
    }
}

void AvatarWidget::failed()
{
    if (m_fallback) {
        m_showingFallback = true;
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_fallback);
        m_fallback->show();
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        // From here the box has the fallback's preferred size as it is at this moment, not the
        // avatar's.
        setFixedSize(m_fallback->sizeHint());
    } else {
        setFixedSize(0, 0);
    }
}

void AvatarWidget::paintEvent(QPaintEvent *)
{
    if (m_image.isNull() || m_showingFallback)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, m_size, m_size), m_radius, m_radius);
    p.setClipPath(clip);
    // Cover: scale to fill the square and crop the overflow, keeping the aspect.
    const QImage scaled =
        m_image.scaled(m_size, m_size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // The source rectangle is centred: a 200 x 100 picture in a box of 50 is scaled to 100 x 50,
    // and x starts at (100 - 50) / 2 = 25, which crops 25 on either side.
    p.drawImage(
        QPoint(0, 0), scaled,
        QRect((scaled.width() - m_size) / 2, (scaled.height() - m_size) / 2, m_size, m_size));
}

QWidget *buildAvatarWidget(const QString &avatar, int size, std::optional<double> borderRadius,
                           QWidget *fallback, QWidget *parent)
{
    AvatarSource source = parseAvatar(avatar);
    if (source.isEmpty()) {
        // With a parent the fallback becomes its child; without one it goes back with its
        // ownership unchanged.
        if (fallback && parent)
            fallback->setParent(parent);
        return fallback;
    }
    return new AvatarWidget(std::move(source), size, borderRadius, fallback, parent);
}

} // namespace lv
