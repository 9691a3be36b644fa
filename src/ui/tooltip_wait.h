#pragma once

class QApplication;
class QWidget;

namespace lv::tooltips {

// How long the pointer rests before a tooltip shows, in milliseconds: the program's tooltips wait
// 1.5 s; a widget may wait its own time, which holds for the widgets inside it too.
int waitFor(const QWidget *widget);
void setWait(QWidget *widget, int milliseconds);
// The widget waits as its parent does again.
void clearWait(QWidget *widget);

// Makes the application's style time every tooltip by waitFor. Once per application; the style
// it wraps stays the platform's.
void install(QApplication &app);

} // namespace lv::tooltips
