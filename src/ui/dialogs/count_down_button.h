#pragma once

#include <QPushButton>
#include <QString>
#include <QTimer>

namespace lv {

// An outlined button whose label counts whole seconds down: "<label> (<n>s)", one step a second
// until 0, where the count stops (reaching 0 does nothing else); its owner connects to clicked.
// The timer belongs to the button, so nothing ticks once it is gone.
class CountDownButton : public QPushButton
{
    Q_OBJECT
public:
    // label is the already translated text.
    CountDownButton(QString label, int seconds, QWidget *parent = nullptr);

    // The label in front of the count (the same label in another language).
    void setLabel(const QString &label);
    int remaining() const { return m_remaining; }
    bool isCounting() const { return m_timer.isActive(); }

private:
    void tick();
    void updateLabel();

    QString m_label;
    int m_remaining;
    QTimer m_timer;
};

} // namespace lv
