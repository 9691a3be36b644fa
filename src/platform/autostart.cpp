/*
 * Turns starting at sign-in on and off by creating or deleting one file, whose presence is the
 * whole state; nothing is cached between calls. Enabling, disabling and querying all take the
 * location from entryPath(), so they act on the same file. On Windows that file is a shortcut made
 * by a PowerShell script; elsewhere it is the text from desktopEntry(), written through a
 * QSaveFile. The helpers at the top quote paths for whichever format is built.
 */
#include "platform/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace lv::platform {

namespace {

#ifdef Q_OS_WIN
// PowerShell text in single quotes: a quote inside is doubled.
QString powerShellQuoted(const QString &text)
{
    // PowerShell expands nothing inside single quotes, so a $ in a path stays as it is and only
    // the quote needs care: O'Neil becomes 'O''Neil'.
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) +
           QLatin1Char('\'');
}
#else
// One argument of an Exec line: in double quotes, with the characters the quoting rules of the
// desktop entry format reserve escaped, then the string escapes of its values.
QString execArgument(const QString &argument)
{
    QString quoted;
    // Escaping has two layers. This loop does the quoting layer; the replace after it then doubles
    // every backslash, including those added here. So a$b becomes a\$b and ends as "a\\$b", while
    // a single backslash ends as four.
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // A lone % would begin a field code in an Exec line, so 50%u is written 50%%u.
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return quoted;
}

// A plain string value: no line breaks, backslashes escaped.
QString entryValue(const QString &value)
{
    QString v = value;
    // Backslashes go first; done later, this would double the ones the next two replacements add.
    v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    v.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    v.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return v;
}
#endif

} // namespace

QString Autostart::entryPath()
{
#ifdef Q_OS_WIN
    return qEnvironmentVariable("APPDATA") +
           QStringLiteral("\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\QuillMark.lnk");
#else
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // The callers read the empty path differently: enable() fails, disable() succeeds and
    // isEnabled() gives none.
    if (config.isEmpty())
        return {};
    return config + QStringLiteral("/autostart/quillmark.desktop");
#endif
}

QByteArray Autostart::desktopEntry(const QString &executable)
{
#ifdef Q_OS_WIN
    Q_UNUSED(executable);
    return {};
#else
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=QuillMark\n");
    text += QStringLiteral("Comment=QuillMark\n");
    text += QStringLiteral("Exec=") + execArgument(executable) + QLatin1Char('\n');
    text += QStringLiteral("Path=") + entryValue(QFileInfo(executable).absolutePath()) +
            QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
#endif
}

bool Autostart::enable(const QString &executable, QString *why)
{
    const QString path = entryPath();
    if (path.isEmpty()) {
        if (why)
            *why = QStringLiteral("no place for the autostart entry");
        return false;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (why)
            *why = QStringLiteral("cannot create ") + QFileInfo(path).absolutePath();
        return false;
    }
#ifdef Q_OS_WIN
    const QString folder = QFileInfo(executable).absolutePath();
    const QString script =
        QStringLiteral("$s = New-Object -ComObject WScript.Shell\n") +
        QStringLiteral("$l = $s.CreateShortcut(%1)\n").arg(powerShellQuoted(path)) +
        QStringLiteral("$l.TargetPath = %1\n").arg(powerShellQuoted(executable)) +
        QStringLiteral("$l.WorkingDirectory = %1\n").arg(powerShellQuoted(folder)) +
        QStringLiteral("$l.Description = 'QuillMark'\n") + QStringLiteral("$l.Save()\n");
    QProcess process;
    process.start(QStringLiteral("powershell"),
                  {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
                   QStringLiteral("-Command"), script});
    // -1 sets no time limit, so the caller is blocked until PowerShell ends. The wait also returns
    // false when the process could not start.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        if (why)
            *why = QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    return true;
#else
    // The text goes to a temporary file that replaces the entry only in commit(), so a failed
    // write leaves an earlier entry as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(desktopEntry(executable)) < 0 ||
        !file.commit()) {
        if (why)
            *why = file.errorString();
        return false;
    }
    return true;
#endif
}

bool Autostart::disable(QString *why)
{
    const QString path = entryPath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return true;
    QFile file(path);
    if (!file.remove()) {
        if (why)
            *why = file.errorString();
        return false;
    }
    return true;
}

std::optional<bool> Autostart::isEnabled()
{
    const QString path = entryPath();
    if (path.isEmpty())
        return std::nullopt;
    return QFileInfo::exists(path);
}

} // namespace lv::platform
