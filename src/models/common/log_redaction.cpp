/*
 * Masks secrets in texts, JSON, links and command lines before they are logged, and escapes text
 * so that it stays on one log line. A text is tried as JSON, then as a single link, and is
 * otherwise scanned for links and key-value pairs; strings found inside JSON go through the same
 * steps again. The depth is handed along through that recursion and bounds it. One test of the
 * key's name decides what is secret for all of these forms, and no state is kept between calls
 * apart from compiled patterns.
 */
#include "models/common/log_redaction.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <array>

namespace lv {

namespace {

using LogJson = nlohmann::ordered_json;

// Deeper than this, a value is masked whole: a log line needs no more, and the walk stays
// bounded for any input.
constexpr int kMaxRedactionDepth = 32;

// Compared with the end of a normalised key: "access_token" becomes "accesstoken", which ends in
// "token" and is therefore secret.
constexpr std::array<const char *, 4> kSecretEndings{"password", "passwd", "token", "secret"};
// Compared with the whole key, because as endings these short words would catch too much:
// "status_code" ends in "code" but stays readable. New entries must be lower case without
// separators, or they never match.
constexpr std::array<const char *, 13> kSecretNames{
    "pwd",        "code",     "otp",          "totp",
    "tfa",        "tfacode",  "emailcode",    "verificationcode",
    "switchuuid", "verifier", "codeverifier", "authorization",
    "cookie"};

// Declared ahead because maskTree and redactText reach each other.
QString redactText(const QString &text, int depth);

// Secret keys are compared in lower case without separators.
QString normalisedKey(QStringView key)
{
    QString out;
    out.reserve(key.size());
    for (QChar c : key) {
        // Dropping the separators also removes an option's leading dashes, so "--Access-Token" and
        // "access_token" compare equal.
        if (c.isLetterOrNumber())
            out.append(c.toLower());
    }
    return out;
}

// A secret's value that tells nothing worth hiding: none, a flag, an empty text.
bool revealsNothing(const LogJson &value)
{
    // Numbers, objects and arrays are not exempt: {"otp":123456} is shown with the mask in place
    // of the number.
    return value.is_null() || value.is_boolean() ||
           (value.is_string() && value.get_ref<const std::string &>().empty());
}

// Masks the tree in place. Under a secret key the value is replaced whole, whatever its type;
// other values are walked one level deeper. Starting from depth 0, level 32 is still walked and
// level 33 becomes the mask.
void maskTree(LogJson &value, int depth)
{
    if (depth > kMaxRedactionDepth) {
        value = kLogMask;
        return;
    }
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (isSecretKey(QString::fromStdString(it.key())) && !revealsNothing(it.value()))
                it.value() = kLogMask;
            else
                maskTree(it.value(), depth + 1);
        }
    } else if (value.is_array()) {
        for (LogJson &item : value)
            maskTree(item, depth + 1);
    } else if (value.is_string()) {
        // Windows hand each other JSON inside JSON, and links as values.
        const QString text = QString::fromStdString(value.get_ref<const std::string &>());
        // The nested text continues at the current depth plus one, so JSON packed inside JSON
        // counts towards the same limit.
        const QString shown = redactText(text, depth + 1);
        if (shown != text)
            value = shown.toStdString();
    }
}

std::optional<QString> redactedJsonText(const QString &text, int depth)
{
    const QString trimmed = text.trimmed();
    // Just objects and arrays are treated as JSON, since a bare value has no key to judge it by.
    // An empty result tells the caller to try the other forms.
    if (!trimmed.startsWith(QLatin1Char('{')) && !trimmed.startsWith(QLatin1Char('[')))
        return std::nullopt;
    // Exceptions are switched off: text that does not parse, such as JSON cut short, comes back
    // discarded and falls through to the pattern scan.
    LogJson parsed = LogJson::parse(trimmed.toStdString(), nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    maskTree(parsed, depth);
    // Written compactly on one line with the keys in their original order. Invalid UTF-8 in a
    // string is replaced, where the default handler would throw.
    return QString::fromStdString(parsed.dump(-1, ' ', false, LogJson::error_handler_t::replace));
}

bool isLinkSchemeStart(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isLinkSchemeChar(QChar c)
{
    return isLinkSchemeStart(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.');
}

// The length of the scheme of "scheme://...", or 0 when text does not start so.
qsizetype schemeLength(const QString &text)
{
    if (text.isEmpty() || !isLinkSchemeStart(text.front()))
        return 0;
    qsizetype i = 1;
    while (i < text.size() && isLinkSchemeChar(text.at(i)))
        ++i;
    return text.mid(i, 3) == QLatin1String("://") ? i : 0;
}

// A key of a query as its reader decodes it; none when it cannot be decoded (such a key hides
// its value too).
std::optional<QString> decodedQueryKey(QString raw)
{
    // Finds a percent sign not followed by two hex digits, as in "%zz".
    static const QRegularExpression badEscape(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
    if (raw.contains(badEscape))
        return std::nullopt;
    // Plus signs are turned into spaces before the percent decoding, so that an encoded "%2B"
    // still comes out as a plus. Decoding matters for the secret test: "to%6Ben" reads as "token".
    raw.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QString::fromUtf8(QByteArray::fromPercentEncoding(raw.toUtf8()));
}

// "a=1&b=2": every value masked, or only those of secret keys.
QString maskedQuery(const QString &query, bool everyValue)
{
    QStringList pieces = query.split(QLatin1Char('&'));
    for (QString &piece : pieces) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        // The piece is cut at its first equals sign, so a value containing more of them is masked
        // entirely. The key is put back in its raw spelling. With everyValue off, "id=7&token=abc"
        // keeps "id=7" and loses "abc".
        const QString rawKey = piece.left(eq);
        const std::optional<QString> key = decodedQueryKey(rawKey);
        if (everyValue || !key || isSecretKey(*key))
            piece = rawKey + QLatin1Char('=') + QLatin1String(kLogMask);
    }
    return pieces.join(QLatin1Char('&'));
}

// "key": value pairs of JSON that does not parse, and key=value pairs, whose key is a secret.
QString maskedPairs(const QString &text)
{
    // The closing quote of a value is optional, so a string cut off by the end of the text is
    // still matched.
    static const QRegularExpression jsonPair(
        QStringLiteral(R"re("((?:[^"\\]|\\.)*)"(\s*:\s*)("(?:[^"\\]|\\.)*"?|[^,}\]\s]+))re"));
    static const QRegularExpression assignment(
        QStringLiteral(R"re(([A-Za-z0-9_.\-]+)=([^&\s"',;]+))re"));
    const auto mask = [](const QString &in, const QRegularExpression &pattern, int keyGroup,
                         int valueGroup) {
        QString out;
        // Marks the end of the last masked value. A match that is skipped leaves it alone, so its
        // text is copied along with the next stretch. In "token=abc;x=1" only "abc" is replaced
        // and ";x=1" follows as the remainder.
        qsizetype done = 0;
        QRegularExpressionMatchIterator it = pattern.globalMatch(in);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const QString value = m.captured(valueGroup);
            if (!isSecretKey(m.capturedView(keyGroup)) || value == QLatin1String("null") ||
                value == QLatin1String("true") || value == QLatin1String("false") ||
                value == QLatin1String("\"\""))
                continue;
            out += in.mid(done, m.capturedStart(valueGroup) - done);
            out += value.startsWith(QLatin1Char('"'))
                       ? QLatin1Char('"') + QLatin1String(kLogMask) + QLatin1Char('"')
                       : QString::fromLatin1(kLogMask);
            done = m.capturedEnd(valueGroup);
        }
        // A value comes after its key and so cannot end at position 0; done being 0 therefore
        // means that nothing was masked.
        return done == 0 ? in : out + in.mid(done);
    };
    // The value is group 3 in the JSON pattern because group 2 holds the colon and the spaces
    // around it.
    return mask(mask(text, jsonPair, 1, 3), assignment, 1, 2);
}

// Links standing within a longer text.
QString maskedLinks(const QString &text)
{
    // The lookbehind lets a match begin only where a run of scheme characters begins, not in its
    // middle. A link ends at whitespace, a quote or an angle bracket.
    static const QRegularExpression link(
        QStringLiteral(R"re((?<![A-Za-z0-9+.\-])[A-Za-z][A-Za-z0-9+.\-]*://[^\s"'<>]+)re"));
    QString out;
    qsizetype done = 0;
    QRegularExpressionMatchIterator it = link.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(done, m.capturedStart() - done);
        out += redactedLink(m.captured());
        done = m.capturedEnd();
    }
    return done == 0 ? text : out + text.mid(done);
}

// Goes from the most structured reading to the least. Parsed JSON is judged key by key, while the
// patterns at the end must work on text of unknown shape.
QString redactText(const QString &text, int depth)
{
    if (depth > kMaxRedactionDepth)
        return QString::fromLatin1(kLogMask);
    if (const std::optional<QString> json = redactedJsonText(text, depth))
        return *json;
    static const QRegularExpression space(QStringLiteral("\\s"));
    // Text that starts with a link but contains whitespace goes on after it, and the rest may hold
    // further links or pairs.
    if (schemeLength(text) > 0 && !text.contains(space))
        return redactedLink(text);
    return maskedPairs(maskedLinks(text));
}

} // namespace

// An empty key, or one made of separators alone, is not secret.
bool isSecretKey(QStringView key)
{
    const QString name = normalisedKey(key);
    if (name.isEmpty())
        return false;
    for (const char *ending : kSecretEndings) {
        if (name.endsWith(QLatin1String(ending)))
            return true;
    }
    for (const char *secret : kSecretNames) {
        if (name == QLatin1String(secret))
            return true;
    }
    return false;
}

QString redactedText(const QString &text)
{
    return redactText(text, 0);
}

QString redactedJson(const QJsonValue &value)
{
    if (value.isString())
        return redactedText(value.toString());
    if (value.isObject())
        return redactedText(
            QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)));
    if (value.isArray())
        return redactedText(
            QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)));
    // A number, a flag, null: the text of a one-element list without its brackets.
    const QByteArray list = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // The number 5 is written as "[5]", three bytes long, and taking one byte from index 1 leaves
    // "5". With no key to judge it by, such a value is shown as it is.
    return QString::fromUtf8(list.mid(1, list.size() - 2));
}

// Cuts the link into scheme, authority, path, query and fragment, masks the parts and joins them
// again. Web links lose just the query values of secret keys; for other schemes every query value
// is masked.
QString redactedLink(const QString &link)
{
    const qsizetype scheme = schemeLength(link);
    if (scheme == 0)
        return maskedPairs(link);
    const QString schemeName = link.left(scheme).toLower();
    const bool web = schemeName == QLatin1String("http") || schemeName == QLatin1String("https") ||
                     schemeName == QLatin1String("ws") || schemeName == QLatin1String("wss");

    const qsizetype authorityStart = scheme + 3;
    qsizetype fragment = link.indexOf(QLatin1Char('#'), authorityStart);
    if (fragment < 0)
        fragment = link.size();
    qsizetype query = link.indexOf(QLatin1Char('?'), authorityStart);
    // A question mark after the hash belongs to the fragment and does not start a query.
    if (query < 0 || query > fragment)
        query = fragment;
    qsizetype pathStart = link.indexOf(QLatin1Char('/'), authorityStart);
    if (pathStart < 0 || pathStart > query)
        pathStart = query;

    QString authority = link.mid(authorityStart, pathStart - authorityStart);
    // The last at sign ends the user part, since a password may contain one itself: "u:p@q@host"
    // keeps "u:" and "@host" around the mask.
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        const qsizetype colon = authority.left(at).indexOf(QLatin1Char(':'));
        if (colon >= 0)
            authority = authority.left(colon + 1) + QLatin1String(kLogMask) + authority.mid(at);
    }
    QString path = link.mid(pathStart, query - pathStart);
    // The product's password link carries the password as its path.
    if (!web && authority.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0 &&
        path.size() > 1)
        path = QLatin1Char('/') + QLatin1String(kLogMask);

    QString out = link.left(authorityStart) + authority + path;
    if (query < fragment)
        out += QLatin1Char('?') + maskedQuery(link.mid(query + 1, fragment - query - 1), !web);
    if (fragment < link.size()) {
        const QString rest = link.mid(fragment + 1);
        // A fragment may carry a query of its own (tokens handed back to a web page).
        out +=
            QLatin1Char('#') + (rest.contains(QLatin1Char('=')) ? maskedQuery(rest, !web) : rest);
    }
    return out;
}

// Handles a value joined by an equals sign, a value in the following argument, and plain
// arguments. The result is for reading: arguments are joined by spaces without quoting.
QString redactedArguments(const QStringList &args)
{
    QStringList shown;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg.startsWith(QLatin1Char('-'))) {
            const qsizetype eq = arg.indexOf(QLatin1Char('='));
            const QString name = eq < 0 ? arg : arg.left(eq);
            if (eq >= 0) {
                shown << name + QLatin1Char('=') +
                             (isSecretKey(name) ? QString::fromLatin1(kLogMask)
                                                : redactedText(arg.mid(eq + 1)));
                continue;
            }
            // A secret option without an equals sign has its value in the next argument, which is
            // masked whatever it looks like and then skipped. So "--password", "x", "y" shows the
            // option, the mask and "y". As the last argument, the option stands alone.
            if (isSecretKey(name)) {
                shown << arg;
                if (i + 1 < args.size()) {
                    shown << QString::fromLatin1(kLogMask);
                    ++i;
                }
                continue;
            }
        }
        shown << redactedText(arg);
    }
    return shown.join(QLatin1Char(' '));
}

QString peerTextForLog(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        // Backslashes are doubled so that a real line break, shown as "\n", differs from a
        // backslash and an n that were in the text.
        case u'\\':
            out += QStringLiteral("\\\\");
            continue;
        case u'\n':
            out += QStringLiteral("\\n");
            continue;
        case u'\r':
            out += QStringLiteral("\\r");
            continue;
        case u'\t':
            out += QStringLiteral("\\t");
            continue;
        default:
            break;
        }
        // These ranges hold the bidirectional embedding, override and isolate characters, which
        // could reorder how a line is displayed. Unicode classes them as format characters, so the
        // category test below would miss them.
        const bool directionOverride = (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph || directionOverride)
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// A null pointer yields an empty text, since fromUtf8 accepts it.
QString peerTextForLog(const char *utf8)
{
    return peerTextForLog(QString::fromUtf8(utf8));
}

} // namespace lv
