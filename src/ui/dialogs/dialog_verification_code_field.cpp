/*
 * Puts a caller-supplied rule between a text controller and a DialogTextField. When the trimmed
 * text changes, the rule may alter the held error and then calls the rebuild function it was given
 * to show it. An error set from outside is stored separately and covers the held one. The input is
 * also given the focus by a timer started on first show.
 */
#include "ui/dialogs/dialog_verification_code_field.h"

#include "models/common/text_editing_controller.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace lv {

DialogVerificationCodeField::DialogVerificationCodeField(
    std::shared_ptr<TextEditingController> controller, QString title, ChangeRule onChanged,
    Options options, QWidget *parent)
    : QWidget(parent)
    , m_controller(std::move(controller))
    , m_onChanged(std::move(onChanged))
    , m_errorText(options.errorText)
{
    DialogTextField::Options fieldOptions;
    fieldOptions.helperText = options.helperText;
    fieldOptions.keyboardType = options.keyboardType;
    fieldOptions.inputFormatters = options.inputFormatters;
    m_field = new DialogTextField(std::move(title), m_controller, shownError(), fieldOptions);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_field);

    m_focusTimer.setSingleShot(true);
    m_focusTimer.setInterval(kFocusDelayMs);
    connect(&m_focusTimer, &QTimer::timeout, this,
            [this] { m_field->lineEdit()->setFocus(Qt::OtherFocusReason); });
    // Connected after m_field has made its own connection to the same signal, so with direct
    // delivery the input already shows the new text when the rule runs.
    connect(m_controller.get(), &TextEditingController::textChanged, this,
            &DialogVerificationCodeField::onControllerChanged);
}

DialogVerificationCodeField::~DialogVerificationCodeField()
{
    m_focusTimer.stop();
}

void DialogVerificationCodeField::setErrorText(const std::optional<QString> &text)
{
    // Passing nullopt uncovers the rule's held error, if there is one.
    m_errorText = text;
    m_field->setErrorText(shownError());
}

std::optional<QString> DialogVerificationCodeField::shownError() const
{
    return m_errorText ? m_errorText : m_errorHolder.value;
}

void DialogVerificationCodeField::rewordHeldError(const QString &text)
{
    // Without this check a language switch would raise an error where none was showing.
    if (!m_errorHolder.value)
        return;
    m_errorHolder.value = text;
    rebuild();
}

void DialogVerificationCodeField::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    m_focusTimer.start();
}

void DialogVerificationCodeField::onControllerChanged(const QString &text)
{
    // Going from "123" to "123 " leaves the trimmed text equal, so the rule isn't run.
    const QString trimmed = text.trimmed();
    if (trimmed == m_lastTrimmed)
        return;
    // The holder is passed for the rule to change in place; a new value stays unseen until the
    // rule calls rebuild.
    if (m_onChanged)
        m_onChanged([this] { rebuild(); }, m_errorHolder);
    m_lastTrimmed = trimmed;
}

void DialogVerificationCodeField::rebuild()
{
    m_field->setErrorText(shownError());
}

} // namespace lv
