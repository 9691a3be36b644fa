#pragma once

#include "models/common/common.h"
#include "reactive/debouncer.h"
#include "ui/widgets/step_slider.h"

#include <QWidget>

#include <chrono>
#include <memory>

class QLineEdit;

namespace lv {

// The trackpad speed control: a slider from 10 to 1000 % in steps of 10 and a number field beside
// it, which takes any whole number. Both write the value, clamped to 10..1000, into the shared
// holder; speedSettled reports the value once it has been still for a second (only while
// something listens to it). Text that is not a whole number is ignored.
class TrackpadSpeedWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMin = 10;
    static constexpr int kMax = 1000;
    static constexpr int kSliderStep = 10;
    static constexpr std::chrono::milliseconds kDebounceDelay{1000};

    explicit TrackpadSpeedWidget(std::shared_ptr<SimpleWrapper<int>> value,
                                 QWidget *parent = nullptr);

    void updateValue(int value);

    StepSlider *slider() const { return m_slider; }
    QLineEdit *numberField() const { return m_field; }
    reactive::ValueDebouncer<int> &debouncerSpeed() { return m_debouncerSpeed; }

signals:
    // The value has been still for a second.
    void speedSettled(int percent);

private:
    std::shared_ptr<SimpleWrapper<int>> m_value;
    reactive::ValueDebouncer<int> m_debouncerSpeed;
    StepSlider *m_slider = nullptr;
    QLineEdit *m_field = nullptr;
};

} // namespace lv
