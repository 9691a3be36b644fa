/*
 * Turns the JSON text of a folder listing into typed entries, gives them full paths, orders them
 * for display, and holds the path rules for Windows and POSIX. Reading goes from fromText through
 * fromJson to Entry::fromJson, and a malformed member throws std::runtime_error, so a caller gets
 * a whole listing or none. Entries come out of reading without their path: format has to run
 * before path is used. The PathUtil functions work on text alone and take the system as a flag,
 * because the two sides of a transfer may follow different rules.
 */
#include "models/file_directory.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace lv {

namespace {

// The returned reference points to holder, so the caller's holder must outlive it. Only an absent
// key is refused here; a JSON null gets through and fails the caller's type check.
const QJsonValue &listingMember(const QJsonObject &json, const char *key, QJsonValue &holder)
{
    holder = json.value(QLatin1String(key));
    if (holder.isUndefined())
        throw std::runtime_error(std::string("missing \"") + key + "\"");
    return holder;
}

qint64 listingInteger(const QJsonObject &json, const char *key)
{
    QJsonValue holder;
    const QJsonValue &v = listingMember(json, key, holder);
    const double d = v.toDouble();
    // Checked before the conversion, which is undefined for values out of range.
    constexpr double kLimit = 9.0e18;
    if (!v.isDouble() || !(d >= -kLimit && d <= kLimit) || d != double(qint64(d)))
        throw std::runtime_error(std::string("\"") + key + "\" is not an integer");
    return qint64(d);
}

QString listingText(const QJsonObject &json, const char *key)
{
    QJsonValue holder;
    const QJsonValue &v = listingMember(json, key, holder);
    if (!v.isString())
        throw std::runtime_error(std::string("\"") + key + "\" is not a text");
    return v.toString();
}

bool isPathSeparator(QChar c, bool isWindows)
{
    return c == u'/' || (isWindows && c == u'\\');
}

QChar pathSeparator(bool isWindows)
{
    return isWindows ? u'\\' : u'/';
}

// The length of the path's root: "/" (POSIX); "C:\", "C:" or "\" (Windows).
qsizetype pathRootLength(const QString &path, bool isWindows)
{
    if (path.isEmpty())
        return 0;
    if (!isWindows)
        return path.at(0) == u'/' ? 1 : 0;
    // "C:\a" has a root of 3, but "C:a" one of 2: without the separator the path is relative to
    // the drive's current folder.
    if (path.size() >= 2 && path.at(1) == u':' && path.at(0).isLetter())
        return path.size() >= 3 && isPathSeparator(path.at(2), true) ? 3 : 2;
    return isPathSeparator(path.at(0), true) ? 1 : 0;
}

// The sort keys of a listing. Texts are kept lower-cased, as big-endian UTF-16 bytes in one
// buffer, so that memcmp orders them by their character codes: sorting a large listing is
// dominated by these comparisons.
class EntrySortKeys
{
public:
    explicit EntrySortKeys(qsizetype count)
    {
        m_refs.reserve(size_t(count));
        // A starting size of 12 UTF-16 units for each entry. The buffer may grow beyond it and
        // move, which is why Ref stores offsets and not pointers.
        m_bytes.reserve(size_t(count) * 24);
    }

    // Keys are addressed by the order in which they were added, so this has to be called once for
    // each entry, in list order.
    void add(QStringView text, qint64 number)
    {
        const auto offset = m_bytes.size();
        bool ascii = true;
        for (QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        // Plain ASCII is lowered by setting one bit, 'A' 0x41 to 'a' 0x61, without building a
        // string. QString::toLower can change the length of other text, so the length is taken
        // from the buffer afterwards.
        if (ascii) {
            for (QChar c : text)
                append(c.unicode() >= 'A' && c.unicode() <= 'Z' ? char16_t(c.unicode() | 0x20)
                                                                : char16_t(c.unicode()));
        } else {
            for (QChar c : text.toString().toLower())
                append(c.unicode());
        }
        m_refs.push_back({offset, m_bytes.size() - offset, number});
    }

    bool textLess(qsizetype a, qsizetype b) const
    {
        const Ref &x = m_refs[size_t(a)];
        const Ref &y = m_refs[size_t(b)];
        const int c = std::memcmp(m_bytes.data() + x.offset, m_bytes.data() + y.offset,
                                  std::min(x.length, y.length));
        // When one key is the start of the other, the shorter sorts first: "ab" precedes "abc".
        return c < 0 || (c == 0 && x.length < y.length);
    }
    qint64 number(qsizetype i) const { return m_refs[size_t(i)].number; }

private:
    struct Ref
    {
        size_t offset;
        size_t length;
        qint64 number;
    };
    void append(char16_t c)
    {
        // High byte first, because memcmp compares the lower address first and 0x0100 has to sort
        // after 0x00ff.
        m_bytes.push_back(char(c >> 8));
        m_bytes.push_back(char(c & 0xff));
    }

    std::vector<Ref> m_refs;
    std::string m_bytes;
};

} // namespace

QDateTime Entry::lastModified() const
{
    return QDateTime::fromSecsSinceEpoch(modifiedTime).toLocalTime();
}

Entry Entry::fromJson(const QJsonObject &json)
{
    Entry e;
    e.entryType = int(listingInteger(json, "entry_type"));
    e.modifiedTime = listingInteger(json, "modified_time");
    e.name = listingText(json, "name");
    e.size = listingInteger(json, "size");
    return e;
}

QString sortByText(SortBy sortBy)
{
    switch (sortBy) {
    case SortBy::name:
        return QStringLiteral("Name");
    case SortBy::type:
        return QStringLiteral("Type");
    case SortBy::modified:
        return QStringLiteral("Modified");
    case SortBy::size:
        return QStringLiteral("Size");
    }
    return QString();
}

FileDirectory FileDirectory::fromJson(const QJsonObject &json)
{
    FileDirectory d;
    d.id = int(listingInteger(json, "id"));
    d.path = listingText(json, "path");
    QJsonValue holder;
    const QJsonValue &entries = listingMember(json, "entries", holder);
    if (!entries.isArray())
        throw std::runtime_error("\"entries\" is not a list");
    const QJsonArray list = entries.toArray();
    d.entries.reserve(list.size());
    for (const QJsonValue &v : list) {
        if (!v.isObject())
            throw std::runtime_error("an entry is not an object");
        d.entries.append(Entry::fromJson(v.toObject()));
    }
    return d;
}

FileDirectory FileDirectory::fromText(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error(error.errorString().toStdString());
    // A JSON array parses without error too, so the kind of document is tested separately.
    if (!doc.isObject())
        throw std::runtime_error("a listing is not an object");
    return fromJson(doc.object());
}

// Fills in the full path of each entry and sorts if sortBy is given; without it the order received
// is kept. A name with a root of its own becomes the path unchanged, as join does.
void FileDirectory::format(bool isWindows, std::optional<SortBy> sortBy)
{
    for (Entry &e : entries)
        e.path = PathUtil::join(path, e.name, isWindows);
    if (sortBy)
        changeSortStyle(*sortBy, true);
}

// Sorts a list of indexes against prepared keys and moves the entries once at the end. Entries of
// type 3 or less form a group that stays in front in both directions, except by modified time,
// where all are mixed. For numbers, ascending means largest or newest first.
void FileDirectory::changeSortStyle(SortBy sortBy, bool ascending)
{
    const qsizetype n = entries.size();
    EntrySortKeys keys(n);
    for (const Entry &e : std::as_const(entries)) {
        switch (sortBy) {
        case SortBy::name:
            keys.add(e.name, 0);
            break;
        case SortBy::type: {
            // The text after the last dot is the key: "a.tar.gz" sorts under "gz", and a name
            // without a dot under the whole name.
            QStringView key = e.name;
            if (e.entryType > 3) {
                const qsizetype dot = key.lastIndexOf(u'.');
                if (dot >= 0)
                    key = key.mid(dot + 1);
            }
            keys.add(key, 0);
            break;
        }
        case SortBy::size:
            // The front group is ordered by name even when sorting by size; the others need only
            // the number, so their text stays empty.
            keys.add(e.entryType > 3 ? QStringView() : QStringView(e.name), e.size);
            break;
        case SortBy::modified:
            keys.add(QStringView(), e.modifiedTime);
            break;
        }
    }
    std::vector<qsizetype> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    const auto byText = [&keys](qsizetype a, qsizetype b) {
        return keys.textLess(a, b);
    };
    const auto byNumberDescending = [&keys](qsizetype a, qsizetype b) {
        return keys.number(a) > keys.number(b);
    };
    if (sortBy == SortBy::modified) {
        std::sort(order.begin(), order.end(), byNumberDescending);
        if (!ascending)
            std::reverse(order.begin(), order.end());
    } else {
        const auto split = std::stable_partition(
            order.begin(), order.end(), [&](qsizetype i) { return entries.at(i).entryType <= 3; });
        std::sort(order.begin(), split, byText);
        if (sortBy == SortBy::size)
            std::sort(split, order.end(), byNumberDescending);
        else
            std::sort(split, order.end(), byText);
        if (!ascending) {
            // Each group is turned round by itself; reversing the whole range would put the front
            // group last.
            std::reverse(order.begin(), split);
            std::reverse(split, order.end());
        }
    }
    QList<Entry> sorted;
    sorted.reserve(n);
    // order holds each index once, so no entry is moved from twice.
    for (qsizetype i : order)
        sorted.append(std::move(entries[i]));
    entries = std::move(sorted);
}

namespace PathUtil {

// The second path wins when it has a root of its own: "/a" with "/b" gives "/b". Otherwise a
// separator goes between them unless a already ends in one: "C:\" with "b" gives "C:\b".
QString join(const QString &a, const QString &b, bool isWindows)
{
    if (b.isEmpty())
        return a;
    if (a.isEmpty() || pathRootLength(b, isWindows) > 0)
        return b;
    if (isPathSeparator(a.back(), isWindows))
        return a + b;
    return a + pathSeparator(isWindows) + b;
}

// The root is a part of its own and empty parts are dropped: "/a//b/" gives "/", "a" and "b".
QStringList split(const QString &path, bool isWindows)
{
    QStringList parts;
    const qsizetype root = pathRootLength(path, isWindows);
    if (root > 0)
        parts << path.left(root);
    QString part;
    for (qsizetype i = root; i < path.size(); ++i) {
        if (isPathSeparator(path.at(i), isWindows)) {
            if (!part.isEmpty())
                parts << part;
            part.clear();
        } else {
            part += path.at(i);
        }
    }
    if (!part.isEmpty())
        parts << part;
    return parts;
}

// Finds the parent by text, without looking at the disk: "/a/b/" loses its last separator, then
// "b", and gives "/a". A root is its own parent, which goToParentDirectory relies on to notice the
// top. A plain name without a root gives ".".
QString dirname(const QString &path, bool isWindows)
{
    const qsizetype root = pathRootLength(path, isWindows);
    qsizetype end = path.size();
    while (end > root && isPathSeparator(path.at(end - 1), isWindows))
        --end;
    if (end <= root)
        return root > 0 ? path.left(root) : QStringLiteral(".");
    qsizetype sep = end - 1;
    while (sep >= root && !isPathSeparator(path.at(sep), isWindows))
        --sep;
    if (sep < root)
        return root > 0 ? path.left(root) : QStringLiteral(".");
    // Passes over doubled separators, so "/a//b" gives "/a" and not "/a/".
    while (sep > root && isPathSeparator(path.at(sep - 1), isWindows))
        --sep;
    return sep <= root ? path.left(root > 0 ? root : 1) : path.left(sep);
}

// Looks at characters only: "." and ".." pass, so a caller that needs a name staying in its folder
// also asks isBareName.
bool validName(const QString &name, bool isWindows)
{
    if (name.isEmpty())
        return false;
    if (isWindows) {
        static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
        return std::none_of(name.begin(), name.end(),
                            [](QChar c) { return forbidden.contains(c); });
    }
    return !name.contains(u'/') && !name.contains(QChar(0));
}

// Refuses the separators and drive prefixes of both systems, because a part read on one side is
// joined on the other: "..\x" and "C:x" both fail.
bool isBareName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(0)) &&
           pathRootLength(name, true) == 0;
}

// Carries path from below currentPath to the same place below otherPath. With "/home/u",
// "/home/u/docs/x" and "D:\in" on Windows, the parts "docs" and "x" remain and give
// "D:\in\docs\x". Comparing by parts keeps "/home/us" from counting as below "/home/u". Equal
// paths give otherPath itself; nullopt means that path lies elsewhere or has a part that is not a
// bare name.
std::optional<QString> getOtherSidePath(const QString &currentPath, const QString &path,
                                        bool isWindows, const QString &otherPath,
                                        bool otherIsWindows)
{
    const QStringList base = split(currentPath, isWindows);
    const QStringList full = split(path, isWindows);
    if (full.size() < base.size())
        return std::nullopt;
    const Qt::CaseSensitivity cs = isWindows ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (qsizetype i = 0; i < base.size(); ++i) {
        // Roots compare by their meaning: "C:\" and "C:/" are the same.
        QString a = base.at(i), b = full.at(i);
        if (i == 0 && isWindows) {
            a.replace(u'/', u'\\');
            b.replace(u'/', u'\\');
        }
        if (a.compare(b, cs) != 0)
            return std::nullopt;
    }
    QString out = otherPath;
    for (qsizetype i = base.size(); i < full.size(); ++i) {
        if (!isBareName(full.at(i)))
            return std::nullopt;
        out = join(out, full.at(i), otherIsWindows);
    }
    return out;
}

} // namespace PathUtil

} // namespace lv
