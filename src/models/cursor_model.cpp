#include "models/cursor_model.h"

#include "models/canvas_model.h"
#include "models/ffi.h"

namespace lv {

CursorModel::CursorModel(FFI *parent)
    : m_parent(parent)
{}

void CursorModel::updateDisplayOrigin(double originX, double originY, bool updateCursorPos)
{
    displayOriginX = originX;
    displayOriginY = originY;
    if (updateCursorPos) {
        x = originX + 1;
        y = originY + 1;
        // The remote mouse follows through the session's input model once it exists.
    }
    if (m_parent)
        m_parent->canvasModel->resetOffset();
    emit changed();
}

void CursorModel::disposeImages()
{
    cachedImages.clear();
}

void CursorModel::clear()
{
    x = -10000;
    image.reset();
    firstUpdateMouseTime.reset();
    gotMouseControl = true;
    disposeImages();
    const QSet<QString> keys = cachedKeys;
    for (const QString &key : keys)
        qCDebug(lcSession).noquote() << "deleting cursor with key" << key;
    cachedKeys.clear();
    cache.reset();
    cachedCursors.clear();
    emit changed();
}

} // namespace lv
