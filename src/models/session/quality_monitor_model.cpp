/*
 * Keeps the latest connection figures of a session as display texts. updateQualityStatus converts
 * each event's fields through small readers that throw Abandon on a wrong type, and
 * checkShowQualityMonitor decides whether the figures are visible. The two are independent:
 * figures are taken in even while the monitor is hidden.
 */
#include "models/session/quality_monitor_model.h"

#include "context/json_fields.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"

namespace lv {

namespace {
// Thrown by the readers and caught only in updateQualityStatus, so it never leaves this code.
struct Abandon
{};

// The key's text, none when absent or empty; Abandon when it is not a text.
std::optional<QString> figure(const QJsonObject &event, const char *key)
{
    const QJsonValue v = event.value(QLatin1String(key));
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isString())
        throw Abandon{};
    if (v.toString().isEmpty())
        return std::nullopt;
    return v.toString();
}

// Whole numbers lose their fraction and texts pass unchanged: 30.0 gives "30", 29.5 gives "29.5".
// Other types abandon the update.
QString numberText(const QJsonValue &v)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        return d == std::trunc(d) ? QString::number(qint64(d)) : QString::number(d);
    }
    if (v.isString())
        return v.toString();
    throw Abandon{};
}
} // namespace

QualityMonitorModel::QualityMonitorModel(FFI *parent)
    : m_parent(parent)
{}

QCoro::Task<void> QualityMonitorModel::checkShowQualityMonitor(QUuid sessionId)
{
    QPointer<QualityMonitorModel> self(this);
    if (!m_parent)
        co_return;
    auto &bind = m_parent->context().platformFFI().ffiBind();
    const std::optional<bool> on =
        co_await bind.sessionGetToggleOption(sessionId, QStringLiteral("show-quality-monitor"));
    if (!self)
        co_return;
    // A switch the core gives no value for counts as off.
    const bool visible = on.value_or(false);
    if (visible != m_visible) {
        m_visible = visible;
        emit changed();
    }
}

// Fields are stored one after another, so those read before a malformed one stay changed. A field
// that is absent or empty keeps its last text.
void QualityMonitorModel::updateQualityStatus(const QJsonObject &event)
{
    try {
        if (auto v = figure(event, "speed"))
            m_data.speedText = *v;
        if (auto v = figure(event, "fps")) {
            if (!m_parent) {
                m_data.fpsText.reset();
            } else {
                // The frame rates come as a JSON object written inside a text, keyed by display
                // number.
                const std::optional<QJsonObject> decoded = objectFromText(*v);
                if (!decoded)
                    throw Abandon{};
                const QJsonObject &fps = *decoded;
                const PeerInfo &pi = m_parent->ffiModel->pi();
                // All displays are shown, so each gets a figure in order and a missing one counts
                // as 0: three displays with {"0":30,"2":15} give "30 0 15".
                if (pi.currentDisplay == -1 && !fps.isEmpty()) {
                    QStringList parts;
                    for (int i = 0; i < pi.displaysCount.value(); ++i) {
                        const QJsonValue one = fps.value(QString::number(i));
                        parts << (one.isUndefined() ? QStringLiteral("0") : numberText(one));
                    }
                    m_data.fpsText = parts.join(QLatin1Char(' '));
                } else if (fps.contains(QString::number(pi.currentDisplay))) {
                    m_data.fpsText = numberText(fps.value(QString::number(pi.currentDisplay)));
                }
            }
        }
        if (auto v = figure(event, "delay"))
            m_data.delayText = *v;
        if (auto v = figure(event, "target_bitrate"))
            m_data.bitrateText = *v;
        if (auto v = figure(event, "codec_format"))
            m_data.codecText = *v;
        if (auto v = figure(event, "chroma"))
            m_data.chromaText = *v;
    } catch (const Abandon &) {
        return;
    }
    emit changed();
}

} // namespace lv
