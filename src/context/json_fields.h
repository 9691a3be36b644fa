#pragma once

// Readers of JSON that comes from outside (the core's events and answers, other windows, servers,
// stored texts): a value is taken only when it is exactly of the kind asked for.
//
// Every reader answers nothing for anything else and never throws: the caller decides whether a
// bad value fails its work (with its own exception type and message) or is passed over. The
// readers of JSON text can also say why a text was refused, for the caller's error or log line;
// these reasons name keys only, never the values (which may carry passwords).

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

namespace lv {

// value when it is a JSON number holding a whole number that T can hold; otherwise nothing. A
// number out of T's range is refused, never converted (that conversion is undefined).
template <typename T> std::optional<T> exactInteger(const QJsonValue &value)
{
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d != std::trunc(d))
        return std::nullopt;
    // Both bounds are powers of two (or 0), which a double holds exactly: the lowest value and
    // one past the highest.
    constexpr double lowest = double(std::numeric_limits<T>::min());
    constexpr double pastHighest = (double(std::numeric_limits<T>::max() / 2) + 1.0) * 2.0;
    if (d < lowest || d >= pastHighest)
        return std::nullopt;
    return static_cast<T>(d);
}

// ---- JSON text ----

// A value as the text it stands for: a text as it is; true or false; a number in JSON's own
// notation (whole numbers below 2^53 in full, never "1.23457e+06"); an object or a list as
// compact JSON; "" for null and for a missing value.
QString jsonValueText(const QJsonValue &value);

// The object that text holds. Nothing for malformed JSON (why: the parser's message) or JSON of
// another kind (why: "not a JSON object").
std::optional<QJsonObject> objectFromText(const QString &text, QString *why = nullptr);

// The list that text holds. Nothing for malformed JSON (why: the parser's message) or JSON of
// another kind (why: "not a JSON list").
std::optional<QJsonArray> arrayFromText(const QString &text, QString *why = nullptr);

// ---- fields of an object ----

// The value under key when it is of that kind; nothing when the key is absent, null or of
// another kind.
std::optional<QString> textField(const QJsonObject &object, const char *key);
std::optional<bool> boolField(const QJsonObject &object, const char *key);
std::optional<QJsonObject> objectField(const QJsonObject &object, const char *key);

// JSON sent as the text of a field, as the core does for nested records: the object (or list)
// that the text under key holds. Nothing when the field is missing or not a text (why: "\"key\"
// is missing or not a text"), or its text is not JSON of that kind (why: "\"key\" is not a JSON
// object", with the parser's message in brackets when the text is not JSON at all).
std::optional<QJsonObject> objectFromTextField(const QJsonObject &object, const char *key,
                                               QString *why = nullptr);
std::optional<QJsonArray> arrayFromTextField(const QJsonObject &object, const char *key,
                                             QString *why = nullptr);

} // namespace lv
