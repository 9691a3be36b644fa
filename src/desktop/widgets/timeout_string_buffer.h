#pragma once

#include <QString>

#include <functional>

namespace lv {

enum class ListSearchAction { search, next };

// Type-ahead text of a list: characters typed within 1.5 s of each other make one search word;
// the same single letter again asks for the next match.
class TimeoutStringBuffer
{
public:
    static constexpr qint64 kTimeoutMs = 1500;
    using Clock = std::function<qint64()>;

    // clock answers the current time in milliseconds (the monotonic clock when empty).
    explicit TimeoutStringBuffer(Clock clock = {});

    ListSearchAction input(QChar character);
    const QString &buffer() const { return m_buffer; }

private:
    qint64 now() const;

    Clock m_clock;
    QString m_buffer;
    qint64 m_lastInput;
};

} // namespace lv
