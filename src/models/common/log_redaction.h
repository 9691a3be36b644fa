#pragma once

// What may be written to a log of the things that carry secrets: command lines, the JSON that
// windows hand each other (session arguments with a password, a connection token, a switch
// UUID), links, core events and server bodies. Every secret is replaced by kLogMask; everything
// else stays as it was, so the line still says what was asked.
//
// Call these only inside the logging statement (qCDebug evaluates its operands only when the
// category is on): they parse what they are given.

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace lv {

inline constexpr char kLogMask[] = "***";

// Whether a key (of JSON, of a link's query, a flag's name) names a secret: passwords, tokens,
// secrets, one-time and verification codes, switch UUIDs. Case, '_', '-' and spaces do not count
// ("connToken", "access_token", "tfa-code", "verification code").
bool isSecretKey(QStringView key);

// One text: JSON text (an object or a list, nested, also JSON carried as a text within it) with
// the values of secret keys masked, key order kept; a link as redactedLink; any other text (JSON
// that does not parse among it) with its "secret": value pairs, secret=value pairs and links
// masked.
QString redactedText(const QString &text);

// A JSON value, compact: a text as redactedText, an object or a list with secrets masked.
QString redactedJson(const QJsonValue &value);

// A link: a password in its user part is masked, and so is its query: every value for a link
// of the product's own scheme (anything but web addresses: its query carries the session's
// password and switch UUID), the values of secret keys for a web address. Scheme, host and path
// stay.
QString redactedLink(const QString &link);

// Command-line arguments, joined by spaces: the value after a secret flag ("--password x") or in
// it ("--password=x") masked, and every other argument as redactedText.
QString redactedArguments(const QStringList &args);

// A text another machine chose (a peer's file name, path or error): control characters, line and
// paragraph separators and direction overrides written as escapes ("\\n", "\\u2028"), and "\\"
// doubled, so that it stays on its own line and reads the same way round. Everything else stays.
QString peerTextForLog(QStringView text);
// The same for UTF-8 text, such as an error's what(): a peer's or a server's answer often rides in
// it.
QString peerTextForLog(const char *utf8);

} // namespace lv
