/*
 * Turns the C objects the core posts into values the front end can keep, and reads, compares and
 * prints typed lists. WireValue::fromPosted walks the object tree recursively through readPosted,
 * which throws BridgeException on a malformed node, so a caller gets the complete value or none.
 * Strings and plain typed data are copied out, while external typed data stays in the core's
 * memory behind a shared View that calls the release function when it dies. TypedList hides that
 * difference: its readers go through data() and the element size.
 */
#include "bridge/wire_value.h"

#include "bridge/core_call_exception.h"

#include <QLocale>
#include <QStringList>

#include <cmath>
#include <cstring>
#include <limits>

namespace lv::bridge {

namespace {

// Deeper trees than this are not something the core ever sends; refusing them keeps a corrupt
// object from exhausting the stack.
constexpr int kMaxDepth = 64;

// The index counts elements, not bytes: an int32 at i = 3 comes from bytes 12 to 15. Copying with
// memcpy avoids a misaligned read, as the bytes need not be aligned for T. Nothing checks the
// range, so the caller must keep i below the list's length.
template <typename T> T readAt(const uint8_t *data, int64_t i)
{
    T v;
    std::memcpy(&v, data + i * int64_t(sizeof(T)), sizeof(T));
    return v;
}

QString doubleText(double d)
{
    if (std::isnan(d))
        return QStringLiteral("NaN");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Whole numbers keep a ".0" so that a double can be told from an integer: 3 prints as "3.0".
    // From 1e21 on the shortest form with an exponent is used instead.
    if (d == std::floor(d) && std::fabs(d) < 1e21)
        return QString::number(d, 'f', 0) + QStringLiteral(".0");
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

WireValue readPosted(const PostedObject *obj, int depth)
{
    // Also reached for a null element pointer inside an array, which fails the whole list; a null
    // value has to come as an object of LV_KIND_NULL.
    if (!obj)
        throw BridgeException(QStringLiteral("Can't read a missing value"));
    // The root has depth 0, so a value 64 levels below it is still read and one at 65 throws.
    if (depth > kMaxDepth)
        throw BridgeException(QStringLiteral("Posted value nested too deeply"));
    switch (obj->kind) {
    case LV_KIND_NULL:
        return {};
    case LV_KIND_BOOL:
        return WireValue(obj->value.as_bool);
    case LV_KIND_INT32:
        return WireValue(int64_t(obj->value.as_int32));
    case LV_KIND_INT64:
        return WireValue(int64_t(obj->value.as_int64));
    case LV_KIND_DOUBLE:
        return WireValue(obj->value.as_double);
    case LV_KIND_STRING:
        return WireValue(obj->value.as_string ? QString::fromUtf8(obj->value.as_string)
                                              : QString());
    case LV_KIND_ARRAY: {
        const int64_t n = obj->value.as_array.length;
        if (n < 0 || (n > 0 && !obj->value.as_array.values))
            throw BridgeException(QStringLiteral("Invalid list of length %1").arg(n));
        WireValue::List list;
        list.reserve(qsizetype(n));
        for (int64_t i = 0; i < n; ++i)
            list.append(readPosted(obj->value.as_array.values[i], depth + 1));
        return WireValue(std::move(list));
    }
    case LV_KIND_TYPED_DATA: {
        const auto &t = obj->value.as_typed_data;
        const int size = typedElementSize(t.type);
        // The size test must come first, because the last test divides by size. That last test
        // keeps length * size below from overflowing.
        if (size == 0 || t.length < 0 || (t.length > 0 && !t.values) ||
            t.length > std::numeric_limits<qsizetype>::max() / size)
            throw BridgeException(QStringLiteral("Invalid typed list"));
        return WireValue(TypedList(
            t.type, QByteArray(reinterpret_cast<const char *>(t.values), t.length * size)));
    }
    case LV_KIND_EXTERNAL_TYPED_DATA: {
        const auto &t = obj->value.as_external_typed_data;
        const int size = typedElementSize(t.type);
        if (size == 0 || t.length < 0 || (t.length > 0 && !t.data))
            throw BridgeException(QStringLiteral("Invalid typed list"));
        // Nothing is copied here: the view takes on the duty to call release, and the data is read
        // in place until then.
        return WireValue(TypedList::view(t.type, t.length, t.data, t.peer, t.release));
    }
    default:
        throw BridgeException(QStringLiteral("Can't read invalid data type %1").arg(obj->kind));
    }
}

} // namespace

// Answers 0 for an unknown code, which readPosted takes as the sign to refuse the list.
int typedElementSize(int32_t elementType)
{
    switch (elementType) {
    case LV_TYPED_BYTE_DATA:
    case LV_TYPED_INT8:
    case LV_TYPED_UINT8:
    case LV_TYPED_UINT8_CLAMPED:
        return 1;
    case LV_TYPED_INT16:
    case LV_TYPED_UINT16:
        return 2;
    case LV_TYPED_INT32:
    case LV_TYPED_UINT32:
    case LV_TYPED_FLOAT32:
        return 4;
    case LV_TYPED_INT64:
    case LV_TYPED_UINT64:
    case LV_TYPED_FLOAT64:
        return 8;
    default:
        return 0;
    }
}

// Must not be copied, since each destroyed copy would call release again; it is therefore held
// through a shared pointer. Release gets the element count, not the byte count, and runs on
// whichever thread drops the last reference.
struct TypedList::View
{
    const uint8_t *data = nullptr;
    int64_t length = 0;
    void *peer = nullptr;
    LvReleaseFn release = nullptr;
    ~View()
    {
        if (release)
            release(intptr_t(length), peer);
    }
};

TypedList::TypedList(int32_t elementType, QByteArray copy)
    : m_elementType(elementType)
    , m_bytes(std::move(copy))
{
    // Only whole elements count: 10 bytes of int32 give a length of 2, and an unknown element type
    // gives 0.
    const int size = typedElementSize(elementType);
    m_length = size ? m_bytes.size() / size : 0;
}

TypedList TypedList::view(int32_t elementType, int64_t length, const uint8_t *data, void *peer,
                          LvReleaseFn release)
{
    TypedList t;
    t.m_elementType = elementType;
    t.m_length = length;
    t.m_view = std::make_shared<View>();
    t.m_view->data = data;
    t.m_view->length = length;
    t.m_view->peer = peer;
    t.m_view->release = release;
    return t;
}

const uint8_t *TypedList::data() const
{
    return m_view ? m_view->data : reinterpret_cast<const uint8_t *>(m_bytes.constData());
}

qsizetype TypedList::byteSize() const
{
    return qsizetype(m_length) * typedElementSize(m_elementType);
}

bool TypedList::isIntegral() const
{
    return m_elementType != LV_TYPED_FLOAT32 && m_elementType != LV_TYPED_FLOAT64 &&
           typedElementSize(m_elementType) != 0;
}

int64_t TypedList::intAt(int64_t i) const
{
    const uint8_t *d = data();
    switch (m_elementType) {
    case LV_TYPED_INT8:
        return readAt<int8_t>(d, i);
    case LV_TYPED_INT16:
        return readAt<int16_t>(d, i);
    case LV_TYPED_UINT16:
        return readAt<uint16_t>(d, i);
    case LV_TYPED_INT32:
        return readAt<int32_t>(d, i);
    case LV_TYPED_UINT32:
        return readAt<uint32_t>(d, i);
    case LV_TYPED_INT64:
    case LV_TYPED_UINT64:
        return readAt<int64_t>(d, i);
    case LV_TYPED_FLOAT32:
        // The conversion drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
        return int64_t(readAt<float>(d, i));
    case LV_TYPED_FLOAT64:
        return int64_t(readAt<double>(d, i));
    // The unsigned one-byte types end here, so a byte of 200 reads as 200, not -56.
    default:
        return readAt<uint8_t>(d, i);
    }
}

double TypedList::doubleAt(int64_t i) const
{
    if (m_elementType == LV_TYPED_FLOAT32)
        return readAt<float>(data(), i);
    if (m_elementType == LV_TYPED_FLOAT64)
        return readAt<double>(data(), i);
    // Integers beyond 2^53 may be rounded, as a double cannot hold them all exactly.
    return double(intAt(i));
}

// Compares raw bytes, so 0.0 and -0.0 differ and equal bytes under different element types do too.
// A view can equal a copy. Empty lists skip memcmp, as their data pointers may be null.
bool TypedList::operator==(const TypedList &other) const
{
    return m_elementType == other.m_elementType && m_length == other.m_length &&
           (byteSize() == 0 || std::memcmp(data(), other.data(), size_t(byteSize())) == 0);
}

WireValue WireValue::fromPosted(const PostedObject *obj)
{
    return readPosted(obj, 0);
}

QString WireValue::debugText() const
{
    switch (type()) {
    case Type::Null:
        return QStringLiteral("null");
    case Type::Bool:
        return toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Int:
        return QString::number(toInt());
    case Type::Double:
        return doubleText(toDouble());
    case Type::String:
        return toString();
    case Type::List: {
        QStringList parts;
        for (const WireValue &v : toList())
            parts << v.debugText();
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case Type::TypedList: {
        const TypedList &t = toTypedList();
        QStringList parts;
        for (int64_t i = 0; i < t.length(); ++i)
            parts << (t.isIntegral() ? QString::number(t.intAt(i)) : doubleText(t.doubleAt(i)));
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    }
    return {};
}

} // namespace lv::bridge
