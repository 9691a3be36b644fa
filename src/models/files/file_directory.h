#pragma once

// Directory listings of a file-transfer session: the entries the core lists, their sorting, the
// settings of one pane, and the path rules of the two sides (Windows and POSIX).

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lv {

// One item of a listing. Types 0 to 2 are directories, 3 a drive, 4 and above files.
struct Entry
{
    int entryType = 4;
    qint64 modifiedTime = 0; // seconds since the epoch
    QString name;
    QString path; // filled in by FileDirectory::format
    qint64 size = 0;

    bool isDirectory() const { return entryType < 3; }
    bool isDrive() const { return entryType == 3; }
    bool isFile() const { return entryType > 3; }
    QDateTime lastModified() const;

    // Throws std::runtime_error when a member is missing or of another type.
    static Entry fromJson(const QJsonObject &json);
    bool operator==(const Entry &) const = default;
};

enum class SortBy { name, type, modified, size };
// "Name", "Type", "Modified", "Size".
QString sortByText(SortBy sortBy);

struct FileDirectory
{
    QList<Entry> entries; // in display order
    int id = 0;           // 0 for a plain listing, else the job it belongs to
    QString path;

    // Throws std::runtime_error when the listing lacks a member or holds one of another type.
    static FileDirectory fromJson(const QJsonObject &json);
    // Parses a listing text; throws on a text that is not one.
    static FileDirectory fromText(const QString &text);
    // Sets every entry's full path by the side's rules, then sorts ascending when a key is given.
    void format(bool isWindows, std::optional<SortBy> sortBy = std::nullopt);
    void changeSortStyle(SortBy sortBy, bool ascending = true);
    void clear() { *this = FileDirectory(); }
    bool operator==(const FileDirectory &) const = default;
};

struct DirectoryOptions
{
    QString home;
    bool showHidden = false;
    bool isWindows = false;
    void clear() { *this = DirectoryOptions(); }
    bool operator==(const DirectoryOptions &) const = default;
};

struct DirectoryData
{
    DirectoryOptions options;
    FileDirectory directory;
};

// Path functions by the rules of one side: Windows (either slash, drive letters) or POSIX.
namespace PathUtil {
QString join(const QString &a, const QString &b, bool isWindows);
QStringList split(const QString &path, bool isWindows);
QString dirname(const QString &path, bool isWindows);
bool validName(const QString &name, bool isWindows);
// A name that may be joined to a directory of a side with these path rules: not empty, not "."
// or "..", no separator of that side ("/"; on Windows also "\\"), nothing that makes it absolute
// there (a drive on Windows). Names in a peer's listing are only used locally when they are bare
// by this machine's rules.
bool isBareName(const QString &name, bool isWindows);
// Why a side with these path rules cannot hold name as the name of a file or folder in one of
// its folders. Any side refuses what is not a bare name there; a Windows side also refuses the
// characters its file system does not take in a name (< > : " | ? * and control characters), a
// name ending in a dot or a space (Windows drops them, so the file would land under another
// name), and the device names (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1 to COM9, LPT1 to LPT9
// and the two ports with a superscript 1 to 3, in any case, with or without an extension), which
// name a device there rather than a file.
enum class NameRefusal { none, notAName, forbiddenCharacter, trailingDotOrSpace, deviceName };
NameRefusal nameRefusal(const QString &name, bool isWindows);
// A path relative to a directory that stays below it: every part a bare name, nothing absolute.
// A recursive listing names the files beneath its directory this way.
bool isRelativeBelow(const QString &path, bool isWindows);
// The path below otherPath that corresponds to path below currentPath. Nothing when path does not
// lie below currentPath or a part of it is not a bare name: what the peer reports never leads
// outside the destination.
std::optional<QString> getOtherSidePath(const QString &currentPath, const QString &path,
                                        bool isWindows, const QString &otherPath,
                                        bool otherIsWindows);
} // namespace PathUtil

} // namespace lv
