#pragma once

// A message of the core's pointer operation (touch gestures and the trackpad toward peers that
// take them as touches): {"k": k, "v": {"t": t, "v": v}}. Peers read the text as written, so
// the keys keep this order, the values are JSON numbers where they are numbers, and the
// decoration with the held modifiers follows at the top level.

#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

namespace lv {

struct PointerEventToCore
{
    QString k;
    QString t;
    QJsonValue v;

    // Compact JSON; each decoration pair ("ctrl", "true") is appended to the outer object.
    QString toJson(const QList<QPair<QString, QString>> &decoration = {}) const;
};

} // namespace lv
