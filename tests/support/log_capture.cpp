/*
 * While an instance lives, Qt's message handler is swapped for one that appends matching lines to
 * that instance and hands the others to the handler it replaced. A static pointer links the two,
 * so one capture at a time works.
 */
#include "log_capture.h"

namespace lvtest {

LogCapture *LogCapture::s_current = nullptr;

LogCapture::LogCapture(const char *category)
    : m_category(category)
{
    QLoggingCategory::setFilterRules(QStringLiteral("%1.debug=true").arg(QLatin1String(category)));
    // Set before the handler is installed, so the first message already finds its instance.
    s_current = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    s_current = nullptr;
}

QStringList LogCapture::linesStartingWith(const QString &prefix) const
{
    QStringList out;
    for (const QString &line : m_lines) {
        if (line.startsWith(prefix))
            out << line;
    }
    return out;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    LogCapture *self = s_current;
    if (self && context.category &&
        (self->m_category == "*" || self->m_category == context.category)) {
        self->m_lines << msg;
        return;
    }
    if (self && self->m_previous)
        self->m_previous(type, context, msg);
}

} // namespace lvtest
