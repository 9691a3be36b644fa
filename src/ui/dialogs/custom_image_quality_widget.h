#pragma once

#include "reactive/debouncer.h"
#include "reactive/rx.h"
#include "ui/widgets/step_slider.h"

#include <QWidget>

#include <chrono>
#include <functional>

class QCheckBox;
class QLabel;

namespace lv {

class WindowContext;

// Starting values outside these ranges fall back to 50 % quality and 30 frames per second.
inline constexpr double kDefaultCustomQuality = 50;
inline constexpr double kDefaultCustomFps = 30;
double clampCustomQuality(double quality, bool wideRange);
double clampCustomFps(double fps);

// The quality (bitrate) slider, 10-100 % in steps of 5 or with "More" 10-2000 % in steps of 10,
// and the frame-rate slider, 5-120 in steps of 5. A slider's value reaches its callback once it
// has been still for a second, always on a step; without a callback the slider is disabled.
class CustomImageQualityWidget : public QWidget
{
    Q_OBJECT
public:
    using Callback = std::function<void(double)>;

    static constexpr std::chrono::milliseconds kDebounceDelay{1000};

    CustomImageQualityWidget(WindowContext &context, Callback onFpsChanged,
                             Callback onQualityChanged, bool showFps, bool showMoreQuality,
                             double fps, double quality, QWidget *parent = nullptr);

    const reactive::Rx<double> &quality() const { return m_quality; }
    const reactive::Rx<double> &fps() const { return m_fps; }
    const reactive::Rx<bool> &more() const { return m_more; }
    reactive::ValueDebouncer<double> &qualityDebouncer() { return m_qualityDebouncer; }
    reactive::ValueDebouncer<double> &fpsDebouncer() { return m_fpsDebouncer; }
    StepSlider *qualitySlider() const { return m_qualitySlider; }
    StepSlider *fpsSlider() const { return m_fpsSlider; }
    QCheckBox *moreCheckBox() const { return m_moreBox; }

private:
    void applyRange();
    void onMoreChanged(bool more);

    reactive::Rx<double> m_quality;
    reactive::Rx<double> m_fps;
    reactive::Rx<bool> m_more;
    reactive::ValueDebouncer<double> m_qualityDebouncer;
    reactive::ValueDebouncer<double> m_fpsDebouncer;
    StepSlider *m_qualitySlider = nullptr;
    QLabel *m_qualityValue = nullptr;
    StepSlider *m_fpsSlider = nullptr;
    QLabel *m_fpsValue = nullptr;
    QCheckBox *m_moreBox = nullptr;
};

} // namespace lv
