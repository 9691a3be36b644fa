/*
 * Queues links and argument lists until open() runs, then emits them as signals; a receiver's
 * refusal returns to the pusher through m_refusal, so it must be set before the emit returns.
 */
#include "platform/uri_link_stream.h"

#include <utility>

namespace lv::platform {

QString UriLinkStream::push(const QString &link)
{
    if (!m_open) {
        m_kept.append({link, {}});
        return {};
    }
    // Drops a refusal left by kept entries, whose senders already got an empty answer.
    m_refusal.clear();
    emit linkReceived(link);
    return std::exchange(m_refusal, QString());
}

QString UriLinkStream::pushArguments(const QStringList &args)
{
    if (!m_open) {
        m_kept.append({std::nullopt, args});
        return {};
    }
    m_refusal.clear();
    emit argumentsReceived(args);
    return std::exchange(m_refusal, QString());
}

void UriLinkStream::refuseDelivered(const QString &why)
{
    m_refusal = why;
}

void UriLinkStream::open()
{
    if (m_open)
        return;
    m_open = true;
    for (const Kept &kept : std::exchange(m_kept, {})) {
        if (kept.link)
            emit linkReceived(*kept.link);
        else
            emit argumentsReceived(kept.args);
    }
}

} // namespace lv::platform
