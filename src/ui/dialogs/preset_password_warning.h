#pragma once

#include <QPointer>
#include <QWidget>

namespace lv {

class WindowContext;

// The warning a build with a preset password shows: a yellow box with a red "Security Alert"
// heading and the warning text, while the core says the password is preset and the built-in
// option "remove-preset-password-warning" is exactly "N"; a line saying the check failed when the
// core cannot tell (why goes to the log); an empty box otherwise.
class PresetPasswordWarning : public QWidget
{
    Q_OBJECT
public:
    static constexpr QRgb kBackground = 0xFFFFEB3B;
    static constexpr QRgb kTextColour = 0xFFF44336;

    explicit PresetPasswordWarning(WindowContext &context, QWidget *parent = nullptr);

    enum class Shown { waiting, error, warning, nothing };
    Shown shown() const { return m_shown; }

private:
    class Loader;
    void showError();
    void showAnswer(bool preset);
    void clear();

    QPointer<WindowContext> m_context;
    Shown m_shown = Shown::waiting;
};

QWidget *buildPresetPasswordWarning(WindowContext &context, QWidget *parent = nullptr);

} // namespace lv
