/*
 * Turns resizes of one watched widget into a view-style update of the canvas, followed by a report
 * of the new size. The event filter feeds sizeChanged, which queues apply at most once at a time.
 */
#include "desktop/session/view_style_updater.h"

#include "models/display/canvas_model.h"
#include "reactive/tasks.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cmath>

namespace lv {

ViewStyleUpdater::ViewStyleUpdater(CanvasModel *canvas, QWidget *watched,
                                   std::function<void(QSizeF)> imageWidgetSize)
    : QObject(watched)
    , m_canvas(canvas)
    , m_imageWidgetSize(std::move(imageWidgetSize))
{
    watched->installEventFilter(this);
}

bool ViewStyleUpdater::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize)
        sizeChanged(QSizeF(static_cast<QWidget *>(watched)->size()));
    return QObject::eventFilter(watched, event);
}

void ViewStyleUpdater::sizeChanged(QSizeF size)
{
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()))
        return;
    if (m_lastSize && *m_lastSize == size)
        return;
    // Stored before the pending check, so a queued apply takes the newest size: 800x600 and then
    // 900x600 in one burst applies just 900x600.
    m_lastSize = size;
    if (m_pending)
        return;
    m_pending = true;
    // After the events already queued, so a burst of resizes ends in one update.
    QTimer::singleShot(0, this, &ViewStyleUpdater::apply);
}

void ViewStyleUpdater::apply()
{
    // Cleared first, so a resize that the update itself causes can queue another apply.
    m_pending = false;
    if (!m_lastSize)
        return;
    if (m_canvas)
        reactive::spawn(m_canvas->updateViewStyle(), "view style after a layout change");
    if (m_imageWidgetSize)
        m_imageWidgetSize(*m_lastSize);
}

} // namespace lv
