/*
 * Turns links and command-line flags into session requests, with openUriLink as the meeting point.
 * A link passes UriLink::parse and urlLinkToCmdArgs and becomes the same kind of flag list that a
 * later start hands over, so parseSessionFlags and peerIdRefusal judge both alike. What passes is
 * spawned as requestSession, which calls the window manager once the current work is over. The
 * core has to name its link prefix before a text can be read as a link, so openUriLink asks for
 * that first. Refusal texts go back through the link stream to the start that asked.
 */
#include "models/windows/uri_links.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/formatter/id_formatter.h"
#include "models/common/log_redaction.h"
#include "models/windows/multi_window_manager.h"
#include "platform/uri_link_stream.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"

#include <QByteArray>
#include <QPointer>
#include <QRegularExpression>

#include <array>

namespace lv {

Q_LOGGING_CATEGORY(lcUriLinks, "lumivane.links")

namespace {

// The characters a URI scheme may hold: a letter first, then also digits, '+', '-' and '.'. The
// ranges are spelled out in ASCII, since QChar::isLetter would let letters of other scripts
// through.
bool isSchemeChar(QChar c, bool first)
{
    if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
        (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
        return true;
    if (first)
        return false;
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') ||
           c == QLatin1Char('-') || c == QLatin1Char('.');
}

// Percent-decodes text (as UTF-8); none for a '%' not followed by two hex digits.
std::optional<QString> decode(const QString &text, bool plusIsSpace)
{
    // Works on bytes and makes text of them at the end, because one character may be spread over
    // several escapes: "%C3%A9" gives the bytes C3 and A9, which together are one "é". Bytes that
    // are not UTF-8 become replacement characters here, and peerIdRefusal later refuses an ID that
    // holds them.
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c == '%') {
            // Both digits must lie inside the text: in "a%4" the '%' is at 1, and 1 + 2 reaches
            // the size of 3, so it is refused. The uchar casts matter, as isxdigit is undefined
            // for the negative values that bytes above 127 have where char is signed.
            if (i + 2 >= in.size() || !isxdigit(uchar(in.at(i + 1))) ||
                !isxdigit(uchar(in.at(i + 2))))
                return std::nullopt;
            out.append(char(QByteArray::fromHex(in.mid(i + 1, 2)).at(0)));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.append(' ');
        } else {
            out.append(c);
        }
    }
    return QString::fromUtf8(out);
}

struct KindFlag
{
    const char *flag;
    UriLinkType kind;
};

// Which session kind a flag asks for. "--terminal" and "--terminal-admin" share a kind, and
// parseSessionFlags tells them apart in terminalAdmin. Without their dashes the names are also the
// authorities urlLinkToCmdArgs accepts, so the two lists must change together: an authority
// missing here would build a command that matches no kind.
constexpr std::array<KindFlag, 8> kKindFlags{{
    {"--connect", UriLinkType::remoteDesktop},
    {"--play", UriLinkType::remoteDesktop},
    {"--file-transfer", UriLinkType::fileTransfer},
    {"--view-camera", UriLinkType::viewCamera},
    {"--port-forward", UriLinkType::portForward},
    {"--rdp", UriLinkType::rdp},
    {"--terminal", UriLinkType::terminal},
    {"--terminal-admin", UriLinkType::terminal},
}};

constexpr char kTerminalAdminFlag[] = "--terminal-admin";
constexpr char kPasswordFlag[] = "--password";
constexpr char kSwitchUuidFlag[] = "--switch_uuid";
constexpr char kRelayFlag[] = "--relay";

// Takes the first entry whose name matches without regard to case; key itself must be given in
// lower case. A name without a value gives an empty text and not none, so "?relay" counts as
// present.
std::optional<QString> queryValue(const UriLink &uri, const char *key)
{
    for (const auto &[name, value] : uri.query) {
        if (name.toLower() == QLatin1String(key))
            return value;
    }
    return std::nullopt;
}

// Takes its flags by value and the context through a QPointer, because it runs on after
// openUriLink has returned, and the window may be gone when the delay ends.
QCoro::Task<void> requestSession(QPointer<WindowContext> context, SessionFlags flags)
{
    // Once the current work (the start-up, the event that brought the link) is done.
    co_await reactive::delay(std::chrono::milliseconds(0));
    if (!context)
        co_return;
    LumiVaneMultiWindowManager &manager = context->lumiVaneWinManager();
    // Just the remote desktop takes the switch UUID, and just the terminal takes the administrator
    // flag; for other kinds they are dropped. Port forwarding and RDP share one call and differ in
    // its second argument.
    switch (flags.kind) {
    case UriLinkType::remoteDesktop:
        co_await manager.newRemoteDesktop(flags.peerId, flags.forceRelay, flags.password,
                                          std::nullopt, flags.switchUuid);
        break;
    case UriLinkType::fileTransfer:
        co_await manager.newFileTransfer(flags.peerId, flags.forceRelay, flags.password);
        break;
    case UriLinkType::viewCamera:
        co_await manager.newViewCamera(flags.peerId, flags.forceRelay, flags.password);
        break;
    case UriLinkType::portForward:
        co_await manager.newPortForward(flags.peerId, false, flags.forceRelay, flags.password);
        break;
    case UriLinkType::rdp:
        co_await manager.newPortForward(flags.peerId, true, flags.forceRelay, flags.password);
        break;
    case UriLinkType::terminal:
        co_await manager.newTerminal(flags.peerId, flags.forceRelay, flags.password, std::nullopt,
                                     std::nullopt, flags.terminalAdmin);
        break;
    }
}

// Whether text may be a link ("x://..."): what a start without its core's prefix cannot judge, and
// what a running program whose core names no prefix cannot read.
bool mayBeLink(const QString &text)
{
    return text.contains(QLatin1String("://"));
}

// A text for a log line: a link of the product's scheme with its secrets masked; of anything else
// nothing, since it may be anything (a password that holds "://").
QString loggableLink(const QString &text, const QString &prefix)
{
    return isProductLink(text, prefix) ? redactedLink(text)
                                       : QStringLiteral("(not a link of this program)");
}

} // namespace

std::optional<UriLink> UriLink::parse(const QString &text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt;
    for (qsizetype i = 0; i < colon; ++i) {
        if (!isSchemeChar(text.at(i), i == 0))
            return std::nullopt;
    }
    UriLink link;
    link.scheme = text.left(colon).toLower();
    QString rest = text.mid(colon + 1);
    // The fragment goes first, so that a '?' inside it is not taken for the start of the query.
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        rest.truncate(hash);
    QString queryText;
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    if (question >= 0) {
        queryText = rest.mid(question + 1);
        rest.truncate(question);
    }
    QString rawAuthority;
    QString rawPath = rest;
    if (rest.startsWith(QLatin1String("//"))) {
        // The search starts behind the two slashes. For "//host/r" it finds 6, so the authority is
        // the 4 characters from 2, "host", and the path "/r" keeps its slash, which
        // urlLinkToCmdArgs counts on.
        const qsizetype slash = rest.indexOf(QLatin1Char('/'), 2);
        rawAuthority = slash < 0 ? rest.mid(2) : rest.mid(2, slash - 2);
        rawPath = slash < 0 ? QString() : rest.mid(slash);
    }
    // Decoded after the split, so an escaped separator stays part of its piece: "a%2Fb" is one
    // authority, "a/b". A '+' stays a plus here and means a space in the query alone.
    const auto authority = decode(rawAuthority, false);
    const auto path = decode(rawPath, false);
    if (!authority || !path)
        return std::nullopt;
    link.authority = *authority;
    link.path = *path;
    const QStringList pieces = queryText.split(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        // Cut at the first '=', so a value may hold more of them: "key=ab==" gives "key" and
        // "ab==". One piece that does not decode rejects the whole link.
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        const auto key = decode(eq < 0 ? piece : piece.left(eq), true);
        const auto value = decode(eq < 0 ? QString() : piece.mid(eq + 1), true);
        if (!key || !value)
            return std::nullopt;
        link.query.append({*key, *value});
    }
    return link;
}

// Chooses a command and a peer ID by the authority: "//file-transfer/123" becomes "--file-transfer
// 123", and "//123456789/r" becomes "--connect 123456789/r". The order of the branches matters:
// "config" and "password" must be turned away before the last one, which would take them for peer
// IDs.
std::optional<QStringList> urlLinkToCmdArgs(const UriLink &uri)
{
    static const QStringList kindAuthorities = {
        QStringLiteral("connect"),       QStringLiteral("play"),
        QStringLiteral("file-transfer"), QStringLiteral("view-camera"),
        QStringLiteral("port-forward"),  QStringLiteral("rdp"),
        QStringLiteral("terminal"),      QStringLiteral("terminal-admin")};
    const QString &authority = uri.authority;
    const QString &path = uri.path;
    const QString lowered = authority.toLower();

    QString command;
    QString peerId;
    const auto onlySlashes = [&path] {
        for (QChar c : path) {
            if (c != QLatin1Char('/'))
                return false;
        }
        return true;
    };
    // The path must hold more than its slash. "//connect/" fails here and in the branches below,
    // so it is rejected rather than opened as a peer named "connect".
    if (kindAuthorities.contains(lowered) && path.size() > 1) {
        command = QStringLiteral("--") + lowered;
        peerId = path.mid(1);
    } else if (lowered == QLatin1String("connection") && path.startsWith(QLatin1String("/new/"))) {
        command = QStringLiteral("--connect");
        peerId = path.mid(5);
    } else if (lowered == QLatin1String("config") || lowered == QLatin1String("password")) {
        return std::nullopt;
    } else if (authority.isEmpty()) {
        if (onlySlashes())
            return QStringList();
    } else if (!kindAuthorities.contains(lowered) && authority.size() >= 3 &&
               (path.isEmpty() || path == QLatin1String("/") || path == QLatin1String("/r") ||
                path.startsWith(QLatin1String("/r@")))) {
        command = QStringLiteral("--connect");
        // The suffix "/r" or "/r@..." belongs to the ID and stays attached; a lone "/" is dropped.
        peerId = path.size() > 1 ? authority + path : authority;
    }
    if (command.isEmpty() || peerId.isEmpty())
        return std::nullopt;

    // The peer ID must stay at index 1, where the key is attached to it: "123" with "?key=abc"
    // becomes "123?key=abc", and peerIdRefusal later measures the two together.
    QStringList args{command, peerId};
    if (const auto key = queryValue(uri, "key"))
        args[1] += QStringLiteral("?key=") + *key;
    if (const auto password = queryValue(uri, "password"))
        args << QLatin1String(kPasswordFlag) << *password;
    if (const auto switchUuid = queryValue(uri, "switch_uuid"))
        args << QLatin1String(kSwitchUuidFlag) << *switchUuid;
    if (queryValue(uri, "relay"))
        args << QLatin1String(kRelayFlag);
    return args;
}

// Walks from left to right and steps over unknown arguments. A later kind overrides an earlier
// one: "--terminal 1 --connect 2" asks for a remote desktop of 2. A value flag takes the next
// argument whatever it looks like, so a password may begin with "--".
std::optional<SessionFlags> parseSessionFlags(const QStringList &args)
{
    SessionFlags flags;
    bool kindFound = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        const bool hasValue = i + 1 < args.size();
        if (arg == QLatin1String(kRelayFlag)) {
            flags.forceRelay = true;
            continue;
        }
        if (arg == QLatin1String(kPasswordFlag)) {
            if (hasValue)
                flags.password = args.at(++i);
            continue;
        }
        if (arg == QLatin1String(kSwitchUuidFlag)) {
            if (hasValue)
                flags.switchUuid = args.at(++i);
            continue;
        }
        for (const KindFlag &kind : kKindFlags) {
            if (arg != QLatin1String(kind.flag))
                continue;
            // A kind flag without its value asks for nothing.
            if (hasValue) {
                kindFound = true;
                flags.kind = kind.kind;
                // An ID written in its shown form ("123 456 789") names the same peer: the
                // session, its tab and its window's title take it without the spaces, as the
                // connection panel sends a typed one.
                flags.peerId = trimID(args.at(++i));
                // Set anew for the latest kind, while terminalAdminSeen stays true once set. After
                // "--terminal-admin 1 --connect 2" the first is false and the second true.
                flags.terminalAdmin = arg == QLatin1String(kTerminalAdminFlag);
                flags.terminalAdminSeen = flags.terminalAdminSeen || flags.terminalAdmin;
            }
            break;
        }
    }
    if (!kindFound || flags.peerId.isEmpty())
        return std::nullopt;
    return flags;
}

QString peerIdRefusal(const QString &id)
{
    if (id.isEmpty())
        return QStringLiteral("it is empty");
    if (id.size() > kMaxPeerIdLength)
        return QStringLiteral("it is longer than %1 characters").arg(kMaxPeerIdLength);
    if (!id.isValidUtf16() || id.contains(QChar::ReplacementCharacter))
        return QStringLiteral("it holds bytes that are not UTF-8");
    for (QChar c : id) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("it holds a control character");
    }
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    // Whole segments are compared, with both kinds of slash as separators: "a/../b" holds the
    // segment ".." and is refused, while "a..b" is one segment and passes.
    if (id.split(separators).contains(QLatin1String("..")))
        return QStringLiteral("it holds a \"..\" path segment");
    return {};
}

QString startArgumentsRefusal(const QStringList &args)
{
    // A first argument that may be a link is the running program's to read: whether it is one
    // of ours takes the core, and a link of ours is read instead of the arguments after it.
    if (args.isEmpty() || mayBeLink(args.first()))
        return {};
    if (const auto flags = parseSessionFlags(args))
        return peerIdRefusal(flags->peerId);
    return {};
}

QString productLinkPrefix(WindowContext &context)
{
    try {
        return context.platformFFI().ffiBind().mainUriPrefixSync();
    } catch (const std::exception &e) {
        qCDebug(lcUriLinks) << "Failed to get the link prefix:" << e.what();
        return {};
    }
}

bool isProductLink(const QString &text, const QString &prefix)
{
    // The empty prefix has to be ruled out first, because a text of any kind starts with an empty
    // one and would pass as a link.
    return !prefix.isEmpty() && text.startsWith(prefix, Qt::CaseInsensitive);
}

// Brings the request down to one argument list, then acts on it. cmdArgs win over uri, and uri
// over uriString. refusal is written when there is a reason to give and otherwise left as it was,
// so callers pass in an empty text and test it afterwards.
UriLinkOutcome openUriLink(WindowContext &context, const UriLinkRequest &request, QString *refusal)
{
    const auto refuseLink = [refusal] {
        if (refusal)
            *refusal = QStringLiteral("the link of this start: it asks for nothing this program "
                                      "opens");
    };
    // Without the core's prefix no link can be told from one of another scheme: a link is
    // refused rather than dropped unread, so that the start that brought it learns why.
    const auto refuseUnreadableLink = [refusal] {
        qCWarning(lcUriLinks) << "Refused a link: the core names no link prefix";
        if (refusal)
            *refusal = QStringLiteral("the link of this start: its core names no link prefix, "
                                      "so it cannot read links");
    };
    std::optional<QStringList> args;
    if (request.cmdArgs.isEmpty()) {
        // Nothing given (a plain start): nothing to refuse.
        if (!request.uri && request.uriString.isEmpty())
            return UriLinkOutcome::none;
        const QString prefix = productLinkPrefix(context);
        if (prefix.isEmpty()) {
            refuseUnreadableLink();
            return UriLinkOutcome::none;
        }
        // parse drops the separator, so "://" is put back to compare the scheme with a prefix that
        // includes it.
        const bool ours = request.uri
                              ? isProductLink(request.uri->scheme + QStringLiteral("://"), prefix)
                              : isProductLink(request.uriString, prefix);
        if (!ours) {
            qCInfo(lcUriLinks) << "Refused a text that is not a link of this program";
            return UriLinkOutcome::none;
        }
        QString source;
        if (request.uri) {
            args = urlLinkToCmdArgs(*request.uri);
            // Built without the query, which is where a password or key would be.
            source = redactedLink(request.uri->scheme + QStringLiteral("://") +
                                  request.uri->authority + request.uri->path);
        } else {
            source = redactedLink(request.uriString);
            if (const auto parsed = UriLink::parse(request.uriString))
                args = urlLinkToCmdArgs(*parsed);
        }
        if (!args) {
            qCInfo(lcUriLinks).noquote() << "Refused link:" << source;
            refuseLink();
            return UriLinkOutcome::none;
        }
    } else {
        // Only a first argument of the product's scheme is a link; any other argument, one that
        // holds "://" too, stays an argument.
        args = request.cmdArgs;
        const QString &first = request.cmdArgs.first();
        const QString prefix = productLinkPrefix(context);
        if (prefix.isEmpty() && mayBeLink(first)) {
            refuseUnreadableLink();
            return UriLinkOutcome::none;
        }
        if (isProductLink(first, prefix)) {
            const auto parsed = UriLink::parse(first);
            if (parsed)
                args = urlLinkToCmdArgs(*parsed);
            if (!args) {
                qCInfo(lcUriLinks).noquote() << "Refused link:" << redactedLink(first);
                refuseLink();
                return UriLinkOutcome::none;
            }
        }
    }

    if (args->isEmpty()) {
        reactive::spawn(context.lumiVaneWinManager().windowOnTop(), "windowOnTop");
        return UriLinkOutcome::mainWindow;
    }
    const std::optional<SessionFlags> flags = parseSessionFlags(*args);
    if (!flags) {
        qCInfo(lcUriLinks).noquote() << "No session requested by:" << redactedArguments(*args);
        return UriLinkOutcome::none;
    }
    if (const QString why = peerIdRefusal(flags->peerId); !why.isEmpty()) {
        // Said on stderr whatever the log rules, and never with the ID's own bytes.
        qCWarning(lcUriLinks).noquote() << "Refused a peer ID:" << why;
        if (refusal)
            *refusal = QStringLiteral("a peer ID of this start: ") + why;
        return UriLinkOutcome::none;
    }
    // Set before the session is spawned, so the variable is there when the request runs. A failure
    // is logged and the session is still requested.
    if (flags->terminalAdminSeen) {
        try {
            context.platformFFI().ffiBind().mainSetEnv(QStringLiteral("IS_TERMINAL_ADMIN"),
                                                       QStringLiteral("Y"));
        } catch (const std::exception &e) {
            qCWarning(lcUriLinks) << "Failed to set the terminal's administrator flag:" << e.what();
        }
    }
    reactive::spawn(requestSession(&context, *flags), "session request");
    return UriLinkOutcome::session;
}

// Handles the link the program was started with. A missing stream and a missing or empty link give
// none, and so does an exception, which is logged here rather than passed on to the caller.
QCoro::Task<UriLinkOutcome> initUniLinks(WindowContext &context)
{
    try {
        const auto stream = context.registry().tryFind<platform::UriLinkStream>();
        const std::optional<QString> link = stream ? stream->initialLink() : std::nullopt;
        qCDebug(lcUriLinks).noquote()
            << "initialLink: " + (link ? loggableLink(*link, productLinkPrefix(context))
                                       : QStringLiteral("null"));
        if (!link || link->isEmpty())
            co_return UriLinkOutcome::none;
        co_return openUriLink(context, {.uriString = *link});
    } catch (const std::exception &e) {
        qCDebug(lcUriLinks) << "initUniLinks:" << e.what();
        co_return UriLinkOutcome::none;
    }
}

QList<QMetaObject::Connection> listenUniLinks(WindowContext &context)
{
    const auto stream = context.registry().tryFind<platform::UriLinkStream>();
    if (!stream)
        return {};
    QPointer<WindowContext> guard = &context;
    // What the program refuses goes back to the start that asked for it, where its user sees why.
    platform::UriLinkStream *source = stream.get();
    QList<QMetaObject::Connection> connections;
    connections << QObject::connect(
        stream.get(), &platform::UriLinkStream::linkReceived, &context,
        [guard, source](const QString &link) {
            if (!guard)
                return;
            if (link.isEmpty()) {
                qCDebug(lcUriLinks) << "uni listen error: uri is empty.";
                return;
            }
            qCDebug(lcUriLinks).noquote()
                << "A uri was received: " + loggableLink(link, productLinkPrefix(*guard));
            QString refusal;
            openUriLink(*guard, {.uriString = link}, &refusal);
            if (!refusal.isEmpty())
                source->refuseDelivered(refusal);
        });
    // The arguments of a later start: a link of the product's scheme, "--connect ID" and the like
    // ask for what they name. One that asks for no session (a plain start, "--relay" alone, a
    // flag this program does not know) asks for the main window: its user started the program
    // and expects to see it. What is refused says why instead.
    connections << QObject::connect(
        stream.get(), &platform::UriLinkStream::argumentsReceived, &context,
        [guard, source](const QStringList &args) {
            if (!guard)
                return;
            qCDebug(lcUriLinks).noquote()
                << "Arguments of a later start:" << redactedArguments(args);
            QString refusal;
            // A mainWindow outcome needs nothing more, since openUriLink has already asked for the
            // window to come forward; none without a refusal is the case left to do so here.
            const UriLinkOutcome outcome = openUriLink(*guard, {.cmdArgs = args}, &refusal);
            if (!refusal.isEmpty())
                source->refuseDelivered(refusal);
            else if (outcome == UriLinkOutcome::none)
                reactive::spawn(guard->lumiVaneWinManager().windowOnTop(), "windowOnTop");
        });
    connections << QObject::connect(
        stream.get(), &platform::UriLinkStream::errorOccurred, &context,
        [](const QString &error) { qCDebug(lcUriLinks).noquote() << "uni links error: " + error; });
    return connections;
}

} // namespace lv
