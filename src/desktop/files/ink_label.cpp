/*
 * Copies the window theme's text colour into the label's own palette, when the label is shown and
 * again on each style change.
 */
#include "desktop/files/ink_label.h"

#include "ui/theme.h"

#include <QEvent>

namespace lv {

void InkLabel::showEvent(QShowEvent *event)
{
    applyInk();
    QLabel::showEvent(event);
}

void InkLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::StyleChange)
        applyInk();
    QLabel::changeEvent(event);
}

void InkLabel::applyInk()
{
    const QColor ink = MyTheme::of(this).palette.color(QPalette::WindowText);
    // A colour that already matches leaves the palette untouched.
    if (palette().color(QPalette::WindowText) == ink)
        return;
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, ink);
    setPalette(pal);
}

} // namespace lv
