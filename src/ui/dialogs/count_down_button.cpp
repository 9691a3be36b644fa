/*
 * Builds its text from the stored label and the remaining count, on construction, on each
 * one-second tick and whenever the label changes.
 */
#include "ui/dialogs/count_down_button.h"

#include "ui/theme.h"

namespace lv {

CountDownButton::CountDownButton(QString label, int seconds, QWidget *parent)
    : QPushButton(parent)
    , m_label(std::move(label))
    , m_remaining(std::max(0, seconds))
{
    MyTheme::markOutlinedButton(this);
    setAutoDefault(true);
    updateLabel();
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &CountDownButton::tick);
    // A zero or negative start is clamped to 0, so the button shows "(0s)" and the timer never
    // runs.
    if (m_remaining > 0)
        m_timer.start();
}

void CountDownButton::setLabel(const QString &label)
{
    m_label = label;
    updateLabel();
}

void CountDownButton::tick()
{
    if (m_remaining > 0) {
        --m_remaining;
        updateLabel();
    }
    if (m_remaining <= 0)
        m_timer.stop();
}

void CountDownButton::updateLabel()
{
    setText(QStringLiteral("%1 (%2s)").arg(m_label).arg(m_remaining));
}

} // namespace lv
