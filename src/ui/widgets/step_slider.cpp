#include "ui/widgets/step_slider.h"

#include <algorithm>

namespace lv {

StepSlider::StepSlider(QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
{
    // A user's move has set the handle's position but not yet the value: putting the position on
    // a step here means the value never passes through the places between.
    connect(this, &QAbstractSlider::actionTriggered, this,
            [this](int) { setSliderPosition(snapped(sliderPosition())); });
    // A value set from code goes onto a step too; only the step is announced (a correction back
    // to the step the slider was on announces that step again).
    connect(this, &QAbstractSlider::valueChanged, this, [this](int value) {
        const int onStep = snapped(value);
        if (onStep != value) {
            setValue(onStep);
            return;
        }
        emit steppedValueChanged(value);
    });
}

void StepSlider::setSteps(int minimum, int maximum, int step)
{
    m_step = std::max(1, step);
    setRange(minimum, maximum);
    setSingleStep(m_step);
    setPageStep(m_step);
    setValue(snapped(value()));
}

int StepSlider::snapped(int value) const
{
    return snapped(value, minimum(), maximum(), m_step);
}

int StepSlider::snapped(int value, int minimum, int maximum, int step)
{
    if (maximum <= minimum)
        return minimum;
    step = std::max(1, step);
    const int clamped = std::clamp(value, minimum, maximum);
    const int steps = (clamped - minimum + step / 2) / step;
    // The last step may lie beyond the maximum when the range is not a whole number of steps.
    const int topStep = minimum + (maximum - minimum) / step * step;
    return std::min(minimum + steps * step, topStep);
}

} // namespace lv
