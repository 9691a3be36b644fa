/*
 * Holds a message as string pairs searched linearly and writes them as one flat JSON object, where
 * numbers too appear as quoted strings.
 */
#include "models/mouse_message.h"

#include <nlohmann/json.hpp>

namespace lv {

// A known key keeps its place: inserting x=1, y=2, x=3 gives x=3, y=2.
void MouseMessage::insert(const QString &key, const QString &value)
{
    for (auto &entry : m_entries) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    m_entries.append({key, value});
}

QString MouseMessage::value(const QString &key) const
{
    for (const auto &entry : m_entries) {
        if (entry.first == key)
            return entry.second;
    }
    // Reads like an empty value; contains() tells the two apart.
    return {};
}

bool MouseMessage::contains(const QString &key) const
{
    for (const auto &entry : m_entries) {
        if (entry.first == key)
            return true;
    }
    return false;
}

QString MouseMessage::toJson() const
{
    // The ordered type keeps insertion order; plain nlohmann::json would sort the keys.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto &entry : m_entries)
        object[entry.first.toStdString()] = entry.second.toStdString();
    return QString::fromStdString(object.dump());
}

} // namespace lv
