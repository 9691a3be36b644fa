#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class QToolButton;

namespace lv {

class DialogTextField;
class TextEditingController;
class WindowContext;

struct PasswordWidgetOptions
{
    // Translated; "Enter your password" when none.
    std::optional<QString> hintText{};
    // Shown as given.
    std::optional<QString> errorText{};
    // Translated; "Password" when none.
    std::optional<QString> title{};
};

// A password input: a lock icon before the hidden text and an eye button after it that shows or
// hides the characters. With autoFocus it takes the focus 50 ms after it first appears, also when
// another input of the dialog took it first.
class PasswordWidget : public QWidget
{
    Q_OBJECT
public:
    using Options = PasswordWidgetOptions;

    static constexpr int kAutoFocusDelayMs = 50;

    PasswordWidget(WindowContext &context, std::shared_ptr<TextEditingController> controller,
                   bool autoFocus, Options options = {}, QWidget *parent = nullptr);
    ~PasswordWidget() override;

    DialogTextField *field() const { return m_field; }
    QToolButton *visibilityButton() const { return m_eye; }
    bool isTextShown() const { return m_shown; }
    // Whether the focus it takes after its delay is still to come.
    bool isFocusPending() const { return m_focusTimer.isActive(); }
    void setErrorText(const std::optional<QString> &text);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void toggleShown();
    void updateEye();

    DialogTextField *m_field = nullptr;
    QToolButton *m_eye = nullptr;
    QTimer m_focusTimer;
    bool m_autoFocus;
    bool m_shown = false;
    bool m_shownOnce = false;
};

} // namespace lv
