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

// The most characters a peer ID from a link or the command line may have: room for an ID with
// its server and key ("ID@host?key=..."), a host name being up to 253 characters.
inline constexpr qsizetype kMaxPeerIdLength = 512;

// Why a peer ID from outside the interface (a link, the command line, a later start's arguments)
// is refused, or an empty text when it may be requested. Any text the connect field would take
// may: not one with control characters, text that was not UTF-8 (decoded to replacement
// characters), a ".." path segment, or more than kMaxPeerIdLength characters. The reason never
// quotes the ID.
QString peerIdRefusal(const QString &id);

// Why a later start's arguments are refused before they are handed to the running program: a
// peer ID their flags (--connect <id> and the like) name that peerIdRefusal refuses. Such a start
// has no core to name the product's scheme, so arguments that begin with something that may be a
// link ("x://...") are not judged here: the running program reads them, and refuses what it will
// not open. Empty when there is nothing to refuse.
QString startArgumentsRefusal(const QStringList &args);

// The command-line arguments a link stands for; none when the link is rejected, an empty list
// when it only asks for the main window.
std::optional<QStringList> urlLinkToCmdArgs(const UriLink &uri);

// Walks the flags; none when no kind flag with a non-empty peer ID was found. The peer ID is
// taken without its spaces (trimID). A value flag that stands last, without its value, is
// ignored.
std::optional<SessionFlags> parseSessionFlags(const QStringList &args);

// The request handleUriLink works on: command-line arguments, a parsed link or a link text.
struct UriLinkRequest
{
    QStringList cmdArgs;
    std::optional<UriLink> uri;
    QString uriString;
};

// What a request asked for: nothing (refused, or no session flags), only the main window, or a
// session.
enum class UriLinkOutcome { none, mainWindow, session };

// The prefix of the product's links ("lumivane://"), as the core names it; empty when the core
// cannot say, and then no text is taken for a link.
QString productLinkPrefix(WindowContext &context);
// Whether text is a link of the product's scheme (schemes compare without case). Only such a text
// is a link: any other, "https://..." or a password that holds "://", stays what it is.
bool isProductLink(const QString &text, const QString &prefix);

// Requests what the link or the flags ask for. A link of another scheme is refused. The session
// itself is requested from the manager once the current work is done. When refusal is given, a
// link of the product's scheme that is rejected, a link of any scheme while the core names no
// prefix (none can be read then), or a refused peer ID, sets it to why, in words for the user
// whose start asked for it (never quoting the ID): "the running program refused " comes before
// them.
UriLinkOutcome openUriLink(WindowContext &context, const UriLinkRequest &request,
                           QString *refusal = nullptr);
// True when a session was requested or the main window was asked for.
inline bool handleUriLink(WindowContext &context, const UriLinkRequest &request)
{
    return openUriLink(context, request) != UriLinkOutcome::none;
}

// The main window's start-up link, from the link stream, and what it asked for.
QCoro::Task<UriLinkOutcome> initUniLinks(WindowContext &context);
// Follows the link stream: the links and the arguments that later starts hand over are handled
// here; arguments that ask for no session and are not refused bring the main window forward, as a
// plain start does. Disconnect the answer to stop.
QList<QMetaObject::Connection> listenUniLinks(WindowContext &context);

} // namespace lv
