/*
 * Converts values from the core into Qt and C++ types. expect() checks a value's wire type before
 * it is read, and a mismatch ends in wrongKind(), which throws with the expected type name and a
 * dump of the value. The optional decoders turn null into nullopt first and hold anything else to
 * the strict rules.
 */
#include "bridge/decoders.h"

#include "bridge/core_call_exception.h"

#include <limits>

namespace lv::bridge {

namespace {

[[noreturn]] void wrongKind(const char *expected, const WireValue &v)
{
    throw BridgeException(QStringLiteral("Expected %1 from the core, got %2")
                              .arg(QLatin1String(expected), v.debugText()));
}

void expect(const WireValue &v, WireValue::Type type, const char *expected)
{
    if (v.type() != type)
        wrongKind(expected, v);
}

} // namespace

// Ignores its argument, so an operation without a result accepts whatever value the core sends.
void wire2apiUnit(const WireValue &) {}

QString wire2apiString(const WireValue &v)
{
    expect(v, WireValue::Type::String, "String");
    return v.toString();
}

std::optional<QString> wire2apiOptString(const WireValue &v)
{
    if (v.isNull())
        return std::nullopt;
    return wire2apiString(v);
}

bool wire2apiBool(const WireValue &v)
{
    expect(v, WireValue::Type::Bool, "bool");
    return v.toBool();
}

std::optional<bool> wire2apiOptBoxAutoaddBool(const WireValue &v)
{
    if (v.isNull())
        return std::nullopt;
    return wire2apiBool(v);
}

qint32 wire2apiI32(const WireValue &v)
{
    expect(v, WireValue::Type::Int, "i32");
    const int64_t i = v.toInt();
    // The wire integer has 64 bits, so the range is checked before narrowing: 2147483647 passes,
    // 2147483648 throws instead of wrapping to a negative number.
    if (i < std::numeric_limits<qint32>::min() || i > std::numeric_limits<qint32>::max())
        wrongKind("i32", v);
    return qint32(i);
}

std::optional<qint32> wire2apiOptBoxAutoaddI32(const WireValue &v)
{
    if (v.isNull())
        return std::nullopt;
    return wire2apiI32(v);
}

qint64 wire2apiI64(const WireValue &v)
{
    expect(v, WireValue::Type::Int, "i64");
    return v.toInt();
}

qint64 wire2apiUsize(const WireValue &v)
{
    expect(v, WireValue::Type::Int, "usize");
    // The result stays a signed 64-bit number, so only the lower bound needs a check.
    if (v.toInt() < 0)
        wrongKind("usize", v);
    return v.toInt();
}

double wire2apiF64(const WireValue &v)
{
    // There is no conversion from integers: a value of type Int throws here.
    expect(v, WireValue::Type::Double, "f64");
    return v.toDouble();
}

QStringList wire2apiStringList(const WireValue &v)
{
    expect(v, WireValue::Type::List, "List<String>");
    QStringList out;
    out.reserve(v.toList().size());
    // One element that is not a string, null included, fails the whole list.
    for (const WireValue &e : v.toList())
        out << wire2apiString(e);
    return out;
}

std::optional<QList<qint32>> wire2apiOptInt32List(const WireValue &v)
{
    if (v.isNull())
        return std::nullopt;
    expect(v, WireValue::Type::TypedList, "Int32List");
    const TypedList &t = v.toTypedList();
    // Typed lists share one wire type whatever their elements are, so the element type needs its
    // own check before the values are narrowed to qint32.
    if (t.elementType() != LV_TYPED_INT32)
        wrongKind("Int32List", v);
    QList<qint32> out;
    out.reserve(qsizetype(t.length()));
    for (int64_t i = 0; i < t.length(); ++i)
        out << qint32(t.intAt(i));
    return out;
}

EventToUI wire2apiEventToUi(const WireValue &v)
{
    return EventToUI::fromWire(v);
}

} // namespace lv::bridge
