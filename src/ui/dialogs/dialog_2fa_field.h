#pragma once

#include "ui/dialogs/validation_field.h"

#include <memory>
#include <optional>

namespace lv {

class DialogVerificationCodeField;
class TextEditingController;
class WindowContext;

struct Dialog2FaFieldOptions
{
    // Translated; "2FA code" when none.
    std::optional<QString> title{};
    // Shown as given.
    std::optional<QString> errorText{};
};

// A six-digit second-factor code: only digits can be typed; more than six, or anything but
// digits, shows "2FA code must be 6 digits."; the sixth digit makes it ready (codeCompleted).
class Dialog2FaField : public ValidationField
{
    Q_OBJECT
public:
    using Options = Dialog2FaFieldOptions;

    static constexpr int kCodeLength = 6;

    Dialog2FaField(WindowContext &context, std::shared_ptr<TextEditingController> controller,
                   Options options = {}, QWidget *parent = nullptr);

    QString text() const override;
    bool isReady() const override;
    // Every character is one of "0" to "9" (true for the empty text).
    bool isAllDigits() const;
    const QString &errorMessage() const { return m_errorMessage; }
    DialogVerificationCodeField *codeField() const { return m_field; }

private:
    std::shared_ptr<TextEditingController> m_controller;
    QString m_errorMessage;
    DialogVerificationCodeField *m_field = nullptr;
};

// Whether every character of text is an ASCII decimal digit.
bool isAsciiDigits(const QString &text);

} // namespace lv
