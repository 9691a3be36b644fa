// The shared readers of JSON from outside, fed arbitrary bytes: the input is read as a JSON text
// (an object or a list), then every value found in it goes through the field readers, and the
// input itself is sent as the text of a field, as the core embeds JSON. Every reader must take
// the value or refuse it with a reason, never crash, and the readers must agree with each other.

#include "context/json_fields.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

// The readers of one field agree: the field readers take only their kind, and an embedded text
// reads as the same text read on its own.
void readField(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    const std::optional<QString> text = lv::textField(object, key);
    if (text.has_value() != value.isString() ||
        lv::boolField(object, key).has_value() != value.isBool() ||
        lv::objectField(object, key).has_value() != value.isObject())
        __builtin_trap();
    (void)lv::exactInteger<int>(value);
    (void)lv::exactInteger<qint64>(value);
    (void)lv::exactInteger<quint8>(value);

    QString why;
    const std::optional<QJsonObject> embeddedObject = lv::objectFromTextField(object, key, &why);
    if (!embeddedObject && why.isEmpty())
        __builtin_trap();
    const std::optional<QJsonObject> alone =
        text ? lv::objectFromText(*text) : std::optional<QJsonObject>();
    if (embeddedObject != alone)
        __builtin_trap();
    why.clear();
    const std::optional<QJsonArray> embeddedList = lv::arrayFromTextField(object, key, &why);
    if (!embeddedList && why.isEmpty())
        __builtin_trap();
    if (embeddedList != (text ? lv::arrayFromText(*text) : std::optional<QJsonArray>()))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    QString objectWhy;
    QString listWhy;
    const std::optional<QJsonObject> object = lv::objectFromText(text, &objectWhy);
    const std::optional<QJsonArray> list = lv::arrayFromText(text, &listWhy);
    // A text holds one kind at most, and a refusal always says why.
    if (object && list)
        __builtin_trap();
    if ((!object && objectWhy.isEmpty()) || (!list && listWhy.isEmpty()))
        __builtin_trap();

    if (object) {
        for (auto it = object->begin(); it != object->end(); ++it) {
            const QByteArray key = it.key().toLatin1();
            // The readers take keys as Latin-1 C strings: other keys are passed over.
            if (!key.contains('\0') && QString::fromLatin1(key) == it.key())
                readField(*object, key.constData());
        }
    }
    if (list) {
        for (const QJsonValue &element : *list)
            readField(QJsonObject{{QStringLiteral("element"), element}}, "element");
    }

    // The input as the core sends nested records: JSON in the text of a field.
    readField(QJsonObject{{QStringLiteral("embedded"), text}}, "embedded");
    readField(QJsonObject(), "missing");
    return 0;
}
