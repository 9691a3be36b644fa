/*
 * Derives answers from the session's plain records and turns the snapshot of a moving tab into
 * text and back. The PeerInfo queries read its display list, current index and platform additions
 * afresh at each call and cache nothing, so they follow whatever was last stored there. They bear
 * with stale indexes and missing or mistyped additions by answering a neutral value. Decoding a
 * snapshot is strict instead: one bad key rejects the whole text, so a half-filled snapshot is
 * never returned. The writer and the reader of that text must change together.
 */
#include "models/session/session_records.h"

#include "bridge/wire_abi.h"
#include "context/json_fields.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcSession, "lumivane.session")

namespace lv {

// The core's numbers are independent of the enumerators' order, hence a switch and not a cast. A
// value outside the enumeration counts as a default connection.
int connTypeNumber(ConnType type)
{
    switch (type) {
    case ConnType::defaultConn:
        return LV_CONN_DEFAULT;
    case ConnType::fileTransfer:
        return LV_CONN_FILE_TRANSFER;
    case ConnType::viewCamera:
        return LV_CONN_VIEW_CAMERA;
    case ConnType::portForward:
        return LV_CONN_PORT_FORWARD;
    case ConnType::rdp:
        return LV_CONN_RDP;
    case ConnType::terminal:
        return LV_CONN_TERMINAL;
    }
    return LV_CONN_DEFAULT;
}

QString toString(ConnType type)
{
    // Indexed by the enumerator's value, so the order must match the declaration of ConnType,
    // where terminal comes before rdp. A kind added there without a name here would read past the
    // array. The two tables below depend on their enums in the same way.
    static const char *const names[] = {"defaultConn", "fileTransfer", "viewCamera",
                                        "portForward", "terminal",     "rdp"};
    return QStringLiteral("ConnType.") + QLatin1String(names[int(type)]);
}

QString toString(ScrollStyle style)
{
    static const char *const names[] = {"scrollbar", "scrollauto", "scrolledge"};
    return QStringLiteral("ScrollStyle.") + QLatin1String(names[int(style)]);
}

QString toString(EdgeScrollState state)
{
    static const char *const names[] = {"inactive", "armed", "active"};
    return QStringLiteral("EdgeScrollState.") + QLatin1String(names[int(state)]);
}

bool isDisplaySide(double side)
{
    // Taking a double lets a value be checked before it is narrowed to an integer. NaN fails both
    // comparisons and is refused.
    return side >= 1 && side <= kMaxFrameSide;
}

bool isOriginalDisplaySide(double side)
{
    // The -1 that marks an unknown original size lies outside this range.
    return side >= 0 && side <= kMaxFrameSide;
}

bool isDisplayOffset(double offset)
{
    // Also false for NaN.
    return offset >= -kMaxDisplayOffset && offset <= kMaxDisplayOffset;
}

bool Display::isOriginalResolution() const
{
    const double s = scale > 1 ? scale : 1;
    // std::llround rounds half away from zero.
    return width == std::llround(double(originalWidth) * s) &&
           height == std::llround(double(originalHeight) * s);
}

QString Resolution::toString() const
{
    return QStringLiteral("Resolution(%1,%2)").arg(width).arg(height);
}

void PeerInfo::setDisplays(QList<Display> list)
{
    // Stored before the signal, so listeners already read the new list. The signal goes out even
    // for an equal list, and currentDisplay and displaysCount stay as they were.
    displays = std::move(list);
    emit displaysChanged();
}

bool PeerInfo::isHeadless() const
{
    const QVariant v = platformAdditions.value(QStringLiteral("headless"));
    // The type is tested first because toBool() would also convert numbers and strings; only a
    // real true counts, and a missing key gives false.
    return v.typeId() == QMetaType::Bool && v.toBool();
}

std::optional<Display> PeerInfo::tryGetDisplay() const
{
    if (displays.isEmpty())
        return std::nullopt;
    // Index 0, -1 (all displays) and an index left over from a longer list all fall through to the
    // first display.
    if (currentDisplay > 0 && currentDisplay < displays.size())
        return displays[currentDisplay];
    return displays.first();
}

bool PeerInfo::cursorEmbedded() const
{
    const auto d = tryGetDisplay();
    return d && d->cursorEmbedded;
}

QList<Display> PeerInfo::getCurDisplays() const
{
    if (currentDisplay == -1)
        return displays;
    // Unlike tryGetDisplay(), a stale index gives an empty list here and not the first display.
    if (currentDisplay < 0 || currentDisplay >= displays.size())
        return {};
    return {displays[currentDisplay]};
}

double PeerInfo::scaleOfDisplay(int display) const
{
    if (display < 0 || display >= displays.size())
        return 1.0;
    // Never below 1, so a caller may divide by the result.
    const double s = displays[display].scale;
    return s > 1 ? s : 1.0;
}

std::optional<Display> PeerInfo::tryGetDisplayIfNotAllDisplay(std::optional<int> display) const
{
    // Without an argument the current display is meant; its -1 for all displays then fails the
    // range check below.
    const int d = display.value_or(currentDisplay);
    if (displays.isEmpty() || d < 0 || d >= displays.size())
        return std::nullopt;
    return displays[d];
}

int PeerInfo::amyuniVirtualDisplayCount() const
{
    const QVariant v = platformAdditions.value(QStringLiteral("amyuni_virtual_displays"));
    bool ok = false;
    const int n = v.toInt(&ok);
    // A missing or non-numeric entry counts as no virtual displays.
    return ok ? n : 0;
}

bool PeerInfo::isAmyuniIdd() const
{
    return platformAdditions.value(QStringLiteral("idd_impl")).toString() ==
           QLatin1String("amyuni_idd");
}

QList<int> PeerInfo::lumiVaneVirtualDisplays() const
{
    QList<int> out;
    for (const QVariant &v :
         platformAdditions.value(QStringLiteral("lumivane_virtual_displays")).toList()) {
        bool ok = false;
        const int n = v.toInt(&ok);
        // Entries that are not numbers are skipped, the others keep their order; a missing key
        // yields an empty list.
        if (ok)
            out << n;
    }
    return out;
}

bool PeerInfo::isLumiVaneIdd() const
{
    return platformAdditions.value(QStringLiteral("idd_impl")).toString() ==
           QLatin1String("lumivane_idd");
}

bool PeerInfo::isInstalled() const
{
    // Only a Windows peer can count as not installed, and it does so unless it reports a real
    // true.
    if (platform != QLatin1String("Windows"))
        return true;
    const QVariant v = platformAdditions.value(QStringLiteral("is_installed"));
    return v.typeId() == QMetaType::Bool && v.toBool();
}

std::optional<QRectF> displaysBoundingRect(const QList<Display> &displays, bool withScale)
{
    if (displays.isEmpty())
        return std::nullopt;
    double left = 0, top = 0, right = 0, bottom = 0;
    bool first = true;
    for (const Display &d : displays) {
        double w = double(d.width);
        double h = double(d.height);
        if (withScale) {
            const double s = d.scale > 1 ? d.scale : 1.0;
            // Only the size is divided, not the position: 1366 wide at scale 1.25 gives 1092.8,
            // cut to 1092, while x and y are used as they stand.
            w = std::trunc(double(d.width) / s);
            h = std::trunc(double(d.height) / s);
        }
        // The first display seeds the edges. Starting from the zeros would pull the origin into
        // the rectangle, so a lone display at x 1920 would seem to begin at 0.
        if (first) {
            left = d.x, top = d.y, right = d.x + w, bottom = d.y + h;
            first = false;
        } else {
            left = std::min(left, d.x);
            top = std::min(top, d.y);
            right = std::max(right, d.x + w);
            bottom = std::max(bottom, d.y + h);
        }
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

namespace {
// Rounding to whole numbers, unlike a tolerance, keeps equality transitive and lets the hash agree
// with it: 1080.004 and 1080 both give 108000, 1080.006 gives 108001.
qint64 hundredths(double v)
{
    return std::llround(v * 100);
}
} // namespace

bool ViewStyle::operator==(const ViewStyle &other) const
{
    return style == other.style && hundredths(width) == hundredths(other.width) &&
           hundredths(height) == hundredths(other.height) && displayWidth == other.displayWidth &&
           displayHeight == other.displayHeight;
}

size_t qHash(const ViewStyle &s, size_t seed) noexcept
{
    // Must use the same fields and rounding as operator==, or equal styles could hash differently
    // and be missed in a lookup.
    return qHashMulti(seed, s.style, hundredths(s.width), hundredths(s.height), s.displayWidth,
                      s.displayHeight);
}

} // namespace lv

namespace lv {

namespace {

// Takes arrays and objects only; any other value would come out as {}. A string therefore has to
// be wrapped in an array by the caller.
QString compact(const QJsonValue &value)
{
    const QJsonDocument doc =
        value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

// Throws for the catch in fromString(), whose log line then names the key.
QJsonObject takeObject(const QJsonObject &root, const char *key)
{
    const std::optional<QJsonObject> object = objectField(root, key);
    if (!object)
        throw std::runtime_error(std::string("\"") + key + "\" is not an object");
    return *object;
}

bool takeBool(const QJsonObject &root, const char *key)
{
    const std::optional<bool> flag = boolField(root, key);
    if (!flag)
        throw std::runtime_error(std::string("\"") + key + "\" is not a boolean");
    return *flag;
}

} // namespace

// The values go in through one arg() call, which replaces all placeholders in a single pass;
// chained calls would also replace a "%1" inside already inserted JSON. The stream type is written
// as a one-element array and loses its brackets, which leaves a quoted and escaped string: ["abc"]
// becomes "abc". An absent secure or direct is written as false, so it comes back as false and not
// as absent.
QString CachedPeerData::toString() const
{
    QJsonArray cursors;
    for (const QJsonObject &map : cursorDataList)
        cursors.append(map);
    QJsonObject granted;
    // Reads the shared map as it is at this moment; the pointer must not be null.
    for (auto it = permissions->cbegin(); it != permissions->cend(); ++it)
        granted.insert(it.key(), it.value());
    // The key order is fixed, which QJsonObject would not keep.
    return QStringLiteral("{\"updatePrivacyMode\":%1,\"peerInfo\":%2,\"cursorDataList\":%3,"
                          "\"lastCursorId\":%4,\"permissions\":%5,\"secure\":%6,"
                          "\"direct\":%7,\"streamType\":%8}")
        .arg(compact(updatePrivacyMode), compact(peerInfo), compact(cursors),
             compact(lastCursorId.value_or(QJsonObject())), compact(granted),
             secure.value_or(false) ? QStringLiteral("true") : QStringLiteral("false"),
             direct.value_or(false) ? QStringLiteral("true") : QStringLiteral("false"),
             compact(QJsonArray{streamType}).mid(1).chopped(1));
}

std::optional<CachedPeerData> CachedPeerData::fromString(const QString &text)
{
    // Each failed check throws, so they all end in the one catch below and the partly filled data
    // is discarded.
    try {
        QString why;
        const std::optional<QJsonObject> decoded = objectFromText(text, &why);
        if (!decoded)
            throw std::runtime_error(why.toStdString());
        const QJsonObject &root = *decoded;
        CachedPeerData data;
        data.updatePrivacyMode = takeObject(root, "updatePrivacyMode");
        data.peerInfo = takeObject(root, "peerInfo");
        const QJsonValue cursors = root.value(QLatin1String("cursorDataList"));
        if (!cursors.isArray())
            throw std::runtime_error("\"cursorDataList\" is not a list");
        for (const QJsonValue &item : cursors.toArray()) {
            if (!item.isObject())
                throw std::runtime_error("a cursor data entry is not an object");
            data.cursorDataList.append(item.toObject());
        }
        const QJsonObject last = takeObject(root, "lastCursorId");
        // The writer puts {} for an absent cursor id, so an empty object is turned back into none.
        if (!last.isEmpty())
            data.lastCursorId = last;
        const QJsonObject granted = takeObject(root, "permissions");
        for (auto it = granted.begin(); it != granted.end(); ++it) {
            if (!it.value().isBool())
                throw std::runtime_error("a permission is not a boolean");
            // Fills the new map that data made for itself, so a decoded snapshot shares no
            // permissions with a session state.
            data.permissions->insert(it.key(), it.value().toBool());
        }
        data.secure = takeBool(root, "secure");
        data.direct = takeBool(root, "direct");
        const std::optional<QString> stream = textField(root, "streamType");
        if (!stream)
            throw std::runtime_error("\"streamType\" is not a string");
        data.streamType = *stream;
        return data;
    } catch (const std::exception &e) {
        qCWarning(lcSession).noquote()
            << "Failed to parse CachedPeerData: " + QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

} // namespace lv
