/*
 * Collects typed letters into a search word and tells the list whether to search again or step on,
 * judged by the gap since the previous key.
 */
#include "desktop/widgets/timeout_string_buffer.h"

#include <QDateTime>
#include <QElapsedTimer>

namespace lv {

TimeoutStringBuffer::TimeoutStringBuffer(Clock clock)
    : m_clock(std::move(clock))
    , m_lastInput(now())
{}

qint64 TimeoutStringBuffer::now() const
{
    if (m_clock)
        return m_clock();
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

ListSearchAction TimeoutStringBuffer::input(QChar character)
{
    const QString c = QString(character).toLower();
    const qint64 at = now();
    ListSearchAction action;
    // A gap of exactly 1500 ms still extends the word. Quick "a", "b" gives "ab"; quick "a", "a"
    // keeps "a".
    if (at - m_lastInput > kTimeoutMs) {
        m_buffer = c;
        action = ListSearchAction::search;
    } else if (c == m_buffer) {
        action = ListSearchAction::next;
    } else {
        m_buffer += c;
        action = ListSearchAction::search;
    }
    m_lastInput = at;
    return action;
}

} // namespace lv
