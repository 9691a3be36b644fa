/*
 * Builds the bridge's two exception types with their what() text already encoded as UTF-8, so
 * what() only returns a pointer into a stored buffer, and turns an exception_ptr back into text by
 * rethrowing it.
 */
#include "bridge/core_call_exception.h"

namespace lv::bridge {

CoreCallException::CoreCallException(QString code, QString message, WireValue details)
    : m_code(std::move(code))
    , m_message(std::move(message))
    , m_details(std::move(details))
{
    // Reads the members, because the parameters have been moved from by now.
    m_what = QStringLiteral("CoreCallException(%1, %2)").arg(m_code, m_message).toUtf8();
}

BridgeException::BridgeException(QString text)
    : m_text(std::move(text))
    , m_utf8(m_text.toUtf8())
{}

QString describeException(const std::exception_ptr &e)
{
    // std::rethrow_exception() needs a non-null pointer, so a null one gives an empty text.
    if (!e)
        return {};
    try {
        std::rethrow_exception(e);
    } catch (const CoreCallException &c) {
        return QString::fromUtf8(c.what());
    } catch (const BridgeException &b) {
        return b.text();
    } catch (const std::exception &s) {
        return QString::fromUtf8(s.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

} // namespace lv::bridge
