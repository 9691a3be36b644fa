/*
 * Decodes a tagged list from the core into a small value type and gives that type its text form,
 * equality and hash. fromWire() reads the tag at index 0, checks the fields that tag needs and
 * builds the result through a factory that sets only the fields its kind uses. toString(),
 * operator== and qHash() branch on the same kind, so a new kind has to be added to each of them.
 */
#include "bridge/event_to_ui.h"

#include "bridge/core_call_exception.h"
#include "bridge/wire_value.h"

#include <QHashFunctions>

namespace lv::bridge {

namespace {

int64_t itemInt(const WireValue::List &l, int i)
{
    // The size is tested first, so a short list throws instead of being read past its end.
    if (l.size() <= i || l[i].type() != WireValue::Type::Int)
        throw BridgeException(QStringLiteral("Invalid stream item"));
    return l[i].toInt();
}

} // namespace

EventToUI EventToUI::event(QString text)
{
    EventToUI e;
    e.m_kind = Kind::Event;
    e.m_text = std::move(text);
    return e;
}

EventToUI EventToUI::rgba(int display)
{
    EventToUI e;
    e.m_kind = Kind::Rgba;
    e.m_display = display;
    return e;
}

EventToUI EventToUI::texture(int display, bool gpu)
{
    EventToUI e;
    e.m_kind = Kind::Texture;
    e.m_display = display;
    e.m_gpu = gpu;
    return e;
}

EventToUI EventToUI::fromWire(const WireValue &item)
{
    if (item.type() != WireValue::Type::List)
        throw BridgeException(QStringLiteral("Invalid stream item"));
    const WireValue::List &l = item.toList();
    // An empty list fails here, as it has no tag. [0, "close"] becomes an event with that text,
    // [1, 2] an rgba item for display 2, and [2, 0, true] a texture item for display 0 with gpu
    // set.
    switch (itemInt(l, 0)) {
    case 0:
        // Only a minimum length is required; further elements are ignored.
        if (l.size() < 2 || l[1].type() != WireValue::Type::String)
            throw BridgeException(QStringLiteral("Invalid stream item"));
        return event(l[1].toString());
    case 1:
        return rgba(int(itemInt(l, 1)));
    case 2:
        if (l.size() < 3 || l[2].type() != WireValue::Type::Bool)
            throw BridgeException(QStringLiteral("Invalid stream item"));
        return texture(int(itemInt(l, 1)), l[2].toBool());
    default:
        throw BridgeException(QStringLiteral("unreachable"));
    }
}

QString EventToUI::toString() const
{
    switch (m_kind) {
    case Kind::Event:
        return QStringLiteral("EventToUI.event(field0: %1)").arg(m_text);
    case Kind::Rgba:
        return QStringLiteral("EventToUI.rgba(field0: %1)").arg(m_display);
    case Kind::Texture:
        return QStringLiteral("EventToUI.texture(field0: %1, field1: %2)")
            .arg(m_display)
            .arg(m_gpu ? QStringLiteral("true") : QStringLiteral("false"));
    }
    return {};
}

bool EventToUI::operator==(const EventToUI &other) const
{
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
    case Kind::Event:
        return m_text == other.m_text;
    case Kind::Rgba:
        return m_display == other.m_display;
    case Kind::Texture:
        return m_display == other.m_display && m_gpu == other.m_gpu;
    }
    return false;
}

// Hashes the same fields that operator== compares for each kind, so equal items get equal hashes,
// as QHash and QSet require.
size_t qHash(const EventToUI &e, size_t seed) noexcept
{
    switch (e.kind()) {
    case EventToUI::Kind::Event:
        return qHashMulti(seed, int(e.kind()), e.text());
    case EventToUI::Kind::Rgba:
        return qHashMulti(seed, int(e.kind()), e.display());
    case EventToUI::Kind::Texture:
        return qHashMulti(seed, int(e.kind()), e.display(), e.gpu());
    }
    return seed;
}

} // namespace lv::bridge
