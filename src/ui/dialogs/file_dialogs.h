#pragma once

// The presenter of a file-transfer session's questions (overwrite, delete, rename), shown in the
// session's own overlay dialog manager. The file-manager page installs it.

#include "models/files/file_prompts.h"

#include <QPointer>

namespace lv {

class FFI;
class OverlayDialogManager;

class FileDialogs : public FilePrompts
{
public:
    // Installs a presenter for ffi's file model (the session's dialog presenter too when it has
    // none) and answers it.
    static std::shared_ptr<FileDialogs> install(FFI &ffi);

    reactive::Future<FileConfirmAnswer> confirmOverwrite(QString title, QString content,
                                                         bool isIdentical) override;
    reactive::Future<RemoveAnswer> confirmRemove(QString title, QString content, bool showCheckbox,
                                                 bool remember) override;
    reactive::Future<std::optional<QString>> rename(QString title, QString name,
                                                    NameCheck check) override;

private:
    explicit FileDialogs(OverlayDialogManager &manager);

    QPointer<OverlayDialogManager> m_manager;
};

} // namespace lv
