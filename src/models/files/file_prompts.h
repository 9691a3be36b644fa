#pragma once

// The questions a file-transfer session asks its user: overwrite a file, delete files, rename an
// entry. The page that shows the session installs a presenter (FileModel::setPrompts); without
// one there is nobody to ask, and the model acts as when its dialogs cannot be shown.

#include "reactive/future.h"

#include <QString>

#include <functional>
#include <optional>

namespace lv {

struct FileConfirmAnswer
{
    // True overwrite, false cancel the job, nothing skip the file.
    std::optional<bool> answer;
    // "Do this for all conflicts" was ticked.
    bool remember = false;
};

struct RemoveAnswer
{
    bool ok = false;
    bool remember = false;
};

class FilePrompts
{
public:
    virtual ~FilePrompts() = default;

    // The overwrite question: the title, the file's path and whether both files are the same.
    virtual reactive::Future<FileConfirmAnswer> confirmOverwrite(QString title, QString content,
                                                                 bool isIdentical) = 0;
    // The delete confirmation; the check box (when shown) starts as `remember`.
    virtual reactive::Future<RemoveAnswer> confirmRemove(QString title, QString content,
                                                         bool showCheckbox, bool remember) = 0;
    // The rename dialog: check is called with the typed name on each submit and answers the error
    // text to show (empty: the dialog closes with that name). Nothing when it was cancelled.
    using NameCheck = std::function<QString(const QString &name)>;
    virtual reactive::Future<std::optional<QString>> rename(QString title, QString name,
                                                            NameCheck check) = 0;
};

} // namespace lv
