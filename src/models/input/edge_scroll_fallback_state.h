#pragma once

// Keeps an edge scroll going frame by frame when the main window cannot move the mouse for it.

#include <QElapsedTimer>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QTimer>

#include <chrono>

namespace lv {

class CanvasModel;

class EdgeScrollFallbackState
{
public:
    // The ticker lives as long as tickerOwner (the remote page).
    EdgeScrollFallbackState(CanvasModel &canvasModel, QObject *tickerOwner);
    ~EdgeScrollFallbackState();

    CanvasModel &canvasModel;
    std::chrono::microseconds lastTick{0};
    bool firstTick = true;
    QPointF delta{0, 0};

    void setDelta(QPointF value) { delta = value; }
    // Starts the ticker unless it runs; the next tick only records its time.
    void start();
    void stop();
    bool isRunning() const;
    // elapsed: time since the ticker started. Scrolls by delta x 0.1 per 16.67 ms that passed.
    void emitTick(std::chrono::microseconds elapsed);

private:
    QPointer<QTimer> m_ticker;
    QElapsedTimer m_clock;
};

} // namespace lv
