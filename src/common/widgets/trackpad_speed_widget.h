#pragma once

#include "common/common.h"
#include "reactive/debouncer.h"

#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QLineEdit;
class QSlider;

namespace lv {

// The trackpad speed control: a slider from 10 to 1000 % and a number field beside it. Both write
// the value, clamped to 10..1000, into the shared holder; a change callback, when given, hears
// the value once it has been still for a second. Text that is not a whole number is ignored.
class TrackpadSpeedWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMin = 10;
    static constexpr int kMax = 1000;
    static constexpr std::chrono::milliseconds kDebounceDelay{1000};

    TrackpadSpeedWidget(std::shared_ptr<SimpleWrapper<int>> value,
                        std::function<void(int)> onChanged = {}, QWidget *parent = nullptr);

    void updateValue(int value);

    QSlider *slider() const { return m_slider; }
    QLineEdit *numberField() const { return m_field; }
    reactive::ValueDebouncer<int> &debouncerSpeed() { return m_debouncerSpeed; }

private:
    std::shared_ptr<SimpleWrapper<int>> m_value;
    std::function<void(int)> m_onChanged;
    reactive::ValueDebouncer<int> m_debouncerSpeed;
    QSlider *m_slider = nullptr;
    QLineEdit *m_field = nullptr;
};

} // namespace lv
