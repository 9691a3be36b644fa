#pragma once

// The records of a session: the kind of connection, the peer's description with its displays,
// resolutions and features, the view style, the quality figures and the running snapshot that a
// moved tab hands to its new window.

#include "models/display/frame_decoder.h"
#include "reactive/rx.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcSession)

namespace lv {

// The kind of a session object. `rdp` is never assigned: an RDP tunnel runs as a port forward.
enum class ConnType { defaultConn, fileTransfer, viewCamera, portForward, terminal, rdp };
// The core's number for a kind (peer_get_sessions_count).
int connTypeNumber(ConnType type);
// "ConnType.defaultConn" ...
QString toString(ConnType type);

enum class ScrollStyle { scrollbar, scrollauto, scrolledge };
enum class EdgeScrollState { inactive, armed, active };
QString toString(ScrollStyle style);
QString toString(EdgeScrollState state);

// Display sizes and places come from the peer and are bounded before any use: a side beyond
// kMaxFrameSide could never show a frame, and a place beyond kMaxDisplayOffset (64 of the largest
// displays side by side) would make the displays' rectangle too large for the integer geometry of
// the window and the pointer.
inline constexpr double kMaxDisplayOffset = 64.0 * kMaxFrameSide;
// A side in 1..kMaxFrameSide (a display's width or height, a resolution's).
bool isDisplaySide(double side);
// A side in 0..kMaxFrameSide: an original size, 0 on a virtual display.
bool isOriginalDisplaySide(double side);
// A finite place within kMaxDisplayOffset of the origin.
bool isDisplayOffset(double offset);

// One remote display.
struct Display
{
    double x = 0;
    double y = 0;
    qint64 width = 1080;
    qint64 height = 720;
    bool cursorEmbedded = false; // the frames already contain the cursor
    qint64 originalWidth = -1;   // -1 unknown, 0 for a virtual display
    qint64 originalHeight = -1;
    double scale = 1.0; // the peer's display scaling, above 1 on scaled displays

    // The original size and the scale are not compared.
    bool operator==(const Display &other) const
    {
        return x == other.x && y == other.y && width == other.width && height == other.height &&
               cursorEmbedded == other.cursorEmbedded;
    }
    bool isOriginalResolution() const;
};

struct Resolution
{
    qint64 width = 0;
    qint64 height = 0;
    bool operator==(const Resolution &) const = default;
    QString toString() const; // "Resolution(<width>,<height>)"
};

struct Features
{
    bool privacyMode = false;
};

// The peer's description. Never reset in place: the session state replaces it as a whole.
class PeerInfo : public QObject
{
    Q_OBJECT
public:
    PeerInfo() = default;

    QString version;
    QString username;
    QString hostname;
    QString platform;
    bool sasEnabled = false;
    bool isSupportMultiUiSession = false;
    int currentDisplay = 0; // -1 shows all displays
    int primaryDisplay = -1;
    QList<Display> displays; // replace through setDisplays() so listeners hear of it
    Features features;
    QList<Resolution> resolutions;
    QVariantMap platformAdditions;
    reactive::Rx<int> displaysCount{0};
    reactive::Rx<bool> isSet{false};

    void setDisplays(QList<Display> list);

    bool isHeadless() const;
    // The display to draw: the current one when it is a valid index above 0, else the first.
    std::optional<Display> tryGetDisplay() const;
    bool cursorEmbedded() const;
    // -1: all displays; out of range: none; else the one display.
    QList<Display> getCurDisplays() const;
    double scaleOfDisplay(int display) const;
    // None for no displays, -1 or an index out of range.
    std::optional<Display> tryGetDisplayIfNotAllDisplay(std::optional<int> display = {}) const;
    int amyuniVirtualDisplayCount() const;
    bool isAmyuniIdd() const;
    QList<int> lumiVaneVirtualDisplays() const;
    bool isLumiVaneIdd() const;
    bool isInstalled() const;

signals:
    void displaysChanged();
};

// The bounding rectangle of displays; with scaling, each display counts with its size divided by
// its scale. None for an empty list.
std::optional<QRectF> displaysBoundingRect(const QList<Display> &displays, bool withScale);

// A view style never changes once made; equality rounds the view size to hundredths.
struct ViewStyle
{
    QString style; // "adaptive", "original", "custom" or ""
    double width = 1080.0;
    double height = 720.0;
    qint64 displayWidth = 1080;
    qint64 displayHeight = 720;

    static ViewStyle defaultViewStyle() { return {}; }
    bool operator==(const ViewStyle &other) const;
};
size_t qHash(const ViewStyle &style, size_t seed = 0) noexcept;

// The figures of the quality overlay; each stays absent until reported.
struct QualityMonitorData
{
    std::optional<QString> speedText;
    std::optional<QString> fpsText;
    std::optional<QString> delayText;
    std::optional<QString> bitrateText;
    std::optional<QString> codecText;
    std::optional<QString> chromaText;
};

// The session's running snapshot for a tab that moves to another window. The permission map is
// the session state's own map, shared, so that it is always current without copying.
struct CachedPeerData
{
    // Only a decoded snapshot brings a value; nothing reads it.
    QJsonObject updatePrivacyMode;
    std::shared_ptr<QMap<QString, bool>> permissions = std::make_shared<QMap<QString, bool>>();
    QJsonObject peerInfo;
    std::optional<bool> secure;
    std::optional<bool> direct;
    QString streamType;
    std::optional<QJsonObject> lastCursorId;
    QList<QJsonObject> cursorDataList;

    // One JSON object with the keys "updatePrivacyMode", "peerInfo", "cursorDataList",
    // "lastCursorId", "permissions", "secure", "direct", "streamType", in that order.
    QString toString() const;
    // None (logged) when the text is not such an object or a key is missing or of another type.
    static std::optional<CachedPeerData> fromString(const QString &text);
};

} // namespace lv
