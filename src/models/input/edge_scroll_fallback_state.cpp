/*
 * Repeats an edge scroll from a timer: the ticker passes the clock's elapsed time to emitTick(),
 * which moves the canvas by delta scaled to the time since the previous tick.
 */
#include "models/input/edge_scroll_fallback_state.h"

#include "models/display/canvas_model.h"

namespace lv {

EdgeScrollFallbackState::EdgeScrollFallbackState(CanvasModel &canvas, QObject *tickerOwner)
    : canvasModel(canvas)
    , m_ticker(new QTimer(tickerOwner))
{
    // About one tick per displayed frame.
    m_ticker->setInterval(16);
    m_ticker->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_ticker, &QTimer::timeout, m_ticker, [this] {
        emitTick(std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::nanoseconds(m_clock.nsecsElapsed())));
    });
}

EdgeScrollFallbackState::~EdgeScrollFallbackState()
{
    // The timer's callback captures this object, so the timer must not outlive it. If the owner
    // already destroyed the timer, the pointer is null and nothing happens.
    delete m_ticker.data();
}

void EdgeScrollFallbackState::start()
{
    if (!m_ticker || m_ticker->isActive())
        return;
    // The clock restarts at zero, so the old lastTick must not be used as a baseline.
    firstTick = true;
    m_clock.start();
    m_ticker->start();
}

void EdgeScrollFallbackState::stop()
{
    if (m_ticker)
        m_ticker->stop();
}

bool EdgeScrollFallbackState::isRunning() const
{
    return m_ticker && m_ticker->isActive();
}

void EdgeScrollFallbackState::emitTick(std::chrono::microseconds elapsed)
{
    if (firstTick) {
        lastTick = elapsed;
        firstTick = false;
        return;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed - lastTick);
    // After 16 ms the factor is 0.096, so a delta of 10 scrolls 0.96.
    const double factor = double(ms.count()) * 0.1 / 16.666666666666668;
    canvasModel.performEdgeScroll(delta * factor);
    lastTick = elapsed;
}

} // namespace lv
