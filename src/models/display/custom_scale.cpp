/*
 * Converts a custom scale percentage to and from a slider position, reads it from the session's
 * options and stores changes back. A slider move or a nudge updates the control's state and
 * notifies at once, then passes through setDebounced, so that only the last value of a burst
 * reaches applyScale. From there a detached coroutine writes the option, switches the view style
 * and refreshes the canvas. That coroutine and loadStored can outlive the control, so both hold
 * guarded pointers and test them after waiting.
 */
#include "models/display/custom_scale.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/display/canvas_model.h"
#include "models/session/ffi.h"
#include "models/session/session_records.h"
#include "reactive/tasks.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace lv {

namespace {

constexpr double kScaleHundredPos = 1.0 / 3.0;
// Measured in slider length, so it covers more percent above 100 than below: 0.006 is about 1.7 %
// on the lower part and 8.1 % on the upper. Values such as 103 are therefore reached by
// nudgeScale, not by the slider.
constexpr double kScaleSnapDistance = 0.006;

// Stores percent for the session and shows it: the option, the "custom" view style when another
// one is in use, then the canvas. Runs apart from the control, which may be gone meanwhile.
QCoro::Task<void> storeCustomScale(QPointer<FFI> ffi, int percent,
                                   QPointer<CustomScaleControls> control,
                                   std::function<void(int)> onScaleChanged)
{
    if (!ffi)
        co_return;
    try {
        auto &bind = ffi->context().platformFFI().ffiBind();
        // Copied, since the session object may go during any wait below; ffi is tested again after
        // each one that is followed by its use.
        const QUuid sessionId = ffi->sessionId;
        co_await bind.sessionSetVellumOption(sessionId, QStringLiteral("custom_scale_percent"),
                                             QString::number(percent));
        if (!ffi)
            co_return;
        const std::optional<QString> style = co_await bind.sessionGetViewStyle(sessionId);
        if (!ffi)
            co_return;
        // A session without a stored style counts as not custom and is switched too.
        if (style.value_or(QString()) != QLatin1String("custom")) {
            co_await bind.sessionSetViewStyle(sessionId, QStringLiteral("custom"));
            if (!ffi)
                co_return;
        }
        co_await ffi->canvasModel->updateViewStyle();
    } catch (const std::exception &e) {
        qCDebug(lcSession).noquote() << QStringLiteral("[CustomScale] Apply failed: ") << e.what();
        co_return;
    }
    // The second call for a change made through the control, this time after the canvas has the
    // new scale. A failed store or a closed session never gets here.
    if (control && onScaleChanged)
        onScaleChanged(percent);
}

} // namespace

int clampCustomScalePercent(int percent)
{
    return std::clamp(percent, kCustomScaleMin, kCustomScaleMax);
}

double percentToScale(int percent)
{
    return clampCustomScalePercent(percent) / 100.0;
}

int parseCustomScalePercent(const std::optional<QString> &text)
{
    bool ok = false;
    // The whole text must be an integer: "150%" gives 100, while "3" parses and is then raised to
    // 5.
    const int value = text.value_or(QString()).toInt(&ok);
    return clampCustomScalePercent(ok ? value : kCustomScaleDefault);
}

QCoro::Task<int> getSessionCustomScalePercent(WindowContext &context, QUuid sessionId)
{
    const std::optional<QString> text =
        co_await context.platformFFI().ffiBind().sessionGetVellumOption(
            sessionId, QStringLiteral("custom_scale_percent"));
    co_return parseCustomScalePercent(text);
}

QCoro::Task<double> getSessionCustomScale(WindowContext &context, QUuid sessionId)
{
    const int percent = co_await getSessionCustomScalePercent(context, sessionId);
    co_return percentToScale(percent);
}

double customScalePercentToPos(int percent)
{
    const int p = clampCustomScalePercent(percent);
    // Two linear pieces meet at 100: 5 gives 0, 100 gives 1/3, 550 gives 2/3 and 1000 gives 1.
    if (p <= 100)
        return (p - kCustomScaleMin) / 95.0 * kScaleHundredPos;
    return kScaleHundredPos + (p - 100) / 900.0 * (2.0 / 3.0);
}

int customScalePosToPercent(double pos)
{
    if (pos <= 0)
        return kCustomScaleMin;
    if (pos >= 1)
        return kCustomScaleMax;
    // The inverse of customScalePercentToPos, rounded to a whole percent: 0.5 lies a quarter into
    // the upper piece, so 100 + 225 = 325.
    const double percent = pos > kScaleHundredPos
                               ? 100 + (pos - kScaleHundredPos) / (2.0 / 3.0) * 900
                               : kCustomScaleMin + pos / kScaleHundredPos * 95;
    return clampCustomScalePercent(int(std::round(percent)));
}

double customScaleSnapPos(double pos)
{
    if (std::abs(pos - kScaleHundredPos) <= kScaleSnapDistance)
        return kScaleHundredPos;
    return std::clamp(pos, 0.0, 1.0);
}

CustomScaleControls::CustomScaleControls(FFI *ffi, std::function<void(int)> onScaleChanged,
                                         QObject *parent)
    : QObject(parent)
    , m_ffi(ffi)
    , m_onScaleChanged(std::move(onScaleChanged))
{}

CustomScaleControls::~CustomScaleControls()
{
    // The store runs apart from this object, so it may start as the control goes; whoever
    // listened is going too.
    blockSignals(true);
    // Must happen here, while the members applyScale uses still exist.
    m_debouncer.flush();
}

QCoro::Task<void> CustomScaleControls::loadStored()
{
    QPointer<CustomScaleControls> self(this);
    if (!m_ffi)
        co_return;
    int percent = kCustomScaleDefault;
    try {
        percent = co_await getSessionCustomScalePercent(m_ffi->context(), m_ffi->sessionId);
    } catch (const std::exception &e) {
        qCDebug(lcSession).noquote()
            << QStringLiteral("[CustomScale] Failed to get initial value: ") << e.what();
        co_return;
    }
    if (!self)
        co_return;
    m_scaleValue = percent;
    m_sliderPos = customScalePercentToPos(percent);
    // The store starts from what is stored: a change back to 100 % is stored, a repeat of the
    // stored value is not. A change made meanwhile keeps its pending store.
    if (!m_debouncer.isPending())
        m_lastDebounced = percent;
    emit changed();
}

void CustomScaleControls::onSliderChanged(double value)
{
    const double pos = customScaleSnapPos(value);
    const int percent = customScalePosToPercent(pos);
    // Neighbouring positions can round to one percentage, so the position is compared too and the
    // slider still follows the pointer.
    if (percent == m_scaleValue && pos == m_sliderPos)
        return;
    m_sliderPos = pos;
    m_scaleValue = percent;
    emit changed();
    if (m_onScaleChanged)
        m_onScaleChanged(percent);
    setDebounced(percent);
}

void CustomScaleControls::nudgeScale(int step)
{
    // A step past an end stays there: 995 + 10 gives 1000.
    const int percent = clampCustomScalePercent(m_scaleValue + step);
    m_scaleValue = percent;
    m_sliderPos = customScalePercentToPos(percent);
    emit changed();
    if (m_onScaleChanged)
        m_onScaleChanged(percent);
    setDebounced(percent);
}

void CustomScaleControls::setDebounced(int percent)
{
    if (percent == m_lastDebounced)
        return;
    // Remembers the value last asked for, not one known to be stored, so going 100, 120, 100
    // within the delay still replaces the pending 120.
    m_lastDebounced = percent;
    m_debouncer.call([this, percent] { applyScale(percent); });
}

void CustomScaleControls::applyScale(int percent)
{
    const int p = clampCustomScalePercent(percent);
    // Differs when loadStored finished during the delay and put the older stored value in place.
    if (p != m_scaleValue) {
        m_scaleValue = p;
        emit changed();
    }
    reactive::spawn(
        storeCustomScale(m_ffi, p, QPointer<CustomScaleControls>(this), m_onScaleChanged),
        "store custom scale");
}

} // namespace lv
