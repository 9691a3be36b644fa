// The displays of a session: switching, one display's record replaced, the resolutions offered,
// and the shown area with the sizes told to the core.

#include "context/json_fields.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/display/canvas_model.h"
#include "models/display/cursor_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "reactive/tasks.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace lv {

void FfiModel::switchToNewDisplay(int display, QUuid sessionId, const QString &peerId,
                                  bool updateCursorPos)
{
    // Set before the update starts, because updateCurDisplay works out the shown area from the
    // current display. The update is not waited for.
    m_pi->currentDisplay = display;
    reactive::spawn(updateCurDisplay(sessionId, updateCursorPos), "update current display");
    setCurrentDisplayState(peerId, display);
}

// Checks the whole event first, then decides whether this session takes it, replaces the display's
// record and only then refreshes what is shown. Throwing or returning early in the checks leaves
// the state untouched.
QCoro::Task<void> FfiModel::handleSwitchDisplay(QJsonObject evt, QUuid sessionId, QString peerId)
{
    QPointer<FfiModel> self(this);
    QPointer<FFI> parent = m_parent;
    if (!parent)
        co_return;
    // Keeps the record alive across the wait below even if clear() swaps m_pi meanwhile.
    const std::shared_ptr<PeerInfo> hold = m_pi;
    PeerInfo &pi = *hold;

    bool ok = false;
    const int d = evt.value(QLatin1String("display")).toString().toInt(&ok, 10);
    if (!ok)
        throw SessionEventError("\"display\" is not a decimal text");
    // Only the presence of a text is required here. A text that is no number, such as "abc" for x,
    // passes and gets its fallback further down.
    for (const char *key : {"x", "y", "width", "height"})
        if (!evt.value(QLatin1String(key)).isString())
            throw SessionEventError(QStringLiteral("\"%1\" is missing or not a text")
                                        .arg(QLatin1String(key))
                                        .toStdString());
    // A record for a display the peer never described cannot be placed: the event is dropped.
    if (d < 0 || d >= pi.displays.size()) {
        qCDebug(lcSession) << "switch_display for an unknown display" << d << "ignored";
        co_return;
    }

    if (pi.currentDisplay != -1) {
        auto &bind = parent->context().platformFFI().ffiBind();
        // A count the core cannot give counts as this session alone.
        const qint64 sessions = coreReadOr(lcSession(), qint64(1), "peer_get_sessions_count", [&] {
            return qint64(bind.peerGetSessionsCount(peerId, connTypeNumber(parent->connType)));
        });
        // With several sessions on this peer, an event for another display is dropped whole. With
        // display 0 current and two sessions, an event for display 1 does not even update that
        // display's record.
        if (sessions > 1 && d != pi.currentDisplay)
            co_return;
        // A peer with multi-UI support keeps its current display, so for it the event may describe
        // a display that is not shown.
        if (!pi.isSupportMultiUiSession)
            pi.currentDisplay = d;
    }

    // Sizes and places out of bounds are taken as not numeric.
    auto number = [&](const char *key, double fallback) {
        bool good = false;
        const double v = evt.value(QLatin1String(key)).toString().toDouble(&good);
        return good && isDisplayOffset(v) ? v : fallback;
    };
    // A null inBounds skips the range test, as for cursor_embedded, where just the value 1 counts
    // as true.
    auto integer = [&](const char *key, qint64 fallback, bool (*inBounds)(double)) {
        bool good = false;
        const qint64 v = evt.value(QLatin1String(key)).toString().toLongLong(&good, 10);
        return good && (!inBounds || inBounds(double(v))) ? v : fallback;
    };
    Display next;
    next.x = number("x", 0);
    next.y = number("y", 0);
    next.width = integer("width", 1080, isDisplaySide);
    next.height = integer("height", 720, isDisplaySide);
    next.cursorEmbedded = integer("cursor_embedded", 0, nullptr) == 1;
    next.originalWidth = integer("original_width", -1, isOriginalDisplaySide);
    next.originalHeight = integer("original_height", -1, isOriginalDisplaySide);
    // The scale is not read from the event, so it is carried over from the record about to be
    // replaced.
    next.scale = pi.scaleOfDisplay(d);
    QList<Display> displays = pi.displays;
    displays[d] = next;
    pi.setDisplays(displays);

    const bool single = !pi.isSupportMultiUiSession;
    // Compared after the assignment above, so a single-display session that just followed the
    // event finds d current.
    const bool isCurrent = d == pi.currentDisplay;
    if (single || isCurrent) {
        co_await updateCurDisplay(sessionId);
        // The model or the session may have been destroyed during the wait, so both are tested
        // before any member is used again.
        if (!self || !parent)
            co_return;
    }
    if (single)
        setCurrentDisplayState(peerId, d);
    if (single || isCurrent)
        handleResolutions(evt.value(QLatin1String("resolutions")));
    // Sent even when the replaced record belongs to a display that is not shown, since the display
    // list changed.
    emit changed();
}

// Takes JSON text holding either a bare list or an object with the list under "resolutions". Input
// that cannot be read is logged and leaves the earlier list in place, while a valid empty list
// replaces it.
void FfiModel::handleResolutions(const QJsonValue &value)
{
    QString error;
    QJsonValue decoded;
    if (!value.isString()) {
        error = QStringLiteral("not a text");
    } else {
        QJsonParseError parse;
        const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8(), &parse);
        if (parse.error != QJsonParseError::NoError)
            error = parse.errorString();
        else if (doc.isObject())
            decoded = doc.object().value(QLatin1String("resolutions"));
        else
            decoded = doc.array();
        if (error.isEmpty() && !decoded.isArray())
            error = QStringLiteral("not a list");
    }
    if (!error.isEmpty()) {
        qCDebug(lcSession).noquote() << "Failed to parse resolutions:" + error;
        return;
    }
    QList<Resolution> list;
    for (const QJsonValue &item : decoded.toArray()) {
        const auto w = exactInteger<qint64>(item.toObject().value(QLatin1String("width")));
        const auto h = exactInteger<qint64>(item.toObject().value(QLatin1String("height")));
        // An entry lacking a usable width or height is skipped without rejecting the others.
        if (w && isDisplaySide(double(*w)) && h && isDisplaySide(double(*h)))
            list << Resolution{*w, *h};
    }
    // Largest width first, then largest height: 1920x1080, 1280x1024, 1280x720.
    std::sort(list.begin(), list.end(), [](const Resolution &a, const Resolution &b) {
        return a.width != b.width ? a.width > b.width : a.height > b.height;
    });
    m_pi->resolutions = list;
}

// Brings the pointer origin, the canvas and the core in line with the area now shown. The origin
// comes first, then the view style, then the sizes.
QCoro::Task<void> FfiModel::updateCurDisplay(QUuid sessionId, bool updateCursorPos)
{
    QPointer<FfiModel> self(this);
    QPointer<FFI> parent = m_parent;
    if (!parent)
        co_return;
    const std::optional<QRectF> r = displaysRect();
    if (!r)
        co_return;
    const auto same = [](const QRectF &a, const QRectF &b) {
        return a.left() == b.left() && a.top() == b.top() && a.right() == b.right() &&
               a.bottom() == b.bottom();
    };
    // An unchanged area ends the update here: no view style is refreshed and no size is sent to
    // the core.
    if (m_rect && same(*m_rect, *r))
        co_return;
    // Compared with the old area, so this must run before m_rect is overwritten. Going from (0,0)
    // to (1920,0) moves the origin; a mere change from 1920x1080 to 1280x720 does not.
    if (!m_rect || m_rect->topLeft() != r->topLeft())
        parent->cursorModel->updateDisplayOrigin(r->left(), r->top(), updateCursorPos);
    // Assigned directly, not through setRect, so no changed() is emitted. updateSessionWidthHeight
    // below depends on it being set.
    m_rect = r;
    // A view style the core cannot give leaves the picture placed as it was; the core still
    // learns the displays' sizes.
    try {
        co_await parent->canvasModel->updateViewStyle(updateCursorPos);
    } catch (const std::exception &e) {
        if (self)
            logFailedCoreRead("session_get_view_style", e);
    }
    if (!self || !parent)
        co_return;
    updateSessionWidthHeight(sessionId);
    // The picture moved or changed size: the pointer lock follows it.
    if (const auto input = parent->eventTargets.input; input && input->isRelativeMouseMode())
        input->updatePointerLockCenter();
}

void FfiModel::updateSessionWidthHeight(QUuid sessionId)
{
    if (!m_rect || !m_parent)
        return;
    // An area without width or height is never passed on to the core.
    if (m_rect->width() <= 0 || m_rect->height() <= 0) {
        qCWarning(lcSession).noquote() << QStringLiteral("invalid display size (%1,%2)")
                                              .arg(m_rect->width())
                                              .arg(m_rect->height());
        return;
    }
    auto &bind = m_parent->context().platformFFI().ffiBind();
    const QList<Display> shown = m_pi->getCurDisplays();
    if (shown.size() == 1) {
        // A lone display is sent under its real index, with -1 turned into 0: if display 2 is the
        // one shown, index 2 is sent.
        const int index = m_pi->currentDisplay == -1 ? 0 : m_pi->currentDisplay;
        reactive::spawn(reactive::awaitCall(
                            bind.sessionSetSize(sessionId, index, shown[0].width, shown[0].height)),
                        "set display size");
        return;
    }
    // Otherwise the position in the shown list serves as the index, so two shown displays go out
    // as 0 and 1. An empty list sends nothing.
    for (int i = 0; i < shown.size(); ++i)
        reactive::spawn(
            reactive::awaitCall(bind.sessionSetSize(sessionId, i, shown[i].width, shown[i].height)),
            "set display size");
}

} // namespace lv
