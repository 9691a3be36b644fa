#pragma once

// The remote cursor of a session: its position, shape caches and the origin of the shown
// displays. Shapes and their decoding are added on top of these fields.

#include "models/session_records.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <optional>

namespace lv {

class FFI;

class CursorModel : public QObject
{
    Q_OBJECT
public:
    struct CachedImage
    {
        QImage image;
        double hotx = 0;
        double hoty = 0;
    };

    explicit CursorModel(FFI *parent);

    std::optional<QImage> image;
    QHash<QString, CachedImage> cachedImages;
    std::optional<QJsonObject> cache;
    QHash<QString, QJsonObject> cachedCursors;
    QSet<QString> cachedKeys;
    double x = -10000;
    double y = -10000;
    QString id = QStringLiteral("-1");
    double hotx = 0;
    double hoty = 0;
    double displayOriginX = 0;
    double displayOriginY = 0;
    std::optional<QDateTime> firstUpdateMouseTime;
    std::optional<QRectF> remoteWindowRect;
    bool gotMouseControl = true;
    QDateTime lastPeerMouse = QDateTime::currentDateTimeUtc().addSecs(-3000);
    QString peerId;
    std::optional<QRectF> extraBlockedRect;
    bool gestureBlocked = false;
    QList<QRectF> blockedRects;
    bool blockAll = false;

    // Moves the origin of the shown displays; with updateCursorPos the cursor goes one pixel
    // inside it. The canvas is recentred.
    void updateDisplayOrigin(double originX, double originY, bool updateCursorPos = true);
    void disposeImages();
    void clear();

signals:
    void changed();

private:
    QPointer<FFI> m_parent;
};

} // namespace lv
