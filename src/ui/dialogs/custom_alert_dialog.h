#pragma once

#include <QFrame>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace lv {

// Limits put around a dialog's content.
struct BoxConstraints
{
    int minWidth = 0;
    int maxWidth = QWIDGETSIZE_MAX;
    int minHeight = 0;
    int maxHeight = QWIDGETSIZE_MAX;

    static BoxConstraints maxWidthOf(int width) { return {0, width, 0, QWIDGETSIZE_MAX}; }
};

// The standard dialog body: an optional title, the content and a row of action buttons, on the
// theme's dialog frame. Esc calls onCancel (and is consumed even without one); Enter or keypad
// Enter calls onSubmit until Tab has been pressed in the dialog, after which Enter is left to the
// focused control; Tab moves the focus to the next control of the dialog, never out of it.
class CustomAlertDialog : public QFrame
{
    Q_OBJECT
public:
    // The content limit every dialog has unless it brings its own.
    static constexpr int kDefaultContentMaxWidth = 500;

    struct Options
    {
        QWidget *title = nullptr;
        // The theme's title padding when not given.
        std::optional<QMargins> titlePadding{};
        QWidget *content = nullptr;
        QList<QWidget *> actions{};
        BoxConstraints contentConstraints = BoxConstraints::maxWidthOf(kDefaultContentMaxWidth);
        std::function<void()> onSubmit{};
        std::function<void()> onCancel{};
    };

    explicit CustomAlertDialog(Options options, QWidget *parent = nullptr);
    ~CustomAlertDialog() override;

    QWidget *title() const { return m_title; }
    QWidget *content() const { return m_content; }
    const QList<QWidget *> &actions() const { return m_actions; }
    bool tabPressed() const { return m_tabPressed; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent *event) override;

private:
    // Handles a key that reached the dialog; answers whether it was consumed.
    bool handleKey(QKeyEvent *event);
    void watchButtons();

    QPointer<QWidget> m_title;
    QPointer<QWidget> m_content;
    QList<QWidget *> m_actions;
    std::function<void()> m_onSubmit;
    std::function<void()> m_onCancel;
    bool m_tabPressed = false;
};

} // namespace lv
