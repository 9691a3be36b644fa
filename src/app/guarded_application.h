#pragma once

#include <QApplication>

namespace lv {

// The process's application object. An exception that escapes an event handler (a click, a
// paint, a timer, a slot a widget's signal reached) is logged and that event is dropped, instead
// of leaving the event loop and ending every window. The handlers themselves give failed core
// calls their fallbacks; this is the last resort behind them.
class GuardedApplication : public QApplication
{
public:
    GuardedApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace lv
