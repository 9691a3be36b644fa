/*
 * Wraps a DialogVerificationCodeField for a code of any characters, judged by length alone. The
 * rule passed to the inner field reports changes and completion as signals and keeps the length
 * error in the holder it is given. Title, helper line and error wording are filled in by language
 * callbacks once the inner field exists.
 */
#include "ui/dialogs/dialog_email_code_field.h"

#include "models/common/common.h"
#include "models/common/text_editing_controller.h"
#include "ui/dialogs/dialog_verification_code_field.h"
#include "ui/widgets/language_follower.h"

#include <QVBoxLayout>

namespace lv {

DialogEmailCodeField::DialogEmailCodeField(WindowContext &context,
                                           std::shared_ptr<TextEditingController> controller,
                                           Options options, QWidget *parent)
    : ValidationField(parent)
    , m_controller(std::move(controller))
{
    auto rule = [this](const std::function<void()> &rebuild,
                       DialogVerificationCodeField::ErrorHolder &error) {
        emit codeChanged();
        // Counts UTF-16 units, so a character outside the basic plane, such as an emoji, counts as
        // two.
        const qsizetype length = text().size();
        if (length > kCodeLength) {
            error.value = m_errorMessage;
            rebuild();
        } else if (length == kCodeLength) {
            emit codeCompleted();
        } else if (error.value) {
            // Five characters or fewer are merely unfinished, so an error left from longer text is
            // taken away.
            error.value.reset();
            rebuild();
        }
    };
    DialogVerificationCodeField::Options fieldOptions;
    // Filled in below, in the window's language.
    fieldOptions.helperText = QString();
    fieldOptions.errorText = options.errorText;
    // No input formatter is set, as letters are valid here; the hints ask the input method not to
    // store or predict the code.
    fieldOptions.keyboardType = Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;
    m_field =
        new DialogVerificationCodeField(m_controller, QString(), std::move(rule), fieldOptions);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_field);
    // The helper text reaches the field only because helperText was set above, if only to an empty
    // string: without it the field creates no helper label and setHelperText does nothing. The
    // empty hint key leaves the placeholder alone.
    followTranslatedField(m_field->field(), context, QStringLiteral("Verification code"), {},
                          QStringLiteral("verification_tip"));
    const QPointer<WindowContext> window(&context);
    followLanguage(this, [this, window] {
        if (!window)
            return;
        m_errorMessage =
            translate(*window, QStringLiteral("Email verification code must be 6 characters."));
        m_field->rewordHeldError(m_errorMessage);
    });
}

QString DialogEmailCodeField::text() const
{
    return m_controller->text();
}

bool DialogEmailCodeField::isReady() const
{
    return text().size() == kCodeLength;
}

} // namespace lv
