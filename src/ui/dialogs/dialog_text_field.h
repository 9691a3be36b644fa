#pragma once

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;

namespace lv {

class TextEditingController;
class WindowContext;

// Rewrites the text of an edit before it is taken (e.g. drops characters that are not allowed).
using InputFormatter = std::function<QString(const QString &text)>;

struct DialogTextFieldOptions
{
    std::optional<QString> hintText{};
    // Up to 8 lines under the input.
    std::optional<QString> helperText{};
    QIcon prefixIcon{};
    // Put after the text; the field takes ownership.
    QWidget *suffixIcon = nullptr;
    bool obscureText = false;
    Qt::InputMethodHints keyboardType = Qt::ImhNone;
    QList<InputFormatter> inputFormatters{};
    std::optional<int> maxLength{};
};

// A labelled one-line input of a dialog, with an optional helper line and an error line in the
// theme's error colour under it. The text lives in the controller; the field shows and edits it.
// The field asks for the focus when first shown, unless another input of its dialog already has
// it.
class DialogTextField : public QWidget
{
    Q_OBJECT
public:
    using Options = DialogTextFieldOptions;

    // The character that hides the text while it is obscured.
    static constexpr QChar kObscuringCharacter = QChar(0x2022);

    DialogTextField(QString title, std::shared_ptr<TextEditingController> controller,
                    std::optional<QString> errorText, Options options = {},
                    QWidget *parent = nullptr);
    ~DialogTextField() override;

    const QString &title() const { return m_title; }
    const std::shared_ptr<TextEditingController> &controller() const { return m_controller; }
    QLineEdit *lineEdit() const { return m_edit; }
    QLabel *errorLabel() const { return m_error; }
    QLabel *helperLabel() const { return m_helper; }
    std::optional<QString> errorText() const { return m_errorText; }
    bool obscureText() const;

    // Shows text under the input, or hides the line when there is none.
    void setErrorText(const std::optional<QString> &text);
    void setObscureText(bool obscure);
    // The texts around the input, set again (in another language); the helper line only when
    // the field has one.
    void setTitle(const QString &title);
    void setHintText(const QString &hint);
    void setHelperText(const QString &helper);

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void onEdited(const QString &text);
    void applyErrorColour();

    QString m_title;
    std::shared_ptr<TextEditingController> m_controller;
    std::optional<QString> m_errorText;
    QList<InputFormatter> m_formatters;
    QLineEdit *m_edit = nullptr;
    QLabel *m_label = nullptr;
    QLabel *m_helper = nullptr;
    QLabel *m_error = nullptr;
    bool m_shownOnce = false;
};

// Lets through only the characters that match the one-character pattern (e.g. "[0-9]").
InputFormatter allowCharacters(const QString &pattern);

// The field's title, hint and helper line as the translations of these keys, in the window's
// language now and after every switch. An empty key leaves its text as it is.
void followTranslatedField(DialogTextField *field, WindowContext &context, const QString &titleKey,
                           const QString &hintKey = {}, const QString &helperKey = {});

} // namespace lv
