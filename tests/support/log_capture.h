#pragma once

// Collects the log lines of one logging category while it lives, for tests that check what was
// logged (and that nothing else was). The category "*" collects the lines of every category.

#include <QLoggingCategory>
#include <QStringList>

namespace lvtest {

class LogCapture
{
public:
    explicit LogCapture(const char *category);
    ~LogCapture();

    QStringList lines() const { return m_lines; }
    void clear() { m_lines.clear(); }
    // Lines that start with prefix.
    QStringList linesStartingWith(const QString &prefix) const;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &msg);

    QByteArray m_category;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
    static LogCapture *s_current;
};

} // namespace lvtest
