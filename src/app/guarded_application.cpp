#include "app/guarded_application.h"

#include <QEvent>
#include <QLoggingCategory>

#include <exception>

namespace lv {

namespace {

Q_LOGGING_CATEGORY(lcEvents, "lumivane.events")

void logDropped(const void *receiver, QEvent::Type type, const char *what)
{
    // The event's type and the exception's own text (a core call's failure names its operation,
    // never its arguments) say where it failed.
    qCCritical(lcEvents).nospace() << "an event handler failed, its event is dropped: " << type
                                   << " to " << receiver << ": " << what;
}

} // namespace

GuardedApplication::GuardedApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{}

bool GuardedApplication::notify(QObject *receiver, QEvent *event)
{
    // Nothing is asked of the receiver, which the failing handler may have deleted and which may
    // be of a library's class whose type is not to be asked; this runs for every event.
    const QEvent::Type type = event ? event->type() : QEvent::None;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        logDropped(receiver, type, e.what());
    } catch (...) {
        logDropped(receiver, type, "an exception of an unknown kind");
    }
    return false;
}

} // namespace lv
