#include "app/guarded_application.h"

#include <QEvent>
#include <QLoggingCategory>
#include <QPointer>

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
    // The handler that fails may delete its receiver; and a receiver may get events while it is
    // being destroyed, when its class can no longer be asked. So the class is asked only after a
    // failure, and only of a receiver still there.
    const QPointer<QObject> alive(receiver);
    const QEvent::Type type = event ? event->type() : QEvent::None;
    const auto receiverClass = [&alive] {
        return alive ? alive->metaObject()->className() : "a receiver that is gone";
    };
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        logDropped(receiverClass(), type, e.what());
    } catch (...) {
        logDropped(receiverClass(), type, "an exception of an unknown kind");
    }
    return false;
}

} // namespace lv
