// The snapshot of a moving tab, which another window of this process sends: read strictly, a
// snapshot is either refused whole or read, and what is read writes back to a text that reads
// again to the same snapshot; the request that asks for it is read the same way.

#include "models/session/cached_session_data.h"
#include "models/session/session_records.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A refused snapshot is logged; the log is not what is tried here.
    QLoggingCategory::setFilterRules(QStringLiteral("lumivane.*=false"));
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto snapshot = lv::CachedPeerData::fromString(text)) {
        const QString written = snapshot->toString();
        const auto again = lv::CachedPeerData::fromString(written);
        if (!again || again->toString() != written)
            __builtin_trap();
    }
    (void)lv::parseCachedSessionDataRequest(QJsonValue(text));
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (document.isObject())
        (void)lv::parseCachedSessionDataRequest(QJsonValue(document.object()));
    return 0;
}
