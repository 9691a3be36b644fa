#pragma once

// The view geometry of a session: where the remote picture sits in the page, how large it is
// drawn and the chosen view and scroll styles. The fields and their clearing live here; the
// geometry computed from the view style is added on top of them.

#include "common/coro_task.h"
#include "models/session_records.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QUuid>

namespace lv {

class FFI;
class WindowContext;

class CanvasModel : public QObject
{
    Q_OBJECT
public:
    explicit CanvasModel(FFI *parent);

    double x = 0;
    double y = 0;
    double scale = 1.0;
    double devicePixelRatio = 1.0;
    QSizeF size{0, 0};
    QString peerId;
    QUuid sessionId;
    double scrollX = 0;
    double scrollY = 0;
    ScrollStyle scrollStyle = ScrollStyle::scrollauto;
    int edgeScrollEdgeThickness = 100;
    EdgeScrollState edgeScrollState = EdgeScrollState::inactive;
    bool canBumpMouse = true;
    ViewStyle viewStyle;
    reactive::Rx<bool> imageOverflow{false};

    // The current displays' size, 1080 x 720 while unknown.
    int getDisplayWidth() const;
    int getDisplayHeight() const;

    // Centres the current displays in the view.
    void resetOffset();
    // The view-style arithmetic comes with the canvas geometry; until then the style is kept.
    QCoro::Task<void> updateViewStyle(bool refreshMousePos = true);
    QCoro::Task<void> updateScrollStyle();
    // Re-reads the scroll style after delayMs.
    QCoro::Task<void> tryUpdateScrollStyle(int delayMs);
    // The edge band thickness the core holds; an absent value keeps the current one.
    QCoro::Task<void> initializeEdgeScrollEdgeThickness();
    void clear();

signals:
    void changed();

private:
    QPointer<FFI> m_parent;
};

// Writes the session's canvas as its interface option "canvas"; the cursor is passed relative to
// the display origin.
QCoro::Task<void> setCanvasConfig(WindowContext &context, QUuid sessionId, int currentDisplay,
                                  double xCursor, double yCursor, double xCanvas, double yCanvas,
                                  double scale);

} // namespace lv
