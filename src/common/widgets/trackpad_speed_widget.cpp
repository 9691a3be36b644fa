/*
 * Keeps a slider, a number field and the shared holder at one speed. Moving the slider and
 * pressing Enter in the field both lead to updateValue, which clamps, writes the holder at once
 * and brings both controls into line. The optional callback sits behind a debouncer and so hears
 * of a change later than the holder does.
 */
#include "common/widgets/trackpad_speed_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>

namespace lv {

TrackpadSpeedWidget::TrackpadSpeedWidget(std::shared_ptr<SimpleWrapper<int>> value,
                                         std::function<void(int)> onChanged, QWidget *parent)
    : QWidget(parent)
    , m_value(std::move(value))
    , m_onChanged(std::move(onChanged))
    , m_debouncerSpeed(kDebounceDelay, [this](const int &v) {
        if (m_onChanged)
            m_onChanged(v);
    })
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_slider = new QSlider(Qt::Horizontal);
    m_slider->setObjectName(QStringLiteral("trackpadSpeedSlider"));
    m_slider->setRange(kMin, kMax);
    m_slider->setSingleStep(10);
    m_slider->setPageStep(10);
    m_slider->setValue(m_value->value);
    // Connected after setRange and setValue, which can emit valueChanged: updateValue uses
    // m_field, and that is still null here.
    connect(m_slider, &QSlider::valueChanged, this, &TrackpadSpeedWidget::updateValue);
    row->addWidget(m_slider, 3);

    m_field = new QLineEdit(QString::number(m_value->value));
    m_field->setObjectName(QStringLiteral("trackpadSpeedField"));
    m_field->setFixedWidth(56);
    m_field->setAlignment(Qt::AlignCenter);
    m_field->setInputMethodHints(Qt::ImhDigitsOnly);
    m_field->setTextMargins(12, 8, 12, 8);
    QFont font = m_field->font();
    font.setPixelSize(13);
    m_field->setFont(font);
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        bool ok = false;
        // Empty text, letters or a number too large for int clear ok, and the speed stays as it
        // was. A typed 5 is accepted and becomes 10 in updateValue.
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
        // A typed value moves the slider; unblocked, its valueChanged would enter updateValue a
        // second time.
        const QSignalBlocker block(m_slider);
        m_slider->setValue(clamped);
    }
    m_field->setText(QString::number(clamped));
    if (m_onChanged)
        m_debouncerSpeed.setValue(clamped);
}

} // namespace lv
