#pragma once

#include <QSlider>

namespace lv {

// A horizontal slider whose value only ever lies on its steps: minimum, minimum + step, ... up to
// the maximum. A drag, a click on the groove, the keys and the wheel move the handle to the
// nearest step before the value changes; a value set from code off the steps is moved to the
// nearest step at once. Listen to steppedValueChanged, never to valueChanged: QSlider announces a
// value set from code before it can be corrected, steppedValueChanged only ever the steps.
class StepSlider : public QSlider
{
    Q_OBJECT
public:
    explicit StepSlider(QWidget *parent = nullptr);

    // The range and the step between two values (at least 1); the value moves onto a step.
    void setSteps(int minimum, int maximum, int step);
    int step() const { return m_step; }

    // value moved into the range and onto its nearest step (halfway goes up).
    int snapped(int value) const;
    static int snapped(int value, int minimum, int maximum, int step);

signals:
    // The value changed and lies on a step.
    void steppedValueChanged(int value);

private:
    int m_step = 1;
};

} // namespace lv
