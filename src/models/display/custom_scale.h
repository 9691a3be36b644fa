#pragma once

// The "custom" view style's scale: a whole percentage from 5 to 1000 stored per session as the
// interface-side option "custom_scale_percent", and the state behind every control that edits
// it. The control's slider maps non-linearly onto the range, with 100 % at a third of its
// length; a change is stored 300 ms after the last one and switches the session to "custom".

#include "reactive/coro_task.h"
#include "reactive/debouncer.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

namespace lv {

class FFI;
class WindowContext;

inline constexpr int kCustomScaleMin = 5;
inline constexpr int kCustomScaleMax = 1000;
inline constexpr int kCustomScaleDefault = 100;

int clampCustomScalePercent(int percent);
double percentToScale(int percent);
// The stored text as a percentage: 100 for none or a text that is not an integer, then clamped.
int parseCustomScalePercent(const std::optional<QString> &text);
QCoro::Task<int> getSessionCustomScalePercent(WindowContext &context, QUuid sessionId);
QCoro::Task<double> getSessionCustomScale(WindowContext &context, QUuid sessionId);

// Slider position (0 to 1) and percentage.
double customScalePercentToPos(int percent);
int customScalePosToPercent(double pos);
// Positions close to 100 % snap onto it; the rest is held within 0 .. 1.
double customScaleSnapPos(double pos);

// The state of a custom-scale control of a session. The control reads scaleValue() and
// sliderPos() whenever changed() is emitted.
class CustomScaleControls : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kStoreDelay{300};

    CustomScaleControls(FFI *ffi, std::function<void(int)> onScaleChanged = {},
                        QObject *parent = nullptr);
    // A change not yet stored is stored now: leaving the control does not lose it.
    ~CustomScaleControls() override;

    int scaleValue() const { return m_scaleValue; }
    double sliderPos() const { return m_sliderPos; }
    bool storePending() const { return m_debouncer.isPending(); }
    std::chrono::milliseconds storeDelay() const { return m_debouncer.delay(); }
    // Reads the stored percentage (the control does so once it is shown).
    QCoro::Task<void> loadStored();

    void onSliderChanged(double value);
    void nudgeScale(int step);
    // Runs a pending store at once (tests).
    void flushStore() { m_debouncer.flush(); }

signals:
    void changed();

private:
    void setDebounced(int percent);
    void applyScale(int percent);

    QPointer<FFI> m_ffi;
    std::function<void(int)> m_onScaleChanged;
    int m_scaleValue = kCustomScaleDefault;
    double m_sliderPos = 0;
    // The debouncer's last value, the stored one once read: setting it again does not restart
    // the wait.
    int m_lastDebounced = kCustomScaleDefault;
    reactive::Debouncer m_debouncer{kStoreDelay};
};

} // namespace lv
