#pragma once

// The install window's page: the installation folder, the extras to install, the licence
// agreement and the buttons that install, run without installing or cancel. The core carries
// out the installation.

#include "models/brand/install_options.h"
#include "reactive/coro_task.h"
#include "reactive/rx.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace lv {

class DesktopTab;
class DesktopTabController;
class WindowContext;

// The body of the single "install" tab.
class InstallPageBody : public QWidget
{
    Q_OBJECT
public:
    explicit InstallPageBody(WindowContext &context, QWidget *parent = nullptr);
    ~InstallPageBody() override;

    // Starts the installation with the extras and the path shown; the buttons stay disabled
    // and the progress shown until the core answers. A failure brings the page back with the
    // core's message, so the user can change something and try again, or cancel.
    void install();
    // Lets the user pick the folder; the application's name is appended to the chosen one.
    QCoro::Task<void> selectInstallPath();
    // Closes the window's session object and the window, which ends the install process.
    QCoro::Task<void> onWindowClose();

    QString installPath() const;
    InstallExtras extras() const;
    bool buttonsEnabled() const { return m_buttonsEnabled.value(); }
    bool showProgress() const { return m_showProgress.value(); }
    // The message of the last failed installation; empty before one and while installing.
    QString failure() const { return m_failure.value(); }

signals:
    // The core answered an installation: ok, or the failure's message.
    void installAnswered(bool ok);

private:
    static QCoro::Task<void> doInstall(QPointer<InstallPageBody> self, QString options,
                                       QString path);
    void buildContent();
    QWidget *optionRow(reactive::Rx<bool> &flag, std::function<QString()> label);
    void updateState();

    WindowContext &m_context;
    reactive::Rx<bool> m_startMenuShortcuts{true};
    reactive::Rx<bool> m_desktopIcon{true};
    reactive::Rx<bool> m_printer{true};
    reactive::Rx<bool> m_showProgress{false};
    reactive::Rx<bool> m_buttonsEnabled{true};
    reactive::Rx<QString> m_failure;

    QLineEdit *m_path = nullptr;
    QList<QCheckBox *> m_options;
    QProgressBar *m_progress = nullptr;
    QLabel *m_failureLabel = nullptr;
    QWidget *m_failureBox = nullptr;
    QList<QPushButton *> m_buttons;
    bool m_closing = false;
};

// The root page of the install window: the window's own tab bar with the single "install" tab.
class InstallPage : public QWidget
{
    Q_OBJECT
public:
    explicit InstallPage(WindowContext &context, QWidget *parent = nullptr);
    ~InstallPage() override;

    DesktopTabController &controller() const { return *m_controller; }
    InstallPageBody *body() const { return m_body; }

private:
    WindowContext &m_context;
    std::shared_ptr<DesktopTabController> m_controller;
    QPointer<InstallPageBody> m_body;
};

} // namespace lv
