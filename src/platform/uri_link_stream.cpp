#include "platform/uri_link_stream.h"

#include <utility>

namespace lv::platform {

void UriLinkStream::push(const QString &link)
{
    if (!m_open) {
        m_kept.append({link, {}});
        return;
    }
    emit linkReceived(link);
}

void UriLinkStream::pushArguments(const QStringList &args)
{
    if (!m_open) {
        m_kept.append({std::nullopt, args});
        return;
    }
    emit argumentsReceived(args);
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
