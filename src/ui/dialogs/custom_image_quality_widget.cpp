/*
 * Lays out a quality slider and, if asked for, a frame-rate slider, and reports their values to
 * the owner after a pause. A slider step sets an observable value, which refreshes the number
 * beside it, and also feeds a debouncer, which calls the owner's callback. The More box switches
 * the quality slider between its narrow and wide range through applyRange.
 */
#include "ui/dialogs/custom_image_quality_widget.h"

#include "models/common/common.h"
#include "ui/widgets/language_follower.h"
#include "ui/widgets/step_slider.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>

#include <cmath>

namespace lv {

namespace {

constexpr int kQualityMin = 10;
constexpr int kQualityMax = 100;
constexpr int kQualityWideMax = 2000;
constexpr int kQualityStep = 5;
constexpr int kQualityWideStep = 10;
constexpr int kFpsMin = 5;
constexpr int kFpsMax = 120;
constexpr int kFpsStep = 5;

QLabel *valueLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(15);
    label->setFont(font);
    return label;
}

QString percent(double value)
{
    return QString::number(std::lround(value)) + QLatin1Char('%');
}

} // namespace

// Out-of-range values become the default, not the nearest limit: 150 stays 150 in the wide range
// but turns into 50 in the narrow one, and 9 turns into 50 in both. The limits themselves are
// kept.
double clampCustomQuality(double quality, bool wideRange)
{
    const double top = wideRange ? kQualityWideMax : kQualityMax;
    return (quality < kQualityMin || quality > top) ? kDefaultCustomQuality : quality;
}

// 5 and 120 are kept; 4 and 121 both become the default of 30.
double clampCustomFps(double fps)
{
    return (fps < kFpsMin || fps > kFpsMax) ? kDefaultCustomFps : fps;
}

// The wide range starts switched on only when the accepted quality is above 100, which cannot
// happen without showMoreQuality. That initializer reads m_quality, so m_quality has to be
// declared before m_more.
CustomImageQualityWidget::CustomImageQualityWidget(WindowContext &context, Callback onFpsChanged,
                                                   Callback onQualityChanged, bool showFps,
                                                   bool showMoreQuality, double fps, double quality,
                                                   QWidget *parent)
    : QWidget(parent)
    , m_quality(clampCustomQuality(quality, showMoreQuality))
    , m_fps(clampCustomFps(fps))
    , m_more(m_quality.value() > kQualityMax)
    , m_qualityDebouncer(kDebounceDelay,
                         [onQualityChanged](const double &v) {
                             // Disabling the slider is not enough when there is no callback: the
                             // More box can still feed this debouncer, and calling an empty
                             // function would throw.
                             if (onQualityChanged)
                                 onQualityChanged(v);
                         })
    , m_fpsDebouncer(kDebounceDelay, [onFpsChanged](const double &v) {
        if (onFpsChanged)
            onFpsChanged(v);
    })
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 2);

    m_qualitySlider = new StepSlider;
    m_qualitySlider->setObjectName(QStringLiteral("qualitySlider"));
    m_qualitySlider->setEnabled(bool(onQualityChanged));
    applyRange();
    connect(m_qualitySlider, &StepSlider::steppedValueChanged, this, [this](int value) {
        m_quality.set(value);
        m_qualityDebouncer.setValue(value);
    });
    m_qualityValue = valueLabel(percent(m_quality.value()));
    m_quality.subscribe(m_qualityValue,
                        [this](double value) { m_qualityValue->setText(percent(value)); });
    grid->addWidget(m_qualitySlider, 0, 0);
    grid->addWidget(m_qualityValue, 0, 1);
    auto *bitrate = setTranslatedText(valueLabel(QString()), context, QStringLiteral("Bitrate"));
    if (showMoreQuality) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(bitrate);
        m_moreBox = setTranslatedText(new QCheckBox, context, QStringLiteral("More"));
        m_moreBox->setObjectName(QStringLiteral("moreQuality"));
        // Checked before the signal is connected; otherwise opening with a quality above 100 would
        // run onMoreChanged and queue a value nobody moved.
        m_moreBox->setChecked(m_more.value());
        connect(m_moreBox, &QCheckBox::toggled, this, &CustomImageQualityWidget::onMoreChanged);
        row->addWidget(m_moreBox);
        row->addStretch(1);
        grid->addLayout(row, 0, 2);
    } else {
        grid->addWidget(bitrate, 0, 2);
    }

    if (showFps) {
        m_fpsSlider = new StepSlider;
        m_fpsSlider->setObjectName(QStringLiteral("fpsSlider"));
        m_fpsSlider->setSteps(kFpsMin, kFpsMax, kFpsStep);
        m_fpsSlider->setValue(int(std::lround(m_fps.value())));
        m_fpsSlider->setEnabled(bool(onFpsChanged));
        // Connected only after the range and value are set, so placing the slider is not reported
        // as a move.
        connect(m_fpsSlider, &StepSlider::steppedValueChanged, this, [this](int value) {
            m_fps.set(value);
            m_fpsDebouncer.setValue(value);
        });
        m_fpsValue = valueLabel(QString::number(std::lround(m_fps.value())));
        m_fps.subscribe(m_fpsValue, [this](double value) {
            m_fpsValue->setText(QString::number(std::lround(value)));
        });
        grid->addWidget(m_fpsSlider, 1, 0);
        grid->addWidget(m_fpsValue, 1, 1);
        grid->addWidget(setTranslatedText(valueLabel(QString()), context, QStringLiteral("FPS")), 1,
                        2);
    }
}

void CustomImageQualityWidget::applyRange()
{
    // Changing the steps could otherwise emit a value that overwrites m_quality before it is read
    // below to place the slider.
    const QSignalBlocker block(m_qualitySlider);
    if (m_more.value())
        m_qualitySlider->setSteps(kQualityMin, kQualityWideMax, kQualityWideStep);
    else
        m_qualitySlider->setSteps(kQualityMin, kQualityMax, kQualityStep);
    m_qualitySlider->setValue(int(std::lround(m_quality.value())));
}

// Switching More off at 800 lowers the quality to 100, while at 60 it stays 60; switching it on
// keeps the value. The lowering must precede applyRange, which places the slider from m_quality.
void CustomImageQualityWidget::onMoreChanged(bool more)
{
    m_more.set(more);
    if (!more && m_quality.value() > kQualityMax)
        m_quality.set(kQualityMax);
    applyRange();
    // Queued by hand because applyRange blocks the slider's signals; an unchanged value is queued
    // too.
    m_qualityDebouncer.setValue(m_quality.value());
}

} // namespace lv
