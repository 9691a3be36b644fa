#pragma once

// Signing in to the account server: user name and password, then, when the server asks, a code
// sent by e-mail or made by an authenticator; or an external identity provider that the core
// drives while the dialog polls it. Shown by the dialog manager of the window's global session
// object.

#include "reactive/coro_task.h"
#include "reactive/rx.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace lv {

class WindowContext;
struct UserPayload;

// True after a successful sign-in, false when the user closed the dialog, nothing when it was
// dismissed otherwise. Awaits the pulls of the user's other data before it answers.
QCoro::Task<std::optional<bool>> loginDialog(WindowContext &context);
// True once the code was accepted and the token stored; nothing when cancelled.
QCoro::Task<std::optional<bool>> verificationCodeDialog(WindowContext &context,
                                                        std::optional<UserPayload> user,
                                                        std::optional<QString> secret,
                                                        bool isEmailCode);
// The session toolbar's sign-in: whether the user signed in.
QCoro::Task<bool> signInForNote(WindowContext &context);

// "GitHub", "GitLab", else the name with its first character upper-cased.
QString providerDisplayName(const QString &name);
// The asset shown for a provider without an icon of its own.
QString providerIconAsset(const QString &name);

// The operation running in a sign-in dialog: "" none, kPasswordOp the password sign-in, else the
// name of the provider whose sign-in runs.
inline const QString kPasswordOp = QStringLiteral("lumivane");

// One identity provider's row: its button, the core's status and failure texts while its sign-in
// runs, and Cancel. Polls the core every second while its sign-in runs.
class WidgetOP : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPollMs = 1000;

    WidgetOP(WindowContext &context, QString name, std::optional<QString> icon,
             std::shared_ptr<reactive::Rx<QString>> runningOp,
             std::function<void(QJsonObject authBody)> onResult, QWidget *parent = nullptr);
    ~WidgetOP() override;

    const QString &name() const { return m_name; }
    QPushButton *button() const { return m_button; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *statusLabel() const { return m_status; }
    QLabel *failureLabel() const { return m_failure; }
    const QString &stateMsg() const { return m_stateMsg; }
    const QString &failedMsg() const { return m_failedMsg; }
    bool isPolling() const { return m_poll.isActive(); }

    // One poll of the core, as the timer runs it.
    QCoro::Task<void> updateState();

private:
    QCoro::Task<void> start();
    void cancel();
    void resetState();
    void applyState();

    QPointer<WindowContext> m_context;
    QString m_name;
    std::shared_ptr<reactive::Rx<QString>> m_runningOp;
    std::function<void(QJsonObject)> m_onResult;
    QString m_stateMsg;
    QString m_failedMsg;
    QString m_url;
    QTimer m_poll;
    QPushButton *m_button = nullptr;
    QPushButton *m_cancel = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_failure = nullptr;
    QWidget *m_gap = nullptr;
};

} // namespace lv
