#pragma once

#include <QString>

#include <cstddef>

namespace lv::bridge {

class WireValue;

// An item of a session's stream: an event text ("close" ends the session's events), a frame of a
// display ready to be fetched, or the note that a display is drawn into a render texture.
class EventToUI
{
public:
    enum class Kind { Event, Rgba, Texture };

    static EventToUI event(QString text);
    static EventToUI rgba(int display);
    static EventToUI texture(int display, bool gpu);

    // Decodes a stream item [tag, ...]; throws BridgeException "unreachable" for another tag.
    static EventToUI fromWire(const WireValue &item);

    Kind kind() const { return m_kind; }
    const QString &text() const { return m_text; } // event: field0
    int display() const { return m_display; }      // rgba, texture: field0
    bool gpu() const { return m_gpu; }             // texture: field1

    QString toString() const;

    bool operator==(const EventToUI &other) const;
    bool operator!=(const EventToUI &other) const { return !(*this == other); }

private:
    Kind m_kind = Kind::Event;
    QString m_text;
    int m_display = 0;
    bool m_gpu = false;
};

size_t qHash(const EventToUI &e, size_t seed = 0) noexcept;

} // namespace lv::bridge
