#pragma once

#include "ui/dialogs/validation_field.h"

#include <memory>
#include <optional>

namespace lv {

class DialogVerificationCodeField;
class TextEditingController;
class WindowContext;

struct DialogEmailCodeFieldOptions
{
    std::optional<QString> errorText{};
};

// A six-character code sent by e-mail: any characters; more than six shows "Email verification
// code must be 6 characters."; the sixth makes it ready (codeCompleted).
class DialogEmailCodeField : public ValidationField
{
    Q_OBJECT
public:
    using Options = DialogEmailCodeFieldOptions;

    static constexpr int kCodeLength = 6;

    DialogEmailCodeField(WindowContext &context, std::shared_ptr<TextEditingController> controller,
                         Options options = {}, QWidget *parent = nullptr);

    QString text() const override;
    bool isReady() const override;
    const QString &errorMessage() const { return m_errorMessage; }
    DialogVerificationCodeField *codeField() const { return m_field; }

private:
    std::shared_ptr<TextEditingController> m_controller;
    QString m_errorMessage;
    DialogVerificationCodeField *m_field = nullptr;
};

} // namespace lv
