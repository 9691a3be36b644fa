#pragma once

// The remote cursor of a session: where the peer's pointer is (remote coordinates, -10000 while
// unknown), which shape the peer shows, every shape received as a painting image and as a record
// for native cursors, the origin of the shown displays, the grace period after the peer moved its
// own mouse, touch moves and pans, and the regions where touch input is blocked.

#include "models/display/cursor_data.h"
#include "models/display/remote_window_coords.h"
#include "models/session/session_event_targets.h"
#include "models/session/session_records.h"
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

    // ---- State ----
    // The current shape's picture; none until a shape of the current id arrives.
    const std::optional<QImage> &image() const { return m_image; }
    void setImage(const std::optional<QImage> &image);
    const QHash<QString, CachedImage> &imagesById() const { return m_imagesById; }
    // The current shape's record; none until a shape of the current id arrives.
    const std::optional<CursorData> &cache() const { return m_cache; }
    // The same record for the native cursor builder, which keeps the bytes of the size last
    // drawn in it; null without one.
    CursorData *mutableCache() { return m_cache ? &*m_cache : nullptr; }
    const QHash<QString, CursorData> &cursorDataById() const { return m_cursorDataById; }
    // The keys of the native cursors registered for this session's shapes.
    const QSet<QString> &registeredKeys() const { return m_registeredKeys; }
    void addKey(const QString &key) { m_registeredKeys.insert(key); }
    double x() const { return m_x; }
    void setX(double x);
    double y() const { return m_y; }
    void setY(double y);
    // The id of the shape the peer shows ("-1" while none is known).
    const QString &id() const { return m_id; }
    void setId(const QString &id);
    double hotx() const { return m_hotx; }
    void setHotx(double hotx);
    double hoty() const { return m_hoty; }
    void setHoty(double hoty);
    double originX() const { return m_originX; }
    void setOriginX(double originX);
    double originY() const { return m_originY; }
    void setOriginY(double originY);
    // When the first position of the connection arrived.
    const std::optional<QDateTime> &firstPositionAt() const { return m_firstPositionAt; }
    // This window's frame, while a touch pan may cross into the other windows.
    const std::optional<QRectF> &windowFrame() const { return m_windowFrame; }
    void setWindowFrame(const std::optional<QRectF> &windowFrame);
    // The other session windows of the same peer, while a touch pan may cross into them.
    const QList<RemoteWindowCoords> &otherWindowCoords() const { return m_otherWindowCoords; }
    void setOtherWindowCoords(const QList<RemoteWindowCoords> &otherWindowCoords);
    // False from the peer's own move until a local step larger than a nudge takes it back.
    bool localHasMouse() const { return m_localHasMouse; }
    void setLocalHasMouse(bool localHasMouse);
    QDateTime peerMovedAt() const { return m_peerMovedAt; }
    void setPeerMovedAt(const QDateTime &peerMovedAt);
    const QString &peerId() const { return m_peerId; }
    void setPeerId(const QString &peerId);
    const std::optional<QRectF> &toolsRect() const { return m_toolsRect; }
    bool toolsShown() const { return m_toolsShown; }
    // Whether the last touch move fell into a blocked region.
    bool gestureBlocked() const { return m_gestureBlocked; }
    const QList<QRectF> &blockedRects() const { return m_blockedRects; }
    void setBlockedRects(const QList<QRectF> &blockedRects);
    bool blockAll() const { return m_blockAll; }
    void setBlockAll(bool blockAll);

    // Snaps a target into the displays rectangle the way the input model clamps mouse points;
    // the input model sets it, until then the point is clamped into the rectangle.
    using PointInRemoteRect = std::function<std::optional<QPointF>(const QRectF &, QPointF)>;
    void setPointInRemoteRect(PointInRemoteRect snap) { m_pointInRemoteRect = std::move(snap); }

    QPointF offset() const { return {m_x, m_y}; }
    double scale() const;
    double devicePixelRatio() const;
    QRectF getVisibleRect() const;
    std::optional<QPointF> getRemotePosInRect(QPointF local) const;
    bool isInRemoteRect(QPointF local) const { return getRemotePosInRect(local).has_value(); }
    // Touch move to a local point: false when blocked or outside the remote picture.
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

    void disposeImages();
    void clear();

signals:
    void changed();
    // The input model sends the remote mouse to (x, y), remote coordinates.
    void moveMouseRequested(double x, double y);

private:
    QPointer<FFI> m_parent;
    std::optional<QImage> m_image;
    QHash<QString, CachedImage> m_imagesById;
    std::optional<CursorData> m_cache;
    QHash<QString, CursorData> m_cursorDataById;
    QSet<QString> m_registeredKeys;
    double m_x = -10000;
    double m_y = -10000;
    QString m_id = QStringLiteral("-1");
    double m_hotx = 0;
    double m_hoty = 0;
    double m_originX = 0;
    double m_originY = 0;
    std::optional<QDateTime> m_firstPositionAt;
    std::optional<QRectF> m_windowFrame;
    QList<RemoteWindowCoords> m_otherWindowCoords;
    bool m_localHasMouse = true;
    QDateTime m_peerMovedAt;
    QString m_peerId;
    std::optional<QRectF> m_toolsRect;
    bool m_toolsShown = false;
    bool m_gestureBlocked = false;
    QList<QRectF> m_blockedRects;
    bool m_blockAll = false;
    PointInRemoteRect m_pointInRemoteRect;
};

} // namespace lv
