#include "ui/widgets/window_border.h"

#include "context/window_context.h"
#include "models/common/common.h"
#include "models/session/state_model.h"
#include "ui/theme.h"

#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace lv {

class WindowBorderLines::Overlay : public QWidget
{
public:
    explicit Overlay(WindowBorderLines *owner)
        : QWidget(owner)
        , m_owner(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        for (const Line &line : m_owner->lines())
            painter.fillRect(line.rect, line.color);
    }

private:
    WindowBorderLines *m_owner;
};

WindowBorderLines::WindowBorderLines(WindowContext &context, QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_child(child)
    , m_overlay(new Overlay(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(child);
    m_overlay->raise();

    StateGlobal &state = context.stateGlobal();
    state.isMaximized.subscribe(this, [this] { refresh(); });
    state.fullscreen.subscribe(this, [this] { refresh(); });
    connect(&ThemeController::of(context), &ThemeController::changed, this, [this] { refresh(); });
    refresh();
}

bool WindowBorderLines::linesShown() const
{
    const StateGlobal &state = m_context.stateGlobal();
    return !state.isMaximized.value() && !state.fullscreen.value();
}

QList<WindowBorderLines::Line> WindowBorderLines::lines() const
{
    if (!linesShown())
        return {};
    const bool dark = ThemeController::of(m_context).isDark();
    const QColor grey = QColor::fromRgba(0xFF9E9E9E);
    const double w = width();
    const double h = height();
    QList<Line> out;
    out.append({QRectF(0, 0, w, dark ? 0.2 : 0.6), dark ? grey : QColor::fromRgba(0xDD000000)});
    if (dark && m_context.isMainWindow()) {
        out.append({QRectF(0, 0, 0.1, h), grey});
        out.append({QRectF(w - 0.1, 0, 0.1, h), grey});
        out.append({QRectF(0, h - 0.1, w, 0.1), grey});
    }
    return out;
}

void WindowBorderLines::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_overlay->setGeometry(rect());
    m_overlay->raise();
}

void WindowBorderLines::refresh()
{
    m_overlay->setVisible(linesShown());
    m_overlay->update();
}

QWidget *workaroundWindowBorder(WindowContext &context, QWidget *child)
{
    if (!isWin10(context))
        return child;
    return new WindowBorderLines(context, child);
}

} // namespace lv
