/*
 * Asks the user for a save path or a folder without blocking: the caller gets a future at once,
 * and the dialog's signals complete it later with the chosen path, or with nullopt on cancel. Both
 * requests first look for a replacement chooser held in a function-local static and fall back to
 * the Qt dialog when there is none. A replacement applies to the whole process and stays in force
 * until it is set again.
 */
#include "platform/file_picker.h"

#include "reactive/completer.h"

#include <QFileDialog>

namespace lv::platform {

namespace {

FilePicker::SaveChooser &chooser()
{
    static FilePicker::SaveChooser current;
    return current;
}

reactive::Future<std::optional<QString>> systemSave(QWidget *parent, const QString &title,
                                                    const QString &fileName,
                                                    const QStringList &extensions)
{
    reactive::Completer<std::optional<QString>> result;
    auto *dialog = new QFileDialog(parent, title, fileName);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // The function returns while the dialog is still open, so the dialog lives on the heap and
    // deletes itself once closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QStringList patterns;
    for (const QString &extension : extensions)
        patterns << QStringLiteral("*.") + extension;
    // The patterns form one filter: png and jpg give "*.png *.jpg". With no extensions, no filter
    // is set.
    if (!patterns.isEmpty())
        dialog->setNameFilter(patterns.join(QLatin1Char(' ')));
    // A name typed without an extension gets the first one offered: a picture saved as
    // "remote" is otherwise a file nothing opens as a picture.
    if (!extensions.isEmpty())
        dialog->setDefaultSuffix(extensions.first());
    // Each handler holds its own copy of result while the future comes from the original, so this
    // relies on copies sharing one state.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [result](const QString &path) mutable { result.complete(path); });
    QObject::connect(dialog, &QFileDialog::rejected, dialog,
                     [result]() mutable { result.complete(std::nullopt); });
    // open() shows it without a nested event loop.
    dialog->open();
    return result.future();
}

FilePicker::DirectoryChooser &directoryChooser()
{
    static FilePicker::DirectoryChooser current;
    return current;
}

reactive::Future<std::optional<QString>> systemDirectory(QWidget *parent, const QString &title)
{
    reactive::Completer<std::optional<QString>> result;
    auto *dialog = new QFileDialog(parent, title);
    // In this mode fileSelected reports a folder, so the handlers can match those of systemSave().
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [result](const QString &path) mutable { result.complete(path); });
    QObject::connect(dialog, &QFileDialog::rejected, dialog,
                     [result]() mutable { result.complete(std::nullopt); });
    dialog->open();
    return result.future();
}

} // namespace

reactive::Future<std::optional<QString>> FilePicker::directory(QWidget *parent,
                                                               const QString &title)
{
    if (directoryChooser())
        return directoryChooser()(parent, title);
    return systemDirectory(parent, title);
}

FilePicker::DirectoryChooser FilePicker::setDirectoryChooser(DirectoryChooser next)
{
    // Taken before the assignment so that the caller can put it back later; setting an empty
    // chooser brings the Qt dialog back.
    DirectoryChooser previous = directoryChooser();
    directoryChooser() = std::move(next);
    return previous;
}

reactive::Future<std::optional<QString>> FilePicker::saveFile(QWidget *parent, const QString &title,
                                                              const QString &fileName,
                                                              const QStringList &extensions)
{
    if (chooser())
        return chooser()(parent, title, fileName, extensions);
    return systemSave(parent, title, fileName, extensions);
}

FilePicker::SaveChooser FilePicker::setSaveChooser(SaveChooser next)
{
    SaveChooser previous = chooser();
    chooser() = std::move(next);
    return previous;
}

} // namespace lv::platform
