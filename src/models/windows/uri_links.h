#pragma once

// Session requests from outside the interface: links of the product's URI scheme and the main
// window's command-line session flags, turned into requests to the multi-window manager.

#include "reactive/coro_task.h"

#include <QList>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace lv {

Q_DECLARE_LOGGING_CATEGORY(lcUriLinks)

class WindowContext;

// The kind of session a flag asks for.
enum class UriLinkType { remoteDesktop, fileTransfer, viewCamera, portForward, rdp, terminal };

// A link split into its parts, percent-decoded. The authority keeps its case (peer IDs are
// matched as written); query keys keep theirs too and are compared lower-cased.
struct UriLink
{
    QString scheme;
    QString authority;
    QString path;
    QList<QPair<QString, QString>> query;

    // None for a text that is not a link (no scheme, bad percent-encoding).
    static std::optional<UriLink> parse(const QString &text);
};

// What the command-line flags ask for.
struct SessionFlags
{
    UriLinkType kind = UriLinkType::remoteDesktop;
    QString peerId;
    std::optional<QString> password;
    std::optional<QString> switchUuid;
    std::optional<bool> forceRelay;
    // A "--terminal-admin" flag was walked (its value may have been overridden by a later kind).
    bool terminalAdminSeen = false;
    // The kind was set by "--terminal-admin".
    bool terminalAdmin = false;
};

// The command-line arguments a link stands for; none when the link is rejected, an empty list
// when it only asks for the main window.
std::optional<QStringList> urlLinkToCmdArgs(const UriLink &uri);

// Walks the flags; none when no kind flag with a non-empty peer ID was found. A value flag that
// stands last, without its value, is ignored.
std::optional<SessionFlags> parseSessionFlags(const QStringList &args);

// The request handleUriLink works on: command-line arguments, a parsed link or a link text.
struct UriLinkRequest
{
    QStringList cmdArgs;
    std::optional<UriLink> uri;
    QString uriString;
};

// True when a session was requested or the main window was asked for. The session itself is
// requested from the manager once the current work is done.
bool handleUriLink(WindowContext &context, const UriLinkRequest &request);

// The main window's start-up link, from the link stream; whether it was handled.
QCoro::Task<bool> initUniLinks(WindowContext &context);
// Follows the link stream: links are handled here, or handed to the core when handleByVellum is
// false (the connection-manager window). Disconnect the answer to stop.
QList<QMetaObject::Connection> listenUniLinks(WindowContext &context, bool handleByVellum = true);

} // namespace lv
