#include "models/files/file_directory.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace lv {

namespace {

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
    if (path.size() >= 2 && path.at(1) == u':' && path.at(0).isLetter())
        return path.size() >= 3 && isPathSeparator(path.at(2), true) ? 3 : 2;
    return isPathSeparator(path.at(0), true) ? 1 : 0;
}

// The sort keys of a listing. Texts are kept lower-cased in one byte buffer, coded so that memcmp
// orders them as their UTF-16 units: a unit below 0x80 is one byte, any other three bytes that all
// sort above it. The sort itself moves small items: the eight bytes of the key that follow what
// every key of the group shares (so names like "IMG_0001" differ within them), and the entry's
// position, which also keeps entries of equal keys in the order they had.
class EntrySortKeys
{
public:
    struct Item
    {
        quint64 head;
        quint32 index;
    };

    explicit EntrySortKeys(qsizetype count)
    {
        m_refs.reserve(size_t(count));
        m_bytes.reserve(size_t(count) * 16);
    }

    void addText(QStringView text)
    {
        const size_t offset = m_bytes.size();
        bool ascii = true;
        for (QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii) {
            m_bytes.resize(offset + size_t(text.size()));
            char *out = m_bytes.data() + offset;
            for (QChar c : text) {
                const char16_t u = c.unicode();
                *out++ = char(u >= u'A' && u <= u'Z' ? u | 0x20 : u);
            }
        } else {
            for (QChar c : text.toString().toLower()) {
                const char16_t u = c.unicode();
                if (u < 0x80) {
                    m_bytes.push_back(char(u));
                } else {
                    m_bytes.push_back(char(0x80 | (u >> 12)));
                    m_bytes.push_back(char((u >> 6) & 0x3f));
                    m_bytes.push_back(char(u & 0x3f));
                }
            }
        }
        m_refs.push_back({offset, m_bytes.size() - offset});
    }

    // Orders items [first, last) by the texts they were given, ties by index.
    void sortTexts(Item *first, Item *last)
    {
        if (last - first < 2)
            return;
        // The bytes every key of the group starts with.
        const Ref &a = m_refs[first->index];
        size_t common = a.length;
        for (Item *it = first + 1; it != last && common > 0; ++it) {
            const Ref &b = m_refs[it->index];
            common = std::min(common, b.length);
            common =
                size_t(std::mismatch(m_bytes.data() + a.offset, m_bytes.data() + a.offset + common,
                                     m_bytes.data() + b.offset)
                           .first -
                       (m_bytes.data() + a.offset));
        }
        for (Item *it = first; it != last; ++it)
            it->head = headOf(m_refs[it->index], common);
        const size_t skip = common + 8;
        std::sort(first, last, [this, skip](const Item &x, const Item &y) {
            if (x.head != y.head)
                return x.head < y.head;
            const int c = compareFrom(m_refs[x.index], m_refs[y.index], skip);
            return c < 0 || (c == 0 && x.index < y.index);
        });
    }

    // Orders items [first, last) by their heads (set by the caller), ties by index.
    static void sortHeads(Item *first, Item *last)
    {
        std::sort(first, last, [](const Item &x, const Item &y) {
            return x.head < y.head || (x.head == y.head && x.index < y.index);
        });
    }

    // A head that orders larger numbers first.
    static quint64 descending(qint64 number) { return ~(quint64(number) ^ (quint64(1) << 63)); }

private:
    struct Ref
    {
        size_t offset;
        size_t length;
    };

    quint64 headOf(const Ref &r, size_t from) const
    {
        quint64 head = 0;
        for (size_t i = 0; i < 8; ++i) {
            head <<= 8;
            if (from + i < r.length)
                head |= uchar(m_bytes[r.offset + from + i]);
        }
        return head;
    }

    int compareFrom(const Ref &x, const Ref &y, size_t from) const
    {
        const size_t lx = x.length > from ? x.length - from : 0;
        const size_t ly = y.length > from ? y.length - from : 0;
        const int c = std::memcmp(m_bytes.data() + x.offset + from,
                                  m_bytes.data() + y.offset + from, std::min(lx, ly));
        if (c != 0)
            return c;
        // Every byte before from is the same in both (padding of a shorter key compares as zero),
        // so the shorter key is the one that ends first.
        return x.length < y.length ? -1 : (x.length > y.length ? 1 : 0);
    }

    std::vector<Ref> m_refs;
    std::string m_bytes;
};

// Reads a listing in one pass over its UTF-16 text, straight into the entries: a listing of a large
// folder is read far faster than through a JSON document and its objects. It takes the texts the
// core writes (plain JSON, the known members once each, integers as plain digits) and gives up on
// anything it cannot be sure the JSON reader takes the same way: a number with a fraction, an
// exponent or more than 15 digits, a member given twice, an escape in a member's name, a lone
// surrogate, a control character or a byte order mark in a text, any error. The caller then reads
// the text with the JSON reader, so that what a listing must be, and the error a bad one gets, stay
// those of FileDirectory::fromJson.
class ListingReader
{
public:
    explicit ListingReader(QStringView text)
        : m_p(text.utf16())
        , m_end(text.utf16() + text.size())
    {}

    bool read(FileDirectory &out)
    {
        unsigned seen = 0;
        const bool ok = readObject(seen, [this, &out](QStringView key, unsigned &bit) {
            if (key == u"id") {
                bit = 1;
                qint64 v = 0;
                const bool read = readInteger(v);
                out.id = int(v);
                return read;
            }
            if (key == u"path") {
                bit = 2;
                return readText(&out.path);
            }
            if (key == u"entries") {
                bit = 4;
                return readEntries(out.entries);
            }
            return skipValue(0);
        });
        if (!ok)
            return false;
        skipSpace();
        return seen == 7 && m_p == m_end;
    }

private:
    static bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

    void skipSpace()
    {
        while (m_p < m_end && (*m_p == u' ' || *m_p == u'\n' || *m_p == u'\r' || *m_p == u'\t'))
            ++m_p;
    }

    bool consume(char16_t c)
    {
        skipSpace();
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }

    static int hexValue(char16_t c)
    {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        return -1;
    }

    // Checks a text from its opening quote and leaves the characters between the quotes in raw;
    // escaped tells whether they hold an escape.
    bool scanText(QStringView &raw, bool &escaped)
    {
        skipSpace();
        if (m_p >= m_end || *m_p != u'"')
            return false;
        const char16_t *start = ++m_p;
        escaped = false;
        while (m_p < m_end) {
            const char16_t c = *m_p;
            if (c == u'"') {
                raw = QStringView(start, m_p - start);
                ++m_p;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == u'\\') {
                escaped = true;
                if (m_end - m_p < 2)
                    return false;
                const char16_t e = m_p[1];
                if (e == u'u') {
                    if (m_end - m_p < 6)
                        return false;
                    for (int i = 2; i < 6; ++i) {
                        if (hexValue(m_p[i]) < 0)
                            return false;
                    }
                    m_p += 6;
                    continue;
                }
                if (e != u'"' && e != u'\\' && e != u'/' && e != u'b' && e != u'f' && e != u'n' &&
                    e != u'r' && e != u't')
                    return false;
                m_p += 2;
                continue;
            }
            if (c >= 0xd800) {
                // The JSON reader drops a byte order mark that starts a text.
                if (c == 0xfeff)
                    return false;
                if (QChar::isSurrogate(c)) {
                    if (!QChar::isHighSurrogate(c) || m_end - m_p < 2 ||
                        !QChar::isLowSurrogate(m_p[1]))
                        return false;
                    ++m_p;
                }
            }
            ++m_p;
        }
        return false;
    }

    // The characters of a checked text with its escapes resolved: each stands for one UTF-16 unit.
    static QString unescape(QStringView raw)
    {
        QString out;
        out.reserve(raw.size());
        for (qsizetype i = 0; i < raw.size(); ++i) {
            char16_t c = raw[i].unicode();
            if (c == u'\\') {
                const char16_t e = raw[++i].unicode();
                switch (e) {
                case u'b':
                    c = u'\b';
                    break;
                case u'f':
                    c = u'\f';
                    break;
                case u'n':
                    c = u'\n';
                    break;
                case u'r':
                    c = u'\r';
                    break;
                case u't':
                    c = u'\t';
                    break;
                case u'u':
                    c = 0;
                    for (int k = 1; k <= 4; ++k)
                        c = char16_t(c * 16 + hexValue(raw[i + k].unicode()));
                    i += 4;
                    break;
                default:
                    c = e;
                }
            }
            out.append(QChar(c));
        }
        return out;
    }

    bool readText(QString *out)
    {
        QStringView raw;
        bool escaped = false;
        if (!scanText(raw, escaped))
            return false;
        if (out)
            *out = escaped ? unescape(raw) : raw.toString();
        return true;
    }

    // A member's name; one written with an escape is left to the JSON reader.
    bool readKey(QStringView &key)
    {
        bool escaped = false;
        return scanText(key, escaped) && !escaped;
    }

    // An integer written as plain digits, short enough to be exact as the JSON reader's number.
    bool readInteger(qint64 &value)
    {
        skipSpace();
        const char16_t *p = m_p;
        const bool negative = p < m_end && *p == u'-';
        if (negative)
            ++p;
        const char16_t *digits = p;
        qint64 v = 0;
        while (p < m_end && isDigit(*p) && p - digits < 16)
            v = v * 10 + (*p++ - u'0');
        const qsizetype count = p - digits;
        if (count == 0 || count > 15 || (count > 1 && *digits == u'0'))
            return false;
        if (p < m_end && (isDigit(*p) || *p == u'.' || *p == u'e' || *p == u'E'))
            return false;
        m_p = p;
        value = negative ? -v : v;
        return true;
    }

    bool skipValue(int depth)
    {
        // Deeper nesting is the JSON reader's to judge.
        if (depth > 64)
            return false;
        skipSpace();
        if (m_p >= m_end)
            return false;
        switch (*m_p) {
        case u'"':
            return readText(nullptr);
        case u'{':
            ++m_p;
            if (consume(u'}'))
                return true;
            do {
                QStringView key;
                bool escaped = false;
                if (!scanText(key, escaped) || !consume(u':') || !skipValue(depth + 1))
                    return false;
            } while (consume(u','));
            return consume(u'}');
        case u'[':
            ++m_p;
            if (consume(u']'))
                return true;
            do {
                if (!skipValue(depth + 1))
                    return false;
            } while (consume(u','));
            return consume(u']');
        case u't':
            return literal(u"true");
        case u'f':
            return literal(u"false");
        case u'n':
            return literal(u"null");
        default: {
            qint64 ignored = 0;
            return readInteger(ignored);
        }
        }
    }

    bool literal(QStringView word)
    {
        if (m_end - m_p < word.size() || QStringView(m_p, word.size()) != word)
            return false;
        m_p += word.size();
        return true;
    }

    bool readEntries(QList<Entry> &entries)
    {
        if (!consume(u'['))
            return false;
        if (consume(u']'))
            return true;
        do {
            Entry &e = entries.emplace_back();
            if (!readEntry(e))
                return false;
        } while (consume(u','));
        return consume(u']');
    }

    bool readEntry(Entry &e)
    {
        unsigned seen = 0;
        const bool ok = readObject(seen, [this, &e](QStringView key, unsigned &bit) {
            if (key == u"name") {
                bit = 1;
                return readText(&e.name);
            }
            if (key == u"entry_type") {
                bit = 2;
                qint64 v = 0;
                const bool read = readInteger(v);
                e.entryType = int(v);
                return read;
            }
            if (key == u"modified_time") {
                bit = 4;
                return readInteger(e.modifiedTime);
            }
            if (key == u"size") {
                bit = 8;
                return readInteger(e.size);
            }
            return skipValue(0);
        });
        return ok && seen == 15;
    }

    // Reads one object; readMember reads the value of each member after its key and names the
    // member's bit in seen (0 for one passed over). A member given twice fails the object.
    template <typename ReadMember> bool readObject(unsigned &seen, ReadMember readMember)
    {
        if (!consume(u'{'))
            return false;
        if (consume(u'}'))
            return true;
        do {
            QStringView key;
            if (!readKey(key) || !consume(u':'))
                return false;
            unsigned bit = 0;
            if (!readMember(key, bit) || (seen & bit))
                return false;
            seen |= bit;
        } while (consume(u','));
        return consume(u'}');
    }

    const char16_t *m_p;
    const char16_t *m_end;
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
    {
        FileDirectory d;
        if (ListingReader(text).read(d))
            return d;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error(error.errorString().toStdString());
    if (!doc.isObject())
        throw std::runtime_error("a listing is not an object");
    return fromJson(doc.object());
}

void FileDirectory::format(bool isWindows, std::optional<SortBy> sortBy)
{
    for (Entry &e : entries)
        e.path = PathUtil::join(path, e.name, isWindows);
    if (sortBy)
        changeSortStyle(*sortBy, true);
}

void FileDirectory::changeSortStyle(SortBy sortBy, bool ascending)
{
    using Item = EntrySortKeys::Item;
    const qsizetype n = entries.size();
    if (n < 2)
        return;
    std::vector<Item> items(static_cast<size_t>(n));
    Item *const first = items.data();
    Item *const last = first + n;
    if (sortBy == SortBy::modified) {
        for (qsizetype i = 0; i < n; ++i)
            items[size_t(i)] = {EntrySortKeys::descending(entries.at(i).modifiedTime), quint32(i)};
        EntrySortKeys::sortHeads(first, last);
        if (!ascending)
            std::reverse(first, last);
    } else {
        // Directories and drives come first; each group starts in the order it had.
        const auto dirs = std::count_if(entries.cbegin(), entries.cend(),
                                        [](const Entry &e) { return e.entryType <= 3; });
        Item *const split = first + dirs;
        Item *nextDir = first;
        Item *nextFile = split;
        EntrySortKeys keys(n);
        for (qsizetype i = 0; i < n; ++i) {
            // A sorted listing's names lie scattered through memory: they are fetched ahead.
            if (i + 8 < n)
                __builtin_prefetch(entries.at(i + 8).name.constData());
            const Entry &e = entries.at(i);
            const bool file = e.entryType > 3;
            QStringView key = e.name;
            quint64 head = 0;
            if (file && sortBy == SortBy::type) {
                const qsizetype dot = key.lastIndexOf(u'.');
                if (dot >= 0)
                    key = key.mid(dot + 1);
            } else if (file && sortBy == SortBy::size) {
                key = QStringView();
                head = EntrySortKeys::descending(e.size);
            }
            keys.addText(key);
            *(file ? nextFile++ : nextDir++) = {head, quint32(i)};
        }
        keys.sortTexts(first, split);
        if (sortBy == SortBy::size)
            EntrySortKeys::sortHeads(split, last);
        else
            keys.sortTexts(split, last);
        if (!ascending) {
            std::reverse(first, split);
            std::reverse(split, last);
        }
    }
    // Moved into a new list in their new order; the entries to move are fetched ahead, as they
    // lie scattered through memory once a listing has been sorted.
    QList<Entry> sorted;
    sorted.reserve(n);
    constexpr qsizetype kAhead = 8;
    for (qsizetype k = 0; k < n; ++k) {
        if (k + kAhead < n)
            __builtin_prefetch(entries.constData() + items[size_t(k + kAhead)].index);
        sorted.append(std::move(entries[items[size_t(k)].index]));
    }
    entries = std::move(sorted);
}

namespace PathUtil {

QString join(const QString &a, const QString &b, bool isWindows)
{
    if (b.isEmpty())
        return a;
    if (a.isEmpty() || pathRootLength(b, isWindows) > 0)
        return b;
    // Built in one allocation: a listing joins every entry's name this way.
    const bool separator = !isPathSeparator(a.back(), isWindows);
    QString out;
    out.reserve(a.size() + (separator ? 1 : 0) + b.size());
    out.append(a);
    if (separator)
        out.append(pathSeparator(isWindows));
    out.append(b);
    return out;
}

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
    while (sep > root && isPathSeparator(path.at(sep - 1), isWindows))
        --sep;
    return sep <= root ? path.left(root > 0 ? root : 1) : path.left(sep);
}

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

bool isBareName(const QString &name, bool isWindows)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(u'/') || name.contains(QChar(0)))
        return false;
    // "\\" and a drive ("C:") mean something only to a Windows side; elsewhere they are
    // ordinary characters of a name.
    return !isWindows || (!name.contains(u'\\') && pathRootLength(name, true) == 0);
}

namespace {

bool isWindowsDeviceName(const QString &name)
{
    // The device is named by the part before the first dot, with the spaces that end it dropped:
    // "con.txt" and "CON .log" both open the console.
    QStringView base = QStringView(name).left(name.indexOf(u'.'));
    while (base.endsWith(u' '))
        base.chop(1);
    // The console's input and output buffers are devices too: "conin$.txt" opens the console.
    static const QLatin1String plain[] = {QLatin1String("CON"),    QLatin1String("PRN"),
                                          QLatin1String("AUX"),    QLatin1String("NUL"),
                                          QLatin1String("CONIN$"), QLatin1String("CONOUT$")};
    for (QLatin1String device : plain)
        if (base.compare(device, Qt::CaseInsensitive) == 0)
            return true;
    if (base.size() != 4)
        return false;
    const QStringView port = base.left(3);
    if (port.compare(QLatin1String("COM"), Qt::CaseInsensitive) != 0 &&
        port.compare(QLatin1String("LPT"), Qt::CaseInsensitive) != 0)
        return false;
    // Windows also counts the superscript digits one to three as port numbers.
    const char16_t digit = base.at(3).unicode();
    return (digit >= u'1' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' ||
           digit == u'\u00B3';
}

} // namespace

NameRefusal nameRefusal(const QString &name, bool isWindows)
{
    if (!isBareName(name, isWindows))
        return NameRefusal::notAName;
    if (!isWindows)
        return NameRefusal::none;
    static const QString forbidden = QStringLiteral("<>:\"|?*");
    if (std::any_of(name.begin(), name.end(),
                    [](QChar c) { return c.unicode() < 0x20 || forbidden.contains(c); }))
        return NameRefusal::forbiddenCharacter;
    if (name.endsWith(u'.') || name.endsWith(u' '))
        return NameRefusal::trailingDotOrSpace;
    if (isWindowsDeviceName(name))
        return NameRefusal::deviceName;
    return NameRefusal::none;
}

bool isRelativeBelow(const QString &path, bool isWindows)
{
    const QStringList parts = split(path, isWindows);
    return !parts.isEmpty() && std::all_of(parts.begin(), parts.end(), [&](const QString &p) {
        return isBareName(p, isWindows);
    });
}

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
        // The part becomes a name on the other side: both sides' rules hold for it.
        if (!isBareName(full.at(i), isWindows || otherIsWindows))
            return std::nullopt;
        out = join(out, full.at(i), otherIsWindows);
    }
    return out;
}

} // namespace PathUtil

} // namespace lv
