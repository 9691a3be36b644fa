/*
 * Keeps the entries of a message in a plain list and writes them out as one JSON object. Lookups
 * walk the list from the front, which suits a handful of keys, and insert keeps every key it adds
 * unique, so the order of first insertion is the order in the text.
 */
#include "models/input/mouse_message.h"

namespace lv {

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
    // A missing key gives a null string; contains tells it apart from a key whose value is empty.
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

namespace {

// A JSON string: quotes, backslashes and control characters escaped as a JSON writer escapes
// them (the short forms where JSON has one, else \u00xx); everything else as it is.
void appendJsonString(QString &out, const QString &text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += QLatin1Char('"');
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\b':
            out += QLatin1String("\\b");
            break;
        case u'\f':
            out += QLatin1String("\\f");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (u < 0x20) {
                const char escaped[] = {'\\', 'u', '0', '0', kHex[u >> 4], kHex[u & 0xf]};
                out += QLatin1String(escaped, int(sizeof escaped));
            } else {
                out += c;
            }
        }
    }
    out += QLatin1Char('"');
}

} // namespace

// Written directly: a message goes out for every pointer move.
QString MouseMessage::toJson() const
{
    QString out;
    qsizetype size = 2;
    // Six covers the four quotes, the colon and a comma; the starting 2 covers the braces. Escapes
    // can need more, and the string then grows by itself.
    for (const auto &[key, value] : m_entries)
        size += key.size() + value.size() + 6;
    out.reserve(size);
    out += QLatin1Char('{');
    for (const auto &[key, value] : m_entries) {
        // Before the first entry the text holds just the opening brace.
        if (out.size() > 1)
            out += QLatin1Char(',');
        appendJsonString(out, key);
        out += QLatin1Char(':');
        appendJsonString(out, value);
    }
    out += QLatin1Char('}');
    return out;
}

} // namespace lv
