#pragma once

#include "bridge/wire_value.h"

#include <QString>

#include <exception>

namespace lv::bridge {

// A failed core call: the core's error reply, or a failed synchronous call ("EXECUTE_SYNC" when
// the core answered an error, "EXECUTE_SYNC_ABORT" when the call or its decoding failed).
class CoreCallException : public std::exception
{
public:
    CoreCallException(QString code, QString message, WireValue details = {});

    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }
    const WireValue &details() const { return m_details; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_code;
    QString m_message;
    WireValue m_details;
    QByteArray m_what;
};

// Every other failure of the bridge: an export that could not be found, a malformed reply, an
// argument that does not fit its native type, a second bridge in one window.
class BridgeException : public std::exception
{
public:
    explicit BridgeException(QString text);

    const QString &text() const { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};

// The text of any failure, for logs and for the sync path's abort message.
QString describeException(const std::exception_ptr &e);

} // namespace lv::bridge
