#pragma once

#include "reactive/future.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace lv::platform {

// The system's file pickers: a file to save, a directory. The choosers are replaceable so that
// tests can answer instead of a person.
class FilePicker
{
public:
    // Answers the chosen path, or none when the user cancelled.
    using SaveChooser = std::function<reactive::Future<std::optional<QString>>(
        QWidget *parent, const QString &title, const QString &fileName,
        const QStringList &extensions)>;

    FilePicker() = delete;

    // A non-blocking save dialog over parent (no nested event loop). fileName is the proposed
    // file; give it with its folder: the dialog opens in that folder (in the working folder for a
    // bare name).
    static reactive::Future<std::optional<QString>> saveFile(QWidget *parent, const QString &title,
                                                             const QString &fileName,
                                                             const QStringList &extensions);

    // Installs chooser and answers the one it replaces; an empty one restores the system picker.
    static SaveChooser setSaveChooser(SaveChooser chooser);

    // Answers the chosen directory, or none when the user cancelled.
    using DirectoryChooser = std::function<reactive::Future<std::optional<QString>>(
        QWidget *parent, const QString &title)>;
    // A non-blocking directory dialog over parent (no nested event loop).
    static reactive::Future<std::optional<QString>> directory(QWidget *parent,
                                                              const QString &title);
    static DirectoryChooser setDirectoryChooser(DirectoryChooser chooser);
};

} // namespace lv::platform
