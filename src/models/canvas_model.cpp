/*
 * Keeps the offset, scale and style of a session's canvas and emits changed() after altering them.
 * The display size comes from the parent's ffiModel, with fixed defaults while it has no
 * rectangle. A coroutine that uses members after a wait holds a guarded pointer, since the model
 * can be destroyed meanwhile.
 */
#include "models/canvas_model.h"

#include "common/window_context.h"
#include "generated_bridge.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/native_model.h"
#include "reactive/tasks.h"

#include <nlohmann/json.hpp>

namespace lv {

CanvasModel::CanvasModel(FFI *parent)
    : sessionId(parent->sessionId)
    , m_parent(parent)
{}

int CanvasModel::getDisplayWidth() const
{
    const auto rect = m_parent ? m_parent->ffiModel->rect : std::nullopt;
    return rect ? int(rect->width()) : 1080;
}

int CanvasModel::getDisplayHeight() const
{
    const auto rect = m_parent ? m_parent->ffiModel->rect : std::nullopt;
    return rect ? int(rect->height()) : 720;
}

void CanvasModel::resetOffset()
{
    // Centres the scaled display: a canvas 1000 wide and a display 1080 wide at scale 0.5 give x =
    // (1000 - 540) / 2 = 230. A display larger than the canvas gives a negative offset.
    x = (size.width() - getDisplayWidth() * scale) / 2;
    y = (size.height() - getDisplayHeight() * scale) / 2;
    emit changed();
}

QCoro::Task<void> CanvasModel::updateViewStyle(bool refreshMousePos)
{
    Q_UNUSED(refreshMousePos);
    co_return;
}

QCoro::Task<void> CanvasModel::updateScrollStyle()
{
    co_return;
}

QCoro::Task<void> CanvasModel::tryUpdateScrollStyle(int delayMs)
{
    QPointer<CanvasModel> self(this);
    co_await reactive::delay(std::chrono::milliseconds(delayMs));
    // The style is read after the delay, so a change made during the wait counts.
    if (!self || scrollStyle == ScrollStyle::scrollauto)
        co_return;
    co_await updateScrollStyle();
}

QCoro::Task<void> CanvasModel::initializeEdgeScrollEdgeThickness()
{
    QPointer<CanvasModel> self(this);
    if (!m_parent)
        co_return;
    const std::optional<qint32> thickness =
        co_await m_parent->context().platformFFI().ffiBind().sessionGetEdgeScrollEdgeThickness(
            sessionId);
    // Without a stored value the present thickness stays and no signal is sent.
    if (!self || !thickness)
        co_return;
    edgeScrollEdgeThickness = *thickness;
    emit changed();
}

// The scroll style and the edge thickness keep their values.
void CanvasModel::clear()
{
    x = 0;
    y = 0;
    scale = 1.0;
    viewStyle = ViewStyle::defaultViewStyle();
    emit changed();
}

QCoro::Task<void> setCanvasConfig(WindowContext &context, QUuid sessionId, int currentDisplay,
                                  double xCursor, double yCursor, double xCanvas, double yCanvas,
                                  double scale)
{
    // The keys are read back in this order.
    nlohmann::ordered_json canvas;
    // ordered_json keeps the order of insertion, where plain json would sort the keys, so the
    // order of these assignments matters.
    canvas["xCursor"] = xCursor;
    canvas["yCursor"] = yCursor;
    canvas["xCanvas"] = xCanvas;
    canvas["yCanvas"] = yCanvas;
    canvas["scale"] = scale;
    canvas["currentDisplay"] = currentDisplay;
    co_await context.platformFFI().ffiBind().sessionSetVellumOption(
        sessionId, QStringLiteral("canvas"), QString::fromStdString(canvas.dump()));
}

} // namespace lv
