/*
 * Converts the state of a remote-desktop window to JSON text and back. Writing goes from the
 * structs through small JSON builders to dump(); reading parses the text, takes the expected keys
 * through typed readers and fills a struct only after they all succeeded. A failure travels up as
 * nullopt or a null pointer, so the caller gets a full record or none. Writers and readers repeat
 * the key names by hand, so a key renamed on one side has to be renamed on the other.
 */
#include "models/display/remote_window_coords.h"

#include "models/display/canvas_model.h"
#include "models/display/cursor_model.h"

#include <nlohmann/json.hpp>

namespace lv {

namespace {

using ordered_json = nlohmann::ordered_json;
using json = nlohmann::json;

// Only numbers written with a fraction part are read; a missing key or another type refuses the
// record.
std::optional<double> readDouble(const json &object, const char *key)
{
    const auto it = object.find(key);
    // 3.0 passes, while 3 is parsed as an integer and refused. The writers store doubles, which
    // nlohmann dumps as 3.0; a NaN or an infinity is dumped as null, so such a record is refused
    // on reading.
    if (it == object.end() || !it->is_number_float())
        return std::nullopt;
    return it->get<double>();
}

// The result points into object, so it is usable only while the parsed document lives unchanged.
const json *readObject(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_object())
        return nullptr;
    return &*it;
}

std::optional<json> parseObject(const QString &text)
{
    // The last argument turns parse exceptions off: malformed text gives a discarded value
    // instead. Valid JSON with another top level, such as [1.0], is refused by the same test.
    json doc = json::parse(text.toStdString(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    return doc;
}

// By origin and size, unlike the edges of a window's "screen_rect".
ordered_json rectSizeJson(const QRectF &rect)
{
    // A rectangle at (10, 20) of 300 x 200 is written with w 300.0 and h 200.0, not with a right
    // edge of 310 and a bottom edge of 220.
    return ordered_json{
        {"l", rect.left()}, {"t", rect.top()}, {"w", rect.width()}, {"h", rect.height()}};
}

std::optional<QRectF> readRect(const json &object, const char *key)
{
    const json *rect = readObject(object, key);
    if (!rect)
        return std::nullopt;
    const auto l = readDouble(*rect, "l");
    const auto t = readDouble(*rect, "t");
    const auto w = readDouble(*rect, "w");
    const auto h = readDouble(*rect, "h");
    // Only presence and type are checked; a zero or negative size is passed on as it is.
    if (!l || !t || !w || !h)
        return std::nullopt;
    return QRectF(*l, *t, *w, *h);
}

const char *scrollStyleName(ScrollStyle style)
{
    // These names have to match the ones readCanvas() compares with: it takes an unmatched name as
    // scrollauto without refusing the record, so a misspelling would go unnoticed.
    switch (style) {
    case ScrollStyle::scrollbar:
        return "scrollbar";
    case ScrollStyle::scrolledge:
        return "scrolledge";
    case ScrollStyle::scrollauto:
        break;
    }
    return "scrollauto";
}

ordered_json canvasJson(const CanvasCoords &c)
{
    // A braced list made up of pairs that start with a string becomes a JSON object; the nested
    // size gets its w and h the same way.
    return ordered_json{{"x", c.x},
                        {"y", c.y},
                        {"scale", c.scale},
                        {"scrollX", c.scrollX},
                        {"scrollY", c.scrollY},
                        {"scrollStyle", scrollStyleName(c.scrollStyle)},
                        {"size", {{"w", c.size.width()}, {"h", c.size.height()}}}};
}

std::optional<CanvasCoords> readCanvas(const json &object)
{
    CanvasCoords c;
    const auto x = readDouble(object, "x");
    const auto y = readDouble(object, "y");
    const auto scale = readDouble(object, "scale");
    const auto scrollX = readDouble(object, "scrollX");
    const auto scrollY = readDouble(object, "scrollY");
    const auto style = object.find("scrollStyle");
    const json *size = readObject(object, "size");
    // The order matters: style may be dereferenced only once it is known not to be end(), and size
    // only after this test.
    if (!x || !y || !scale || !scrollX || !scrollY || style == object.end() ||
        !style->is_string() || !size)
        return std::nullopt;
    const auto w = readDouble(*size, "w");
    const auto h = readDouble(*size, "h");
    if (!w || !h)
        return std::nullopt;
    c.x = *x;
    c.y = *y;
    c.scale = *scale;
    c.scrollX = *scrollX;
    c.scrollY = *scrollY;
    const std::string styleText = style->get<std::string>();
    if (styleText == "scrollbar")
        c.scrollStyle = ScrollStyle::scrollbar;
    else if (styleText == "scrolledge")
        c.scrollStyle = ScrollStyle::scrolledge;
    else
        c.scrollStyle = ScrollStyle::scrollauto;
    c.size = QSizeF(*w, *h);
    return c;
}

ordered_json cursorJson(const CursorCoords &c)
{
    return ordered_json{{"offset_x", c.offset.x()}, {"offset_y", c.offset.y()}};
}

std::optional<CursorCoords> readCursor(const json &object)
{
    const auto x = readDouble(object, "offset_x");
    const auto y = readDouble(object, "offset_y");
    if (!x || !y)
        return std::nullopt;
    return CursorCoords{QPointF(*x, *y)};
}

QString dump(const ordered_json &value)
{
    return QString::fromStdString(value.dump());
}

} // namespace

CanvasCoords CanvasCoords::fromCanvasModel(const CanvasModel &model)
{
    // A snapshot: later changes of the model do not reach it.
    CanvasCoords c;
    c.x = model.x();
    c.y = model.y();
    c.scale = model.scale();
    c.scrollX = model.scrollX();
    c.scrollY = model.scrollY();
    c.scrollStyle = model.scrollStyle();
    c.size = model.size();
    return c;
}

QString CanvasCoords::toJsonText() const
{
    return dump(canvasJson(*this));
}

std::optional<CanvasCoords> CanvasCoords::fromJsonText(const QString &text)
{
    const auto doc = parseObject(text);
    return doc ? readCanvas(*doc) : std::nullopt;
}

CursorCoords CursorCoords::fromCursorModel(const CursorModel &model)
{
    return CursorCoords{model.offset()};
}

QString CursorCoords::toJsonText() const
{
    return dump(cursorJson(*this));
}

std::optional<CursorCoords> CursorCoords::fromJsonText(const QString &text)
{
    const auto doc = parseObject(text);
    return doc ? readCursor(*doc) : std::nullopt;
}

QString RemoteWindowCoords::toJsonText() const
{
    return dump(ordered_json{{"canvas", canvasJson(canvas)},
                             {"cursor", cursorJson(cursor)},
                             {"windowRect", rectSizeJson(windowRect)},
                             {"remoteRect", rectSizeJson(remoteRect)}});
}

std::optional<RemoteWindowCoords> RemoteWindowCoords::fromJsonText(const QString &text)
{
    const auto doc = parseObject(text);
    if (!doc)
        return std::nullopt;
    // Both pointers lead into doc, which therefore has to stay in scope until the readers below
    // are done.
    const json *canvasObject = readObject(*doc, "canvas");
    const json *cursorObject = readObject(*doc, "cursor");
    if (!canvasObject || !cursorObject)
        return std::nullopt;
    const auto canvas = readCanvas(*canvasObject);
    const auto cursor = readCursor(*cursorObject);
    const auto windowRect = readRect(*doc, "windowRect");
    const auto remoteRect = readRect(*doc, "remoteRect");
    if (!canvas || !cursor || !windowRect || !remoteRect)
        return std::nullopt;
    // relativeOffset keeps its default (0, 0). As operator== compares it too, a record read back
    // equals the written one only if that offset was zero there.
    RemoteWindowCoords out;
    out.canvas = *canvas;
    out.cursor = *cursor;
    out.windowRect = *windowRect;
    out.remoteRect = *remoteRect;
    return out;
}

} // namespace lv
