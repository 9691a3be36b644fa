#pragma once

#include <QObject>
#include <QPointer>
#include <QSizeF>

#include <functional>
#include <optional>

class QWidget;

namespace lv {

class CanvasModel;

// Re-applies the session's view style when the space for the picture changes. Size changes are
// folded: however often the watched widget is resized before the event loop turns, one update
// runs afterwards with the last size.
class ViewStyleUpdater : public QObject
{
    Q_OBJECT
public:
    // imageWidgetSize receives the new size right after the canvas was asked to update (the
    // input model's image-widget size).
    ViewStyleUpdater(CanvasModel *canvas, QWidget *watched,
                     std::function<void(QSizeF)> imageWidgetSize = {});

    std::optional<QSizeF> lastSize() const { return m_lastSize; }
    bool pending() const { return m_pending; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void sizeChanged(QSizeF size);
    void apply();

    QPointer<CanvasModel> m_canvas;
    std::function<void(QSizeF)> m_imageWidgetSize;
    std::optional<QSizeF> m_lastSize;
    bool m_pending = false;
};

} // namespace lv
