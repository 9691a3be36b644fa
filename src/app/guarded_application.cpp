#include "app/guarded_application.h"

#include <QEvent>
#include <QLoggingCategory>

#include <exception>

namespace lv {

namespace {

Q_LOGGING_CATEGORY(lcEvents, "lumivane.events")

void logDropped(const char *receiverClass, QEvent::Type type, const char *what)
{
    // The receiver's class and the event's type say where it failed; the text is the
    // exception's own (a core call's failure names its operation, never its arguments).
    qCCritical(lcEvents).nospace()
        << "an event handler failed, its event is dropped: " << receiverClass << ", " << type
        << ": " << what;
}

} // namespace

GuardedApplication::GuardedApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{}

bool GuardedApplication::notify(QObject *receiver, QEvent *event)
{
    // Taken before the event: the handler that fails may have deleted its receiver.
    const char *receiverClass = receiver ? receiver->metaObject()->className() : "nothing";
    const QEvent::Type type = event ? event->type() : QEvent::None;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        logDropped(receiverClass, type, e.what());
    } catch (...) {
        logDropped(receiverClass, type, "an exception of an unknown kind");
    }
    return false;
}

} // namespace lv
