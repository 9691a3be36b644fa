#pragma once

#include <QJsonObject>
#include <QWidget>

namespace lv {

class WindowContext;

// The root of a file-transfer window: the window's own session object exists for the components
// outside the tabs, and the tab page shows one file-manager page per peer.
class DesktopFileTransferScreen : public QWidget
{
    Q_OBJECT
public:
    DesktopFileTransferScreen(WindowContext &context, const QJsonObject &params,
                              QWidget *parent = nullptr);

    const QJsonObject &params() const { return m_params; }

private:
    QJsonObject m_params;
};

// The window's root, made from the window's arguments (a session screen builder).
QWidget *makeFileTransferScreen(WindowContext &context, const QJsonObject &arguments,
                                QWidget *parent);

} // namespace lv
