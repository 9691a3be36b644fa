#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QNetworkReply;

namespace lv {

// What an avatar text names: an embedded picture, a web address, or nothing usable.
struct AvatarSource
{
    QImage image;
    QString url;
    bool isEmpty() const { return image.isNull() && url.isEmpty(); }
};

// Reads a trimmed avatar text: "data:image/..." with base64 data after the first ",", or an
// http(s) address. Anything else, a missing comma or data that does not decode: nothing.
AvatarSource parseAvatar(const QString &avatar);

// A size x size picture that covers its box, clipped to rounded corners (a circle by default);
// a web picture that fails to load shows the fallback, or an empty 0 x 0 box without one.
class AvatarWidget : public QWidget
{
    Q_OBJECT
public:
    AvatarWidget(AvatarSource source, int size, std::optional<double> borderRadius,
                 QWidget *fallback, QWidget *parent = nullptr);

    bool hasImage() const { return !m_image.isNull(); }
    bool showsFallback() const { return m_showingFallback; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void failed();

    QImage m_image;
    int m_size;
    double m_radius;
    QPointer<QWidget> m_fallback;
    bool m_showingFallback = false;
};

// The avatar for a text: the fallback (which may be nullptr) when it names no picture.
QWidget *buildAvatarWidget(const QString &avatar, int size,
                           std::optional<double> borderRadius = std::nullopt,
                           QWidget *fallback = nullptr, QWidget *parent = nullptr);

} // namespace lv
