// Directory listings as a peer sends them, fed arbitrary bytes: the text is parsed as a listing,
// as an empty-directories answer and as one listing inside it. A listing that parses is formatted
// by both path rules and sorted by every key in both orders: sorting never adds, drops or changes
// an entry, and a path mapped from the peer's side never leaves the destination. A name a Windows
// side takes is taken by a POSIX side too, and stays one name below a Windows folder.

#include "models/files/file_directory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

QStringList sortedNames(const QList<lv::Entry> &entries)
{
    QStringList names;
    for (const lv::Entry &e : entries)
        names << e.name;
    names.sort();
    return names;
}

void checkNameRules(const QString &name)
{
    if (lv::PathUtil::nameRefusal(name, true) != lv::PathUtil::NameRefusal::none)
        return;
    if (lv::PathUtil::nameRefusal(name, false) != lv::PathUtil::NameRefusal::none)
        __builtin_trap();
    const QString dest = QStringLiteral("C:\\dest");
    if (lv::PathUtil::split(lv::PathUtil::join(dest, name, true), true) !=
        QStringList{QStringLiteral("C:\\"), QStringLiteral("dest"), name})
        __builtin_trap();
}

void exercise(lv::FileDirectory dir)
{
    for (const lv::Entry &e : dir.entries)
        checkNameRules(e.name);
    const QStringList names = sortedNames(dir.entries);
    for (bool windows : {false, true}) {
        dir.format(windows);
        for (lv::SortBy by :
             {lv::SortBy::name, lv::SortBy::type, lv::SortBy::modified, lv::SortBy::size}) {
            for (bool ascending : {true, false}) {
                dir.changeSortStyle(by, ascending);
                if (sortedNames(dir.entries) != names)
                    __builtin_trap();
                // Directories and drives come first, except by modification time.
                if (by != lv::SortBy::modified) {
                    const auto firstFile =
                        std::find_if(dir.entries.begin(), dir.entries.end(),
                                     [](const lv::Entry &e) { return e.entryType > 3; });
                    if (std::any_of(firstFile, dir.entries.end(),
                                    [](const lv::Entry &e) { return e.entryType <= 3; }))
                        __builtin_trap();
                }
            }
        }
        for (const lv::Entry &e : dir.entries) {
            const auto mapped =
                lv::PathUtil::getOtherSidePath(dir.path, e.path, windows, "/dest", false);
            if (mapped && !mapped->startsWith(QLatin1String("/dest")))
                __builtin_trap();
            if (mapped && mapped->split(u'/').contains(QLatin1String("..")))
                __builtin_trap();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        exercise(lv::FileDirectory::fromText(text));
    } catch (const std::exception &) {
    }
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const QJsonArray dirs = doc.object().value(QLatin1String("empty_dirs")).toArray();
    for (const QJsonValue &v : dirs) {
        try {
            exercise(lv::FileDirectory::fromJson(v.toObject()));
        } catch (const std::exception &) {
        }
    }
    return 0;
}
