#pragma once

// A mouse message for the core: a JSON object whose values are all texts, kept in the order the
// keys were added, because the core and the peers read the text as it is written.

#include <QList>
#include <QPair>
#include <QString>

namespace lv {

class MouseMessage
{
public:
    MouseMessage() = default;
    MouseMessage(std::initializer_list<QPair<QString, QString>> entries)
        : m_entries(entries)
    {}

    // Replaces the value of an existing key in place, else appends the key.
    void insert(const QString &key, const QString &value);
    QString value(const QString &key) const;
    bool contains(const QString &key) const;
    const QList<QPair<QString, QString>> &entries() const { return m_entries; }

    // Compact JSON without spaces, keys in insertion order.
    QString toJson() const;

    bool operator==(const MouseMessage &other) const = default;

private:
    QList<QPair<QString, QString>> m_entries;
};

} // namespace lv
