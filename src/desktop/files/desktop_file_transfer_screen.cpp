#include "desktop/files/desktop_file_transfer_screen.h"

#include "context/window_context.h"
#include "desktop/files/file_manager_tab_page.h"

#include <QVBoxLayout>

namespace lv {

DesktopFileTransferScreen::DesktopFileTransferScreen(WindowContext &context,
                                                     const QJsonObject &params, QWidget *parent)
    : QWidget(parent)
    , m_params(params)
{
    setObjectName(QStringLiteral("DesktopFileTransferScreen"));
    // The window's own session object (and its state model) exists before the tabs ask for it.
    context.globalFFI();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new FileManagerTabPage(context, params, this));
}

QWidget *makeFileTransferScreen(WindowContext &context, const QJsonObject &arguments,
                                QWidget *parent)
{
    return new DesktopFileTransferScreen(context, arguments, parent);
}

} // namespace lv
