/*
 * Turns JSON text and object fields into typed optionals, and JSON values back into text. Parsing
 * happens in documentFromText, and the readers built on it then check that the root is an object
 * or a list. The embedded readers go one step further back: they take a field as text first and
 * parse that. A refusal is an empty optional, with the reason written to why when the caller
 * passed a string for it.
 */
#include "context/json_fields.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace lv {

// An empty result is ambiguous: null, a missing value and an empty text all give it.
QString jsonValueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        // The writer's notation, taken from a one-element list.
        const QByteArray list = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        // Cuts off the brackets: [1234567] is nine bytes, so mid(1, 7) leaves 1234567.
        return QString::fromUtf8(list.mid(1, list.size() - 2));
    }
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

namespace {

// The document text holds (a JSON object or list); nothing, with the parser's message, when the
// text is not JSON.
std::optional<QJsonDocument> documentFromText(const QString &text, QString *why)
{
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        if (why)
            *why = error.errorString();
        return std::nullopt;
    }
    return doc;
}

void setWhy(QString *why, const QString &reason)
{
    if (why)
        *why = reason;
}

// The text under key for the embedded-JSON readers, with their reason when there is none.
std::optional<QString> embeddedText(const QJsonObject &object, const char *key, QString *why)
{
    std::optional<QString> text = textField(object, key);
    if (!text)
        setWhy(why, QStringLiteral("\"%1\" is missing or not a text").arg(QLatin1String(key)));
    return text;
}

// The reason an embedded text was refused: its kind, and the parser's message for text that is
// not JSON at all.
QString embeddedWhy(const char *key, const char *kind, const QString &parseError)
{
    // Both places are filled in one call, so a %2 inside the key is not taken for a place to fill.
    QString reason =
        QStringLiteral("\"%1\" is not a JSON %2").arg(QLatin1String(key), QLatin1String(kind));
    if (!parseError.isEmpty())
        reason += QStringLiteral(" (%1)").arg(parseError);
    return reason;
}

// The JSON embedded as text under key, when it is a list (list) or an object (otherwise).
std::optional<QJsonDocument> embeddedDocument(const QJsonObject &object, const char *key, bool list,
                                              QString *why)
{
    const std::optional<QString> text = embeddedText(object, key, why);
    if (!text)
        return std::nullopt;
    // Stays empty when the text parses but has the wrong root, since documentFromText writes it on
    // failure only. That is how embeddedWhy knows whether to add the brackets.
    QString parseError;
    const std::optional<QJsonDocument> doc = documentFromText(*text, &parseError);
    // doc is tested first, so the kind check never looks into an empty optional. With list set, []
    // passes and {} is refused.
    if (!doc || (list ? !doc->isArray() : !doc->isObject())) {
        setWhy(why, embeddedWhy(key, list ? "list" : "object", parseError));
        return std::nullopt;
    }
    return doc;
}

} // namespace

std::optional<QJsonObject> objectFromText(const QString &text, QString *why)
{
    const std::optional<QJsonDocument> doc = documentFromText(text, why);
    if (!doc)
        return std::nullopt;
    // why already holds the parser's message if parsing failed; only the wrong kind is left to
    // explain here.
    if (!doc->isObject()) {
        setWhy(why, QStringLiteral("not a JSON object"));
        return std::nullopt;
    }
    return doc->object();
}

std::optional<QJsonArray> arrayFromText(const QString &text, QString *why)
{
    const std::optional<QJsonDocument> doc = documentFromText(text, why);
    if (!doc)
        return std::nullopt;
    if (!doc->isArray()) {
        setWhy(why, QStringLiteral("not a JSON list"));
        return std::nullopt;
    }
    return doc->array();
}

std::optional<QString> textField(const QJsonObject &object, const char *key)
{
    // An absent key gives an Undefined value, which fails the check like null or a number. Without
    // the check, toString() would turn the number 5 into an empty text.
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<bool> boolField(const QJsonObject &object, const char *key)
{
    // toBool() alone gives false for a missing key too; the check keeps that apart from a stored
    // false.
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<QJsonObject> objectField(const QJsonObject &object, const char *key)
{
    // An empty object counts as a value and is returned, unlike a missing one.
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

std::optional<QJsonObject> objectFromTextField(const QJsonObject &object, const char *key,
                                               QString *why)
{
    // false asks for an object root, so object() cannot be the empty object Qt returns for a list.
    const std::optional<QJsonDocument> doc = embeddedDocument(object, key, false, why);
    return doc ? std::optional<QJsonObject>(doc->object()) : std::nullopt;
}

std::optional<QJsonArray> arrayFromTextField(const QJsonObject &object, const char *key,
                                             QString *why)
{
    // true asks for a list root, so an empty array here means the text really held [].
    const std::optional<QJsonDocument> doc = embeddedDocument(object, key, true, why);
    return doc ? std::optional<QJsonArray>(doc->array()) : std::nullopt;
}

} // namespace lv
