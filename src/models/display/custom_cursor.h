#pragma once

// Remote cursor shapes as the local mouse cursor: each shape is registered once per size under
// its key (a QCursor made from its BGRA bytes) and then referred to by that key.

#include <QCursor>
#include <QHash>
#include <QString>

#include <optional>

namespace lv {

class CursorData;
class CursorModel;
class WindowContext;

// The window's registered custom cursors by key.
class CustomCursors
{
public:
    static CustomCursors &of(WindowContext &context);

    // False, registering nothing, when the bytes are not width x height x 4 or a side is not in
    // 1..CursorData::kMaxScaledSide (the longest side a scaled shape gets).
    bool registerCursor(const QString &key, const QByteArray &bgra, int width, int height,
                        double hotx, double hoty);
    void deleteCursor(const QString &key);
    std::optional<QCursor> cursor(const QString &key) const;
    bool contains(const QString &key) const { return m_cursors.contains(key); }
    int count() const { return int(m_cursors.size()); }

private:
    QHash<QString, QCursor> m_cursors;
};

// The mouse cursor for a shape at a scale: the shape's registered cursor (registered on first use
// of its key, so the bytes are scaled and copied once per size). The scale is raised for tiny
// cursors and capped for huge ones (CursorData::effectiveScale). None (leave the choice to what
// lies underneath: unsetCursor) without a record, for a shape whose own size is beyond
// CursorModel::kMaxCursorSide, or for one that cannot be registered.
std::optional<QCursor> buildCursorOfCache(WindowContext &context, CursorModel &model,
                                          CursorData *cache, double scale);

} // namespace lv
