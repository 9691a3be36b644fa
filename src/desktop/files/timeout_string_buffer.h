#pragma once

#include <QString>

namespace lv {

enum class ListSearchAction { search, next };

// Type-ahead text of a list: characters typed within 1.5 s of each other make one search word;
// the same single letter again asks for the next match.
class TimeoutStringBuffer
{
public:
    static constexpr qint64 kTimeoutMs = 1500;
    TimeoutStringBuffer();

    ListSearchAction input(QChar character);
    const QString &buffer() const { return m_buffer; }

private:
    QString m_buffer;
    qint64 m_lastInput;
};

} // namespace lv
