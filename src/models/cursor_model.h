#pragma once

// The remote cursor of a session: where the peer's pointer is (remote coordinates, -10000 while
// unknown), which shape the peer shows, every shape received as a painting image and as a record
// for native cursors, the origin of the shown displays, the grace period after the peer moved its
// own mouse, touch moves and pans, and the regions where touch input is blocked.

#include "models/cursor_data.h"
#include "models/remote_window_coords.h"
#include "models/session_event_targets.h"
#include "models/session_records.h"
#include "reactive/coro_task.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSet>

#include <functional>
#include <optional>

namespace lv {

class FFI;

class CursorModel : public QObject, public CursorEventTarget
{
    Q_OBJECT
public:
    struct CachedImage
    {
        QImage image;
        double hotx = 0;
        double hoty = 0;
    };

    // Shapes larger than this on either side are refused before anything is allocated.
    static constexpr int kMaxCursorSide = 512;

    explicit CursorModel(FFI *parent);

    std::optional<QImage> image;
    QHash<QString, CachedImage> imagesById;
    std::optional<CursorData> cache;
    QHash<QString, CursorData> cursorDataById;
    QSet<QString> registeredKeys;
    double x = -10000;
    double y = -10000;
    QString id = QStringLiteral("-1");
    double hotx = 0;
    double hoty = 0;
    double originX = 0;
    double originY = 0;
    std::optional<QDateTime> firstPositionAt;
    std::optional<QRectF> windowFrame;
    // The other session windows of the same peer, while a touch pan may cross into them.
    QList<RemoteWindowCoords> otherWindowCoords;
    bool localHasMouse = true;
    QDateTime peerMovedAt = QDateTime::currentDateTimeUtc().addSecs(-3000);
    QString peerId;
    std::optional<QRectF> toolsRect;
    bool gestureBlocked = false;
    bool toolsShown = false;
    QList<QRectF> blockedRects;
    bool blockAll = false;

    // Snaps a target into the displays rectangle the way the input model clamps mouse points;
    // the input model sets it, until then the point is clamped into the rectangle.
    std::function<std::optional<QPointF>(const QRectF &rect, QPointF target)> pointInRemoteRect;

    QPointF offset() const { return {x, y}; }
    double scale() const;
    double devicePixelRatio() const;
    QRectF getVisibleRect() const;
    std::optional<QPointF> getRemotePosInRect(QPointF local) const;
    bool isInRemoteRect(QPointF local) const { return getRemotePosInRect(local).has_value(); }
    // Touch move: false when blocked or outside the remote picture.
    bool move(double lx, double ly);
    void moveLocal();
    QCoro::Task<void> updatePan(QPointF delta, QPointF localPosition, bool touchMode);
    bool shouldBlock(double lx, double ly) const;
    void clearRemoteWindowCoords();
    // After a zero delay, asks the main window for the other session windows' records and reads
    // this window's frame; both stay empty when either cannot be read.
    QCoro::Task<void> trySetRemoteWindowCoords();

    // Moves the origin of the shown displays; with updateCursorPos the cursor goes one pixel
    // inside it and the remote mouse to it. The canvas is recentred.
    void updateDisplayOrigin(double x, double y, bool updateCursorPos = true);

    // "cursor_position": throws SessionEventError at the first malformed number.
    void updateCursorPosition(const QJsonObject &evt, const QString &peerId) override;
    bool isConnIn2Secs();
    bool isPeerControlProtected() const;
    // "cursor_data": a shape whose pixels do not add up is skipped; a malformed number throws
    // SessionEventError.
    void updateCursorData(const QJsonObject &evt) override;
    // Makes the shape of `id` current when it is cached.
    void updateCursorId() override;
    void addKey(const QString &key) { registeredKeys.insert(key); }

    void disposeImages();
    void clear();

signals:
    void changed();
    // The input model sends the remote mouse to (x, y), remote coordinates.
    void moveMouseRequested(double x, double y);

private:
    QPointer<FFI> m_parent;
};

} // namespace lv
