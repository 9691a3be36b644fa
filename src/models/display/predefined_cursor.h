#pragma once

// The two built-in cursor shapes: the default cursor drawn while no shape of the peer is known
// ("-1") and the forbidden cursor of a disabled remote view ("-2").

#include "models/display/cursor_data.h"

#include <QImage>
#include <QString>

#include <functional>
#include <optional>

namespace lv {

class PredefinedCursor
{
public:
    using HotFromSize = std::function<double(int)>;

    PredefinedCursor(QString pngBase64, QString id, HotFromSize hotxFromWidth = {},
                     HotFromSize hotyFromHeight = {});

    std::optional<QImage> image; // for painting
    std::optional<QImage> decodedImage;
    std::optional<CursorData> cache;
    QString pngBase64;
    QString id;
    HotFromSize hotxFromWidth;
    HotFromSize hotyFromHeight;

    // Decodes the shape; a shape that does not decode leaves the cursor without images.
    void init();
};

// Made and decoded on first use.
PredefinedCursor &preDefaultCursor();
PredefinedCursor &preForbiddenCursor();

} // namespace lv
