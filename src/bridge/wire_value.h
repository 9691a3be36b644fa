#pragma once

#include "bridge/wire_abi.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <variant>

namespace lv::bridge {

// A typed list read from the core: copied (kind 7) or viewed in the core's memory (kind 8), in
// which case the core's release function runs when the last copy of the view goes away.
class TypedList
{
public:
    TypedList() = default;
    TypedList(int32_t elementType, QByteArray copy);
    static TypedList view(int32_t elementType, int64_t length, const uint8_t *data, void *peer,
                          LvReleaseFn release);

    int32_t elementType() const { return m_elementType; }
    int64_t length() const { return m_length; }
    const uint8_t *data() const;
    qsizetype byteSize() const;
    bool isView() const { return m_view != nullptr; }

    // Element i as an integer or a double, whatever the element type.
    int64_t intAt(int64_t i) const;
    double doubleAt(int64_t i) const;
    bool isIntegral() const;

    bool operator==(const TypedList &other) const;

private:
    struct View;
    int32_t m_elementType = LV_TYPED_UINT8;
    int64_t m_length = 0;
    QByteArray m_bytes;
    std::shared_ptr<View> m_view;
};

// Byte size of one element of a typed list, 0 for an unknown element code.
int typedElementSize(int32_t elementType);

// A value the core returned or posted, copied out of its PostedObject so that it outlives it.
class WireValue
{
public:
    using List = QList<WireValue>;
    enum class Type { Null, Bool, Int, Double, String, List, TypedList };

    WireValue() = default;
    WireValue(std::nullptr_t) {}
    WireValue(bool b)
        : m_v(b)
    {}
    WireValue(int i)
        : m_v(int64_t(i))
    {}
    WireValue(int64_t i)
        : m_v(i)
    {}
    WireValue(double d)
        : m_v(d)
    {}
    WireValue(QString s)
        : m_v(std::move(s))
    {}
    WireValue(const char *s)
        : m_v(QString::fromUtf8(s))
    {}
    WireValue(List l)
        : m_v(std::move(l))
    {}
    WireValue(TypedList t)
        : m_v(std::move(t))
    {}

    // Reads a PostedObject; throws BridgeException "Can't read invalid data type N" for a kind
    // outside 0..8, wherever in the tree it sits.
    static WireValue fromPosted(const PostedObject *obj);

    Type type() const { return Type(m_v.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool toBool() const { return std::get<bool>(m_v); }
    int64_t toInt() const { return std::get<int64_t>(m_v); }
    double toDouble() const { return std::get<double>(m_v); }
    const QString &toString() const { return std::get<QString>(m_v); }
    const List &toList() const { return std::get<List>(m_v); }
    const TypedList &toTypedList() const { return std::get<TypedList>(m_v); }

    // The text form used in diagnostics: lists as "[a, b]", texts unquoted, null as "null".
    QString debugText() const;

    bool operator==(const WireValue &other) const { return m_v == other.m_v; }

private:
    std::variant<std::monostate, bool, int64_t, double, QString, List, TypedList> m_v;
};

} // namespace lv::bridge
