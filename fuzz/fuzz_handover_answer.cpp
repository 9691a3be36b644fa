// The answer a later start reads from the running program's socket: whatever its bytes, it is
// read as one of the known answers or as an error, never a crash; a refusal's reason, which the
// start prints for its user, is non-empty UTF-8 text without control characters.

#include "platform/single_instance.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using lv::platform::SingleInstance;
    using Outcome = SingleInstance::Handover::Outcome;
    const QByteArray answer(reinterpret_cast<const char *>(data), qsizetype(size));
    const SingleInstance::Handover handover = SingleInstance::answerOf(answer);
    if (handover.dropped || handover.outcome == Outcome::NobodyListens)
        __builtin_trap();
    if (handover.outcome != Outcome::Taken && handover.reason.trimmed().isEmpty())
        __builtin_trap();
    if (handover.outcome == Outcome::Refused) {
        if (answer.size() > SingleInstance::kMaxAnswerSize)
            __builtin_trap();
        for (QChar c : handover.reason) {
            if (c.category() == QChar::Other_Control || c == QChar::ReplacementCharacter)
                __builtin_trap();
        }
    }
    return 0;
}
