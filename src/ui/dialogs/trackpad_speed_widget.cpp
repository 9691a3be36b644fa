#include "ui/dialogs/trackpad_speed_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QSignalBlocker>

#include <algorithm>

namespace lv {

namespace {

// The number field, as wide as the widest value needs in its font and under its style: a fixed
// width would cut "1000" once the window's style sheet adds its padding.
class SpeedField : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

    QSize sizeHint() const override { return fitted(QLineEdit::sizeHint()); }
    QSize minimumSizeHint() const override { return fitted(QLineEdit::minimumSizeHint()); }

private:
    QSize fitted(QSize size) const
    {
        // The line edit asks for room for 17 'x' plus its margins, padding and frame; the
        // widest value plus the caret replaces the 17 'x'.
        const QFontMetrics metrics = fontMetrics();
        const int chrome = QLineEdit::sizeHint().width() - 17 * metrics.horizontalAdvance(u'x');
        const QString widest = QString::number(TrackpadSpeedWidget::kMax);
        size.setWidth(chrome + metrics.horizontalAdvance(widest) + 2);
        return size;
    }
};

} // namespace

TrackpadSpeedWidget::TrackpadSpeedWidget(std::shared_ptr<SimpleWrapper<int>> value, QWidget *parent)
    : QWidget(parent)
    , m_value(std::move(value))
    , m_debouncerSpeed(kDebounceDelay, [this](const int &v) { emit speedSettled(v); })
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_slider = new StepSlider;
    m_slider->setObjectName(QStringLiteral("trackpadSpeedSlider"));
    m_slider->setSteps(kMin, kMax, kSliderStep);
    m_slider->setValue(m_value->value);
    connect(m_slider, &StepSlider::steppedValueChanged, this, &TrackpadSpeedWidget::updateValue);
    row->addWidget(m_slider, 3);

    m_field = new SpeedField(QString::number(m_value->value));
    m_field->setObjectName(QStringLiteral("trackpadSpeedField"));
    m_field->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_field->setAlignment(Qt::AlignCenter);
    m_field->setInputMethodHints(Qt::ImhDigitsOnly);
    m_field->setTextMargins(12, 8, 12, 8);
    QFont font = m_field->font();
    font.setPixelSize(13);
    m_field->setFont(font);
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        bool ok = false;
        const int typed = m_field->text().trimmed().toInt(&ok);
        if (ok)
            updateValue(typed);
    });
    row->addWidget(m_field);
    row->addSpacing(8);
    auto *percent = new QLabel(QStringLiteral("%"));
    QFont big = percent->font();
    big.setPixelSize(15);
    percent->setFont(big);
    row->addWidget(percent);
}

void TrackpadSpeedWidget::updateValue(int value)
{
    const int clamped = std::clamp(value, kMin, kMax);
    m_value->value = clamped;
    {
        const QSignalBlocker block(m_slider);
        m_slider->setValue(clamped);
    }
    m_field->setText(QString::number(clamped));
    // Nothing waits out the second when no one listens.
    if (isSignalConnected(QMetaMethod::fromSignal(&TrackpadSpeedWidget::speedSettled)))
        m_debouncerSpeed.setValue(clamped);
}

} // namespace lv
