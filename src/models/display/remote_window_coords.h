#pragma once

// What one remote-desktop window tells the others about itself while a button is held over it:
// its frame, its session's canvas and remote cursor and the rectangle of its displays. Windows
// exchange these as JSON texts; every number is written with a fraction part and a reader takes
// nothing else, so a record from a mismatched writer is refused as a whole.

#include "models/session/session_records.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace lv {

class CanvasModel;
class CursorModel;

struct CanvasCoords
{
    double x = 0;
    double y = 0;
    double scale = 1.0;
    double scrollX = 0;
    double scrollY = 0;
    ScrollStyle scrollStyle = ScrollStyle::scrollauto;
    QSizeF size{0, 0};

    static CanvasCoords fromCanvasModel(const CanvasModel &model);
    QString toJsonText() const;
    // None when a key is missing or a value is not of its type; an unknown scroll style reads as
    // scrollauto.
    static std::optional<CanvasCoords> fromJsonText(const QString &text);

    bool operator==(const CanvasCoords &other) const = default;
};

struct CursorCoords
{
    QPointF offset;

    static CursorCoords fromCursorModel(const CursorModel &model);
    QString toJsonText() const;
    static std::optional<CursorCoords> fromJsonText(const QString &text);

    bool operator==(const CursorCoords &other) const = default;
};

struct RemoteWindowCoords
{
    QRectF windowRect; // the window's frame on the screen, physical pixels
    CanvasCoords canvas;
    CursorCoords cursor;
    QRectF remoteRect; // the session's displays in remote coordinates
    // The top-left of windowRect relative to the receiving window's frame; never written.
    QPointF relativeOffset;

    QString toJsonText() const;
    static std::optional<RemoteWindowCoords> fromJsonText(const QString &text);

    bool operator==(const RemoteWindowCoords &other) const = default;
};

} // namespace lv
