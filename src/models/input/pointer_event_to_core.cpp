/*
 * Writes a pointer message as compact JSON through nlohmann's ordered_json, since QJsonObject
 * would sort the keys. The payload is converted recursively from Qt's JSON values, then wrapped in
 * the inner and outer objects.
 */
#include "models/input/pointer_event_to_core.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

#include <nlohmann/json.hpp>

namespace lv {

namespace {

nlohmann::ordered_json toOrdered(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        // Qt keeps every number as a double; whole numbers are written without a fraction.
        const double d = value.toDouble();
        // So 3.0 is written as 3 and 2.5 stays 2.5. The bound lies just below 2^53, where doubles
        // still hold every whole number exactly and the cast to qint64 fits.
        if (std::trunc(d) == d && std::abs(d) < 9.0e15)
            return qint64(d);
        return d;
    }
    case QJsonValue::String:
        return value.toString().toStdString();
    case QJsonValue::Array: {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const QJsonValue &item : value.toArray())
            out.push_back(toOrdered(item));
        return out;
    }
    case QJsonValue::Object: {
        // QJsonObject iterates its keys sorted, which is the order wanted for {"x", "y"}.
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            out[it.key().toStdString()] = toOrdered(it.value());
        return out;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    // Null and undefined values both end up as JSON null.
    return nullptr;
}

} // namespace

QString PointerEventToCore::toJson(const QList<QPair<QString, QString>> &decoration) const
{
    nlohmann::ordered_json inner = nlohmann::ordered_json::object();
    inner["t"] = t.toStdString();
    inner["v"] = toOrdered(v);
    nlohmann::ordered_json outer = nlohmann::ordered_json::object();
    outer["k"] = k.toStdString();
    outer["v"] = std::move(inner);
    // New keys land after "k" and "v"; a decoration named like one of those two would replace its
    // value.
    for (const auto &[key, text] : decoration)
        outer[key.toStdString()] = text.toStdString();
    return QString::fromStdString(outer.dump());
}

} // namespace lv
