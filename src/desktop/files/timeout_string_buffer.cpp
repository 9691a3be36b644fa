/*
 * Builds a lowercase search word from typed characters and uses the time since the last input to
 * decide whether a character starts a new word.
 */
#include "desktop/files/timeout_string_buffer.h"

#include "reactive/clock.h"

namespace lv {

TimeoutStringBuffer::TimeoutStringBuffer()
    : m_lastInput(Clock::current().monotonicMs())
{}

ListSearchAction TimeoutStringBuffer::input(QChar character)
{
    const QString c = QString(character).toLower();
    const qint64 at = Clock::current().monotonicMs();
    ListSearchAction action;
    if (at - m_lastInput > kTimeoutMs) {
        m_buffer = c;
        action = ListSearchAction::search;
    } else if (c == m_buffer) {
        // Typing a, a keeps the word "a"; typing a, b, b makes "abb".
        action = ListSearchAction::next;
    } else {
        m_buffer += c;
        action = ListSearchAction::search;
    }
    m_lastInput = at;
    return action;
}

} // namespace lv
