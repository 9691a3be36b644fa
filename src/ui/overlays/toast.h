#pragma once

#include <QPointF>
#include <QString>
#include <QWidget>

#include <functional>

namespace lv {

struct ToastOptions
{
    int durationMs = 3000;
    // A spinner instead of the text.
    bool loading = false;
    // Red content.
    bool error = false;
    // A click closes the toast; it then takes the pointer instead of letting it through.
    bool closeOnClick = false;
    // Replaces the window's earlier toast shown with this option, so only one is up at a time.
    bool single = false;
};

// A short message shown over a window's content: a rounded box in the theme's toast colours that
// lets the pointer through and goes away by itself. Several toasts shown in a row each keep
// their own time.
class Toast : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kLifetimeMs = 3000;
    static constexpr int kRadius = 20;
    static constexpr int kHorizontalPadding = 20;
    static constexpr int kVerticalPadding = 5;
    static constexpr int kFontPixelSize = 18;

    // Shows text over host (a window's top-level widget) at alignment, where -1 is the left or
    // top edge and 1 the right or bottom edge.
    Toast(QWidget *host, const QString &text, QPointF alignment, ToastOptions options = {});

    QString text() const { return m_text; }
    // Shows text instead (the same message in another language); a spinner stays a spinner.
    void setText(const QString &text);
    QPointF alignment() const { return m_alignment; }
    const ToastOptions &options() const { return m_options; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    QFont toastFont() const;
    QRect textRect(int maxWidth) const;

    QString m_text;
    QPointF m_alignment;
    ToastOptions m_options;
    int m_spinnerAngle = 0;
};

class WindowContext;

// The default toast position: centred, 90 % of the way down (-1 is the left or top edge, 1 the
// right or bottom edge).
inline constexpr QPointF kToastAlignment{0.0, 0.8};
// Shows text for three seconds over the window's content; nothing when the window has no
// top-level widget yet.
void showToast(WindowContext &context, const QString &text, QPointF alignment = kToastAlignment);
// Shows a toast with options over the window's content, at alignment (centred low like the plain
// toasts unless given); nothing when the window has no top-level widget yet.
void showToast(WindowContext &context, const QString &text, const ToastOptions &options,
               QPointF alignment = kToastAlignment);
// Shows the text that text makes in the window's language, like the plain toasts, and makes it
// again after every language switch while the toast is up. nullptr when the window has no
// top-level widget yet.
Toast *showTranslatedToast(WindowContext &context,
                           std::function<QString(WindowContext &context)> text);
// Copies a non-empty fingerprint to the clipboard and says so; an empty one is reported as such.
void onCopyFingerprint(WindowContext &context, const QString &fingerprint);

} // namespace lv
