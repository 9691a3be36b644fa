#pragma once

// The colour a tag takes when it has none of its own: a fixed palette, by the tag's name, avoiding
// the colours other tags already have while the palette allows.

#include <QList>
#include <QString>

namespace lv {

// 32-bit ARGB.
quint32 tagColorFor(const QString &name, const QList<quint32> &usedColors = {});

} // namespace lv
