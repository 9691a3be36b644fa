// Links of the URI scheme and command-line session flags, as they arrive from outside: the input
// is read once as a link text and once as an argument list (arguments separated by NUL bytes).
// Whatever it holds must be converted, refused or ignored, never crash; nor may redacting it for
// a log line.

#include "models/common/log_redaction.h"
#include "models/windows/uri_links.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    const QString text = QString::fromUtf8(bytes);
    if (const auto link = lv::UriLink::parse(text)) {
        if (const auto args = lv::urlLinkToCmdArgs(*link)) {
            // A converted link is walked like a command line.
            (void)lv::parseSessionFlags(*args);
            (void)lv::redactedArguments(*args);
        }
    }
    (void)lv::redactedLink(text);
    // The same text as a logged value: JSON, a link or plain text.
    (void)lv::redactedText(text);

    QStringList args;
    for (const QByteArray &part : bytes.split('\0'))
        args << QString::fromUtf8(part);
    if (const auto flags = lv::parseSessionFlags(args)) {
        if (flags->peerId.isEmpty())
            __builtin_trap();
        (void)lv::peerIdRefusal(flags->peerId);
    }
    (void)lv::redactedArguments(args);
    return 0;
}
