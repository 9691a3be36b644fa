/*
 * Rethrows a future's stored exception to learn its type and writes its message, where it has one,
 * to the debug log.
 */
#include "ui/widgets/future_builder.h"

namespace lv {

Q_LOGGING_CATEGORY(lcFutureBuilder, "lumivane.futurebuilder")

void logFutureBuilderError(std::exception_ptr error)
{
    // error must hold an exception: rethrowing a null pointer is undefined.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        qCDebug(lcFutureBuilder) << "future failed:" << e.what();
    } catch (...) {
        qCDebug(lcFutureBuilder) << "future failed";
    }
}

} // namespace lv
