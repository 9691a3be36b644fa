#pragma once

#include "reactive/coro_task.h"
#include "reactive/rx.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;

namespace lv {

class AccountPeerViews;
class AnimatedRotationWidget;
class ConnectionPage;
class OnlineStatusWidget;
class ServerModel;
class WindowContext;

// The main window's first tab: this machine's ID and password, the connection card and the state
// of the local service. It also carries the main window's lasting duties: the one-second poll,
// the method handler other windows call, the shutdown listener and the link stream.
class DesktopHomePage : public QWidget
{
    Q_OBJECT
public:
    // How long an incoming-only window waits after the status line was built before it measures
    // the home content again: the line's new size is laid out by then.
    static constexpr std::chrono::milliseconds kRemeasureDelay{300};

    explicit DesktopHomePage(WindowContext &context, QWidget *parent = nullptr);
    ~DesktopHomePage() override;

    // Opens the settings tab; set by the tab page that shows this page.
    static void setOnAddSetting(WindowContext &context, std::function<void()> onAddSetting);
    // How the window appears at start; the page applies it after its first frame and once more
    // a moment later. Set by the main window's start; a window without one is left as it is.
    static void setStartupBehaviour(WindowContext &context,
                                    std::function<QCoro::Task<void>()> apply);

    // How long after its first frame the page checks for an update, and how long after the
    // first application of the start-up behaviour it applies it again.
    static constexpr std::chrono::milliseconds kUpdateCheckDelay{2000};
    static constexpr std::chrono::milliseconds kStartupBehaviourRepeat{200};

    ConnectionPage *connectionPage() const { return m_connectionPage; }
    OnlineStatusWidget *statusLine() const { return m_statusLine; }
    QLineEdit *idField() const { return m_idField; }
    QLineEdit *passwordField() const { return m_passwordField; }
    QLabel *passwordLabel() const { return m_passwordLabel; }
    QLabel *idLabel() const { return m_idLabel; }
    QLabel *brandTitle() const { return m_brandTitle; }
    QLabel *brandSubtitle() const { return m_brandSubtitle; }
    AnimatedRotationWidget *refreshPasswordButton() const { return m_refreshButton; }
    QLabel *brandIcon() const { return m_brandIcon; }
    QWidget *thisPcSection() const { return m_thisPcSection; }
    QWidget *connectionSection() const { return m_connectionSection; }
    AccountPeerViews *accountPeerViews() const { return m_accountPeerViews; }
    bool stopServiceFlag() const { return m_stopServiceFlag->value(); }

    // Whether the password shown is the temporary one.
    bool isTemporaryPassword() const;

    // One tick of the poll: the local service model fetches the own ID, then the page reads the
    // "stop-service" option. The password board follows the model's own poll.
    QCoro::Task<void> tick();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildContent();
    QWidget *buildBrandHeader(QWidget *parent);
    QWidget *buildIDBoard(QWidget *parent);
    QWidget *buildPasswordBoard(QWidget *parent);
    QWidget *buildFooterLinks(QWidget *parent);
    QWidget *sectionLabel(const QString &text, QWidget *parent);
    // The board's label and refresh button, after the local service model's password options.
    void updatePasswordBoard();
    void retranslatePasswordBoard();
    // After a language switch: the texts this page translated itself.
    void retranslate();
    void applyThemeColors();
    void openSettings();
    void openCabinet(const QString &path, const QString &title);
    QCoro::Task<void> updateTemporaryPassword();
    // Incoming-only installations: the main window follows the size of the page's content.
    void updateWindowSize();
    void onStatusLineBuilt();
    static void installWindowDuties(WindowContext &context);
    // After the first frame: the start-up behaviour (twice) and the update check.
    void afterFirstFrame();
    QCoro::Task<void> ensureQuillMarkWindowSize();

    WindowContext &m_context;
    std::shared_ptr<reactive::Rx<bool>> m_stopServiceFlag;
    reactive::Rx<bool> m_remoteBlock{false};
    // The window's local service model: the ID, the password and the password options.
    QPointer<ServerModel> m_server;
    QTimer *m_tickTimer = nullptr;
    QList<QMetaObject::Connection> m_linkSubscription;
    bool m_incomingOnly = false;
    bool m_outgoingOnly = false;
    // The build gives its user no settings: no way to them is shown.
    bool m_settingsDisabled = false;
    bool m_shownOnce = false;

    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QPushButton *m_settingsButton = nullptr;
    ConnectionPage *m_connectionPage = nullptr;
    OnlineStatusWidget *m_statusLine = nullptr;
    QLineEdit *m_idField = nullptr;
    QLineEdit *m_passwordField = nullptr;
    // What the ID and the password show until the core gives them, in the window's language.
    QString m_generating;
    QLabel *m_passwordLabel = nullptr;
    QLabel *m_idLabel = nullptr;
    QLabel *m_brandTitle = nullptr;
    QLabel *m_brandSubtitle = nullptr;
    AnimatedRotationWidget *m_refreshButton = nullptr;
    QLabel *m_brandIcon = nullptr;
    QPushButton *m_editButton = nullptr;
    QWidget *m_thisPcSection = nullptr;
    QWidget *m_connectionSection = nullptr;
    AccountPeerViews *m_accountPeerViews = nullptr;
};

} // namespace lv
