/*
 * Wraps a DialogVerificationCodeField as a numeric code input and turns text changes into the
 * codeChanged and codeCompleted signals. The rule built in the constructor runs when the
 * controller's text changes, and it sets or clears the error held by the inner field. The error
 * wording lives in m_errorMessage, which a language callback refills together with the title, so
 * the rule shows whichever wording is current.
 */
#include "ui/dialogs/dialog_2fa_field.h"

#include "models/common/common.h"
#include "models/common/text_editing_controller.h"
#include "ui/dialogs/dialog_verification_code_field.h"
#include "ui/widgets/language_follower.h"

#include <QVBoxLayout>

namespace lv {

bool isAsciiDigits(const QString &text)
{
    // QChar::isDigit would also take other scripts' digits, which no code contains.
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

Dialog2FaField::Dialog2FaField(WindowContext &context,
                               std::shared_ptr<TextEditingController> controller, Options options,
                               QWidget *parent)
    : ValidationField(parent)
    , m_controller(std::move(controller))
{
    // codeChanged goes out before any check, so listeners also hear of invalid or incomplete text.
    auto rule = [this](const std::function<void()> &rebuild,
                       DialogVerificationCodeField::ErrorHolder &error) {
        emit codeChanged();
        // The input formatter filters only what the user types or pastes; text set through the
        // controller skips it, so other characters are still checked for here.
        if (text().size() > kCodeLength || !isAllDigits()) {
            error.value = m_errorMessage;
            rebuild();
            return;
        }
        if (isReady()) {
            emit codeCompleted();
            return;
        }
        // Reached with fewer than six characters, all digits: "12a" set from code raises the
        // error, and going on to "12" clears it.
        if (error.value) {
            error.value.reset();
            rebuild();
        }
    };
    DialogVerificationCodeField::Options fieldOptions;
    fieldOptions.errorText = options.errorText;
    fieldOptions.keyboardType = Qt::ImhDigitsOnly;
    fieldOptions.inputFormatters = {allowCharacters(QStringLiteral("[0-9]"))};
    m_field =
        new DialogVerificationCodeField(m_controller, QString(), std::move(rule), fieldOptions);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_field);
    const QPointer<WindowContext> window(&context);
    const QString title = options.title.value_or(QStringLiteral("2FA code"));
    followLanguage(this, [this, window, title] {
        if (!window)
            return;
        m_errorMessage = translate(*window, QStringLiteral("2FA code must be 6 digits."));
        m_field->field()->setTitle(translate(*window, title));
        // Replaces only an error the rule has raised; an errorText given by the caller keeps its
        // wording.
        m_field->rewordHeldError(m_errorMessage);
    });
}

QString Dialog2FaField::text() const
{
    return m_controller->text();
}

bool Dialog2FaField::isAllDigits() const
{
    return isAsciiDigits(text());
}

bool Dialog2FaField::isReady() const
{
    return text().size() == kCodeLength && isAllDigits();
}

} // namespace lv
