/*
 * Keeps native cursors by key, one store for each window context, and builds them on demand from a
 * shape record. buildCursorOfCache() asks the record for its key, reuses a registered cursor if
 * there is one, and otherwise has the bytes scaled and registered. A key is tracked both in the
 * store and in the model, which later deletes its own cursors.
 */
#include "models/display/custom_cursor.h"

#include "context/window_context.h"
#include "models/display/cursor_data.h"
#include "models/display/cursor_model.h"
#include "models/session/session_records.h"
#include "reactive/registry.h"

#include <QImage>
#include <QPixmap>

#include <cstring>

namespace lv {

// The first call creates the store under a fixed tag and later calls find it there, so cursors are
// shared by whatever uses the same context.
CustomCursors &CustomCursors::of(WindowContext &context)
{
    static const QString tag = QStringLiteral("custom_cursors");
    if (auto found = context.registry().tryFind<CustomCursors>(tag))
        return *found;
    return *context.registry().putPermanent(tag, std::make_shared<CustomCursors>());
}

// The byte count must match the size exactly, or the row copies would read past the end. A refused
// cursor leaves the store unchanged.
bool CustomCursors::registerCursor(const QString &key, const QByteArray &bgra, int width,
                                   int height, double hotx, double hoty)
{
    if (width < 1 || height < 1 || width > CursorData::kMaxScaledSide ||
        height > CursorData::kMaxScaledSide || qint64(bgra.size()) != qint64(width) * height * 4)
        return false;
    QImage image(width, height, QImage::Format_ARGB32); // B, G, R, A in memory
    for (int row = 0; row < height; ++row)
        std::memcpy(image.scanLine(row), bgra.constData() + qsizetype(row) * width * 4,
                    size_t(width) * 4);
    // The hot spot is truncated and kept inside the picture: 30.7 in a cursor 24 wide becomes 23.
    const int hx = std::clamp(int(hotx), 0, width - 1);
    const int hy = std::clamp(int(hoty), 0, height - 1);
    m_cursors.insert(key, QCursor(QPixmap::fromImage(image), hx, hy));
    return true;
}

void CustomCursors::deleteCursor(const QString &key)
{
    m_cursors.remove(key);
}

std::optional<QCursor> CustomCursors::cursor(const QString &key) const
{
    const auto it = m_cursors.constFind(key);
    if (it == m_cursors.cend())
        return std::nullopt;
    return *it;
}

std::optional<QCursor> buildCursorOfCache(WindowContext &context, CursorModel &model,
                                          CursorData *cache, double scale)
{
    if (!cache)
        return std::nullopt;
    // The peer's shape size is untrusted: the cap holds before anything is scaled.
    if (cache->width < 1 || cache->height < 1 || cache->width > CursorModel::kMaxCursorSide ||
        cache->height > CursorModel::kMaxCursorSide)
        return std::nullopt;
    // Both places must know the key, since either may have lost it. keyAt() leaves the record
    // untouched, so a hit here keeps its earlier bytes and scale.
    CustomCursors &cursors = CustomCursors::of(context);
    // A size registered before is answered without scaling the bytes again.
    if (const QString known = cache->keyAt(scale);
        model.registeredKeys().contains(known) && cursors.contains(known))
        return cursors.cursor(known);
    const QString key = cache->updateGetKey(scale);
    if (!model.registeredKeys().contains(key) || !cursors.contains(key)) {
        qCDebug(lcSession).noquote() << QStringLiteral("Register custom cursor with key %1 (%2,%3)")
                                            .arg(key)
                                            .arg(cache->hotx)
                                            .arg(cache->hoty);
        // The size is truncated just as in updateGetKey(), so it matches the byte count: 24x24 at
        // 1.3 gives 31x31 and 3844 bytes.
        if (!cursors.registerCursor(key, cache->data, int(cache->width * cache->scale),
                                    int(cache->height * cache->scale), cache->hotx, cache->hoty))
            return std::nullopt;
        // Recorded only after registration succeeds, so that clear() can delete the cursor later.
        model.addKey(key);
    }
    return cursors.cursor(key);
}

} // namespace lv
