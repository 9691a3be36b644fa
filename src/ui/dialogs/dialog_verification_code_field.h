#pragma once

#include "models/common/common.h"
#include "ui/dialogs/dialog_text_field.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

class TextEditingController;

struct DialogVerificationCodeFieldOptions
{
    std::optional<QString> helperText{};
    std::optional<QString> errorText{};
    Qt::InputMethodHints keyboardType = Qt::ImhNone;
    QList<InputFormatter> inputFormatters{};
};

// The field the code inputs build on: a dialog text field that takes the focus 50 ms after it
// appears and runs its change rule whenever the trimmed text changes. The rule gets the field's
// rebuild function and its own error holder; an error given from outside always wins over the
// holder's.
class DialogVerificationCodeField : public QWidget
{
    Q_OBJECT
public:
    using ErrorHolder = SimpleWrapper<std::optional<QString>>;
    using ChangeRule =
        std::function<void(const std::function<void()> &rebuild, ErrorHolder &errorHolder)>;

    using Options = DialogVerificationCodeFieldOptions;

    static constexpr int kFocusDelayMs = 50;

    DialogVerificationCodeField(std::shared_ptr<TextEditingController> controller, QString title,
                                ChangeRule onChanged, Options options = {},
                                QWidget *parent = nullptr);
    ~DialogVerificationCodeField() override;

    DialogTextField *field() const { return m_field; }
    const ErrorHolder &errorHolder() const { return m_errorHolder; }
    // The error line: the outside error when given, else the holder's.
    std::optional<QString> shownError() const;
    // Replaces the error given from outside (nothing leaves the holder's).
    void setErrorText(const std::optional<QString> &text);
    // The holder's error, when it holds one, in other words (the same error in another language).
    void rewordHeldError(const QString &text);
    // Whether the focus it takes after its delay is still to come.
    bool isFocusPending() const { return m_focusTimer.isActive(); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void onControllerChanged(const QString &text);
    void rebuild();

    std::shared_ptr<TextEditingController> m_controller;
    ChangeRule m_onChanged;
    std::optional<QString> m_errorText;
    ErrorHolder m_errorHolder{std::nullopt};
    QString m_lastTrimmed;
    DialogTextField *m_field = nullptr;
    QTimer m_focusTimer;
    bool m_shownOnce = false;
};

} // namespace lv
