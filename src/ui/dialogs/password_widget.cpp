/*
 * Wraps a text field with a lock and an eye button, and delays its focus on first showing. The
 * constructor builds the button before the field that takes it as suffix icon, then applies the
 * hidden state through updateEye, which needs both. A click flips m_shown and runs updateEye
 * again, so text and icon follow one flag. The focus timer is armed by the first show event.
 */
#include "ui/dialogs/password_widget.h"

#include "models/common/common.h"
#include "models/common/text_editing_controller.h"
#include "ui/dialogs/dialog_icons.h"
#include "ui/dialogs/dialog_text_field.h"
#include "ui/theme.h"
#include "ui/widgets/language_follower.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace lv {

PasswordWidget::PasswordWidget(WindowContext &context,
                               std::shared_ptr<TextEditingController> controller, bool autoFocus,
                               Options options, QWidget *parent)
    : QWidget(parent)
    , m_autoFocus(autoFocus)
{
    m_eye = new QToolButton;
    m_eye->setObjectName(QStringLiteral("passwordVisibility"));
    m_eye->setAutoRaise(true);
    m_eye->setCursor(Qt::PointingHandCursor);
    // Clicking the eye leaves the focus and the cursor in the text field, so typing can go on.
    m_eye->setFocusPolicy(Qt::NoFocus);
    connect(m_eye, &QToolButton::clicked, this, &PasswordWidget::toggleShown);

    const QColor hint = MyTheme::lightTheme().hintColor;
    DialogTextField::Options fieldOptions;
    fieldOptions.prefixIcon = dialogIcon(DialogIconKind::lock, hint);
    fieldOptions.suffixIcon = m_eye;
    fieldOptions.obscureText = true;
    m_field =
        new DialogTextField(QString(), std::move(controller), options.errorText, fieldOptions);
    followTranslatedField(m_field, context, options.title.value_or(QStringLiteral("Password")),
                          options.hintText.value_or(QStringLiteral("Enter your password")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_field);
    updateEye();

    m_focusTimer.setSingleShot(true);
    m_focusTimer.setInterval(kAutoFocusDelayMs);
    connect(&m_focusTimer, &QTimer::timeout, this,
            [this] { m_field->lineEdit()->setFocus(Qt::OtherFocusReason); });
}

PasswordWidget::~PasswordWidget()
{
    // Drops a focus still to come while m_field exists; child widgets are deleted later, in the
    // QWidget destructor.
    m_focusTimer.stop();
}

void PasswordWidget::setErrorText(const std::optional<QString> &text)
{
    m_field->setErrorText(text);
}

void PasswordWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget hidden and shown again must not pull the focus back from where the user has moved
    // it.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    if (m_autoFocus)
        m_focusTimer.start();
}

void PasswordWidget::toggleShown()
{
    m_shown = !m_shown;
    updateEye();
}

void PasswordWidget::updateEye()
{
    m_field->setObscureText(!m_shown);
    m_eye->setIcon(dialogIcon(m_shown ? DialogIconKind::eye : DialogIconKind::eyeOff,
                              MyTheme::lightTheme().primary));
    m_eye->setProperty("shown", m_shown);
}

} // namespace lv
