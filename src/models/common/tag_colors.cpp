/*
 * Picks a tag's colour: a name that is itself a colour name gets that colour even when it is
 * already used, while other names are hashed into the table and moved to the first free entry if
 * needed.
 */
#include "models/common/tag_colors.h"

#include <iterator>
#include <utility>

namespace lv {

quint32 tagColorFor(const QString &name, const QList<quint32> &usedColors)
{
    static const std::pair<const char *, quint32> table[] = {
        {"red", 0xFFF44336},    {"green", 0xFF4CAF50},  {"blue", 0xFF2196F3},
        {"orange", 0xFFFF9800}, {"purple", 0xFF9C27B0}, {"grey", 0xFF9E9E9E},
        {"cyan", 0xFF00BCD4},   {"lime", 0xFFCDDC39},   {"teal", 0xFF009688},
        {"pink", 0xFFF48FB1},   {"indigo", 0xFF3F51B5}, {"brown", 0xFF795548},
    };
    constexpr int count = int(std::size(table));
    const QString lower = name.toLower();
    for (const auto &[colorName, value] : table) {
        if (lower == QLatin1String(colorName))
            return value;
    }
    if (lower == QLatin1String("yellow"))
        return 0xFFFFEB3B;

    // Sums the UTF-16 units of the name as typed, so case matters here: "ab" gives 97 + 98 = 195,
    // and 195 % 12 = 3 picks orange, while "AB" gives 131 and picks brown.
    quint64 sum = 0;
    for (QChar c : name)
        sum += c.unicode();
    const quint32 picked = table[sum % count].second;
    if (!usedColors.contains(picked))
        return picked;
    for (const auto &[colorName, value] : table) {
        if (!usedColors.contains(value))
            return value;
    }
    // The whole table is in use, so the hashed colour is shared.
    return picked;
}

} // namespace lv
