/*
 * Implements a labelled line input whose text is kept in step with a shared controller. Typed text
 * passes through the formatters and then goes to the controller, while changes made to the
 * controller come back through its textChanged signal and are shown unformatted. The error line
 * takes its colour from the theme and is recoloured when the palette or style changes. On its
 * first show the field claims the focus unless another line input in the same dialog holds it.
 */
#include "ui/dialogs/dialog_text_field.h"

#include "models/common/text_editing_controller.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/theme.h"
#include "ui/widgets/language_follower.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace lv {

namespace {

// Plain text format keeps markup in a message from being interpreted; it is shown literally.
QLabel *plainLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The dialog (or, outside one, the window) whose inputs compete for the first focus.
QWidget *focusScope(QWidget *widget)
{
    // Starts at the parent and stops at the nearest CustomAlertDialog, so inputs outside that
    // dialog don't count as rivals.
    for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<CustomAlertDialog *>(w))
            return w;
    }
    return widget->window();
}

} // namespace

// The pattern is compiled once and copied into the returned function. Each QChar is matched alone
// against the whole pattern, so "[0-9]" turns "1a2" into "12", while a pattern needing two
// characters would let nothing through.
InputFormatter allowCharacters(const QString &pattern)
{
    const QRegularExpression allowed(QRegularExpression::anchoredPattern(pattern));
    return [allowed](const QString &text) {
        QString out;
        out.reserve(text.size());
        for (const QChar c : text) {
            if (allowed.match(QString(c)).hasMatch())
                out += c;
        }
        return out;
    };
}

DialogTextField::DialogTextField(QString title, std::shared_ptr<TextEditingController> controller,
                                 std::optional<QString> errorText, Options options, QWidget *parent)
    : QWidget(parent)
    , m_title(std::move(title))
    , m_controller(std::move(controller))
    , m_formatters(std::move(options.inputFormatters))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);

    m_label = plainLabel(m_title);
    m_label->setObjectName(QStringLiteral("fieldLabel"));
    m_label->setFont(pixelFont(m_label->font(), 13));
    column->addWidget(m_label);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_edit = new QLineEdit(m_controller->text());
    m_edit->setObjectName(QStringLiteral("fieldInput"));
    m_edit->setMinimumHeight(36);
    if (options.hintText)
        m_edit->setPlaceholderText(*options.hintText);
    if (!options.prefixIcon.isNull())
        m_edit->addAction(options.prefixIcon, QLineEdit::LeadingPosition);
    if (options.maxLength)
        m_edit->setMaxLength(*options.maxLength);
    m_edit->setInputMethodHints(options.keyboardType);
    // Only this property: the window's own style sheet still styles the input.
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: %1; }")
                              .arg(int(kObscuringCharacter.unicode())));
    row->addWidget(m_edit, 1);
    if (options.suffixIcon)
        row->addWidget(options.suffixIcon);
    column->addLayout(row);

    // Tests for presence, not content: an empty string still creates the label, so that a
    // translation can fill it later.
    if (options.helperText) {
        m_helper = plainLabel(*options.helperText);
        m_helper->setObjectName(QStringLiteral("fieldHelper"));
        m_helper->setFont(pixelFont(m_helper->font(), 12));
        // The limit follows the font: with a line spacing of 15 pixels it is 120.
        m_helper->setMaximumHeight(QFontMetrics(m_helper->font()).lineSpacing() * 8);
        column->addWidget(m_helper);
    }

    m_error = plainLabel(QString());
    m_error->setObjectName(QStringLiteral("fieldError"));
    m_error->setFont(pixelFont(m_error->font(), 12));
    m_error->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_error);
    setErrorText(errorText);
    setObscureText(options.obscureText);

    // textEdited fires for user edits but not for setText, so neither the controller's updates nor
    // the corrections in onEdited come back here.
    connect(m_edit, &QLineEdit::textEdited, this, &DialogTextField::onEdited);
    // The comparison matters while typing: the controller's signal returns the text the input
    // already has, and setting it again would throw the caret to the end. With this as the
    // receiver, the connection ends with the field even if the shared controller lives on.
    connect(m_controller.get(), &TextEditingController::textChanged, this,
            [this](const QString &text) {
                if (m_edit->text() != text)
                    m_edit->setText(text);
            });
}

DialogTextField::~DialogTextField() = default;

bool DialogTextField::obscureText() const
{
    return m_edit->echoMode() == QLineEdit::Password;
}

void DialogTextField::setErrorText(const std::optional<QString> &text)
{
    // An empty string still counts as an error and keeps a blank line visible; only nullopt hides
    // it.
    m_errorText = text;
    m_error->setText(text.value_or(QString()));
    m_error->setVisible(text.has_value());
    applyErrorColour();
}

void DialogTextField::setObscureText(bool obscure)
{
    m_edit->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
}

void DialogTextField::setTitle(const QString &title)
{
    m_title = title;
    m_label->setText(title);
}

void DialogTextField::setHintText(const QString &hint)
{
    m_edit->setPlaceholderText(hint);
}

void DialogTextField::setHelperText(const QString &helper)
{
    if (m_helper)
        m_helper->setText(helper);
}

void followTranslatedField(DialogTextField *field, WindowContext &context, const QString &titleKey,
                           const QString &hintKey, const QString &helperKey)
{
    // The callback can run after the window context is gone, so it holds a QPointer and checks it
    // each time.
    const QPointer<WindowContext> window(&context);
    followLanguage(field, [field, window, titleKey, hintKey, helperKey] {
        if (!window)
            return;
        if (!titleKey.isEmpty())
            field->setTitle(translate(*window, titleKey));
        if (!hintKey.isEmpty())
            field->setHintText(translate(*window, hintKey));
        if (!helperKey.isEmpty())
            field->setHelperText(translate(*window, helperKey));
    });
}

void DialogTextField::onEdited(const QString &typed)
{
    QString text = typed;
    // Formatters run in list order, each on the result of the one before.
    for (const InputFormatter &format : m_formatters)
        text = format(text);
    if (text != typed) {
        // Keep the caret where it was, less what the formatters took away before it.
        const int cursor = m_edit->cursorPosition();
        // Typing "a" between the digits of "12" gives "1a2" with the caret at 2; one character is
        // removed, so the caret returns to 1. It must be set after setText, which moves it to the
        // end.
        const int removed = int(typed.size() - text.size());
        m_edit->setText(text);
        m_edit->setCursorPosition(std::max(0, cursor - removed));
    }
    m_controller->setText(text);
}

void DialogTextField::applyErrorColour()
{
    QPalette palette = m_error->palette();
    palette.setColor(QPalette::WindowText, MyTheme::of(this).error);
    m_error->setPalette(palette);
}

void DialogTextField::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The constructor's lookup may run before the field is placed in its dialog, so the colour is
    // taken again here.
    applyErrorColour();
    if (m_shownOnce)
        return;
    // Set before the checks below, so hiding and showing the field again doesn't pull the focus
    // back to it.
    m_shownOnce = true;
    // A field that only shows a value (the e-mail a code went to) is not where the user types:
    // the first keys must reach the input after it.
    if (m_edit->isReadOnly())
        return;
    QWidget *scope = focusScope(this);
    // The window's focus child, which is set even before the window is active.
    QWidget *focused = window()->focusWidget();
    // Only a different QLineEdit in the same scope counts as taken; a focused button gives way. Of
    // two editable fields in one dialog, the first to be shown keeps the focus.
    const bool taken = focused && focused != m_edit && qobject_cast<QLineEdit *>(focused) &&
                       scope->isAncestorOf(focused);
    if (!taken)
        m_edit->setFocus(Qt::OtherFocusReason);
}

void DialogTextField::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyErrorColour();
}

} // namespace lv
