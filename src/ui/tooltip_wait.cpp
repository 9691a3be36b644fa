/*
 * Tooltip delays come from a dynamic property on the asking widget or its nearest ancestor that
 * has one, else from the theme's constant. install wraps the application's style in a proxy that
 * sends this one hint to waitFor and passes the others on. setWait and clearWait only write the
 * property, so a change counts the next time the hint is asked.
 */
#include "ui/tooltip_wait.h"

#include "ui/theme.h"

#include <QApplication>
#include <QProxyStyle>
#include <QWidget>

namespace lv::tooltips {

namespace {

constexpr char kWaitProperty[] = "lvTooltipWaitMs";

class TooltipWaitStyle final : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *answer) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return waitFor(widget);
        return QProxyStyle::styleHint(hint, option, widget, answer);
    }
};

} // namespace

int waitFor(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant own = w->property(kWaitProperty);
        // Validity, not the number, tells whether a wait was set, so a wait of 0 also ends the
        // walk.
        if (own.isValid())
            return own.toInt();
        // The window's own property has been read by now; the walk stops here so that a dialog
        // does not take over the wait of the widget it belongs to.
        if (w->isWindow())
            break;
    }
    return MyTheme::tooltipWaitMs;
}

void setWait(QWidget *widget, int milliseconds)
{
    widget->setProperty(kWaitProperty, milliseconds);
}

void clearWait(QWidget *widget)
{
    if (widget->property(kWaitProperty).isValid())
        widget->setProperty(kWaitProperty, QVariant());
}

void install(QApplication &app)
{
    if (dynamic_cast<TooltipWaitStyle *>(app.style()))
        return;
    // The proxy takes the current style over; the application owns the proxy.
    QApplication::setStyle(new TooltipWaitStyle);
}

} // namespace lv::tooltips
