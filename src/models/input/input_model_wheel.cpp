// The wheel and the trackpad of the input model: wheel steps (faster toward macOS peers while the
// wheel spins fast), the two-finger pan and pinch with the trackpad speed, the fling that carries
// a pan on after the fingers lift, and the touch pan messages that Android peers take instead.

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/input/input_model.h"
#include "models/input/pointer_event_to_core.h"
#include "models/session/ffi.h"
#include "reactive/clock.h"

#include <QJsonObject>
#include <QTimer>

#include <cmath>

namespace lv {

Q_DECLARE_LOGGING_CATEGORY(lcInput)

namespace {

// Wheel events closer than this count as one fast spin toward a macOS peer, which then steps
// by 2, or by 3 when they are closer than kFastStepMicros, if the wheel moves at least
// kFastScrollSpeed (delta per microsecond).
constexpr qint64 kFastScrollWindowMicros = 80'000;
constexpr qint64 kFastStepMicros = 40'000;
constexpr double kFastScrollSpeed = 0.002;
// The pinch's change of scale is sent in thousandths.
constexpr double kPinchFactor = 1000;
// A pan too small to move a whole pixel still moves one when it is more than this.
constexpr double kSmallestTrackpadStep = 0.1;
// Linux peers scroll by far more per trackpad unit than others.
constexpr double kLinuxTrackpadFactor = 0.06;
// A pan ending faster than this many times the speed factor flings on.
constexpr double kFlingThreshold = 2;
constexpr double kFlingDecay = 0.97;
constexpr int kFlingTickMs = 30;

const QString kWheelPeerMacOs = QStringLiteral("Mac OS");
const QString kWheelPeerLinux = QStringLiteral("Linux");
const QString kWheelPeerAndroid = QStringLiteral("Android");

qint64 towardZero(double value)
{
    return qint64(std::trunc(value));
}

// -step for a positive value, step for a negative one: the wheel's sign is turned round for the
// peer.
qint64 wheelValue(qint64 value, int step)
{
    if (value > 0)
        return -step;
    if (value < 0)
        return step;
    return 0;
}

} // namespace

void InputModel::sendPointerText(const QString &text)
{
    FFI *ffi = session();
    if (!ffi)
        return;
    const auto sent = ffi->context().platformFFI().ffiBind().sessionSendPointer(m_sessionId, text);
    sent.onFinished([](const reactive::Future<void> &done) {
        if (done.hasError())
            qCWarning(lcInput) << "pointer message refused by the core";
    });
}

void InputModel::onPointerSignalImage(const InputScrollEvent &event)
{
    if (isViewOnly() || !keyboardPerm() || isCamera())
        return;
    const double dx = event.scrollDelta.x();
    const double dy = event.scrollDelta.y();
    const double m = std::abs(dx) > std::abs(dy) ? std::abs(dx) : std::abs(dy);
    const qint64 now = Clock::current().epochMicros();
    const qint64 interval = m_lastWheelTime == 0 ? 0 : now - m_lastWheelTime;
    m_lastWheelTime = now;

    int step = 1;
    if (m >= 1 && interval > 0 && interval <= kFastScrollWindowMicros &&
        peerPlatform() == kWheelPeerMacOs && m / double(interval) >= kFastScrollSpeed)
        step = interval < kFastStepMicros ? 3 : 2;

    qint64 x = 0;
    qint64 y = 0;
    if (std::abs(dx) > std::abs(dy))
        x = towardZero(dx);
    else
        y = towardZero(dy);
    // Written by hand: peers read this exact form.
    sendMouseText(QStringLiteral(R"({"type": "wheel", "x": "%1", "y": "%2"})")
                      .arg(wheelValue(x, step))
                      .arg(wheelValue(y, step)));
}

void InputModel::onPointerPanZoomStart(const InputPanZoomEvent &event)
{
    m_lastScale = 1.0;
    m_stopFling = true;
    if (isViewOnly() || !keyboardPerm() || isCamera())
        return;
    if (peerPlatform() == kWheelPeerAndroid)
        handlePointerEvent(QStringLiteral("pan_start"), event.position);
}

void InputModel::onPointerPanZoomUpdate(const InputPanZoomEvent &event)
{
    if (isViewOnly() || !keyboardPerm() || isCamera())
        return;
    const std::optional<QString> platform = peerPlatform();
    if (platform != kWheelPeerAndroid) {
        const qint64 s = towardZero((event.scale - m_lastScale) * kPinchFactor);
        m_lastScale = event.scale;
        if (s != 0) {
            // A pinch moves nothing.
            sendPointerText(
                PointerEventToCore{QStringLiteral("touch"), QStringLiteral("scale"), QJsonValue(s)}
                    .toJson());
            return;
        }
    }
    const QPointF d = event.pan * m_trackpadSpeedFactor;
    m_trackpadLastDelta = d;
    qint64 x = towardZero(d.x());
    qint64 y = towardZero(d.y());
    if (platform == kWheelPeerLinux) {
        m_linuxTrackpadRemainder += d * kLinuxTrackpadFactor;
        x = towardZero(m_linuxTrackpadRemainder.x());
        y = towardZero(m_linuxTrackpadRemainder.y());
        m_linuxTrackpadRemainder -= QPointF(double(x), double(y));
    } else if (x == 0 && y == 0) {
        auto minimalStep = [](double v) -> qint64 {
            if (v > kSmallestTrackpadStep)
                return 1;
            if (v < -kSmallestTrackpadStep)
                return -1;
            return 0;
        };
        if (std::abs(d.x()) > std::abs(d.y()))
            x = minimalStep(d.x());
        else
            y = minimalStep(d.y());
    }
    if (x == 0 && y == 0)
        return;
    if (platform == kWheelPeerAndroid) {
        handlePointerEvent(QStringLiteral("pan_update"), QPointF(double(x), double(y)));
        return;
    }
    sendMouseText(QStringLiteral(R"({"type": "trackpad", "x": "%1", "y": "%2"})").arg(x).arg(y));
}

void InputModel::onPointerPanZoomEnd(const InputPanZoomEvent &event)
{
    if (isCamera())
        return;
    if (!keyboardPerm()) {
        // Nothing goes out without control; what the gesture would carry on is dropped.
        waitLastFlingDone();
        m_trackpadLastDelta = QPointF();
        return;
    }
    if (peerPlatform() == kWheelPeerAndroid) {
        handlePointerEvent(QStringLiteral("pan_end"), event.position);
        return;
    }
    sendPointerText(
        PointerEventToCore{QStringLiteral("touch"), QStringLiteral("scale"), QJsonValue(0)}
            .toJson());
    waitLastFlingDone();
    m_stopFling = false;
    const double threshold = kFlingThreshold * m_trackpadSpeedFactor;
    if (std::abs(m_trackpadLastDelta.x()) > threshold ||
        std::abs(m_trackpadLastDelta.y()) > threshold) {
        m_flingRunning = true;
        scheduleFling(m_trackpadLastDelta.x(), m_trackpadLastDelta.y());
    }
    m_trackpadLastDelta = QPointF();
}

void InputModel::scheduleFling(double vx, double vy)
{
    if (isCamera())
        return;
    if ((vx == 0 && vy == 0) || m_stopFling) {
        m_flingRunning = false;
        return;
    }
    cancelFling();
    // A test's clock may shorten the tick with every other delay.
    const int tickMs = kFlingTickMs * Clock::current().secondMs() / 1000;
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(tickMs);
    connect(timer, &QTimer::timeout, this, [this, timer, vx, vy] {
        if (m_flingTimer == timer)
            m_flingTimer = nullptr;
        timer->deleteLater();
        flingTick(vx, vy);
    });
    m_flingTimer = timer;
    // cancelFling cleared the running flag of the tick it dropped; this tick carries it on.
    m_flingRunning = true;
    timer->start();
}

void InputModel::flingTick(double vx, double vy)
{
    if (m_stopFling || !keyboardPerm()) {
        m_flingRunning = false;
        return;
    }
    vx *= kFlingDecay;
    vy *= kFlingDecay;
    // Nothing is carried over between ticks toward Linux peers: the fling only fades.
    const double factor = peerPlatform() == kWheelPeerLinux ? kLinuxTrackpadFactor : 1.0;
    const qint64 x = towardZero(vx * factor);
    const qint64 y = towardZero(vy * factor);
    if (x == 0 && y == 0) {
        m_flingRunning = false;
        return;
    }
    sendMouseText(QStringLiteral(R"({"type": "trackpad", "x": "%1", "y": "%2"})").arg(x).arg(y));
    scheduleFling(vx, vy);
}

void InputModel::waitLastFlingDone()
{
    if (m_flingRunning)
        m_stopFling = true;
    // The ticks run on this thread: once the pending one is cancelled none can run any more, so
    // there is nothing to wait for, and the interface thread is never held up.
    cancelFling();
}

void InputModel::handlePointerEvent(const QString &type, QPointF position)
{
    if (checkPeerControlProtected(position.x(), position.y()))
        return;
    qint64 x = 0;
    qint64 y = 0;
    if (type == QLatin1String("pan_update")) {
        x = towardZero(position.x());
        y = towardZero(position.y());
    } else {
        const auto point =
            handlePointerDevicePos(QStringLiteral("touch"), true, type, position.x(), position.y());
        if (!point)
            return;
        x = towardZero(point->x());
        y = towardZero(point->y());
    }
    if (isCamera())
        return;
    const QJsonObject at{{QStringLiteral("x"), double(x)}, {QStringLiteral("y"), double(y)}};
    sendPointerText(PointerEventToCore{QStringLiteral("touch"), type, at}.toJson(
        modify(MouseMessage()).entries()));
}

} // namespace lv
