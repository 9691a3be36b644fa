#include "platform/single_instance.h"
#include "platform/uri_link_stream.h"
#ifdef LV_HAVE_WEB_ENGINE
#include "platform/web_engine_view.h"
#endif
#include "app/guarded_application.h"
#include "app/program.h"
#include "reactive/tasks.h"
#include "ui/tooltip_wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <optional>

namespace {

bool isMainWindowMode(const QStringList &args)
{
    if (args.contains(QLatin1String("--install")))
        return false;
    return args.isEmpty() ||
           (args.first() != QLatin1String("multi_window") && args.first() != QLatin1String("--cm"));
}

void listenForLaterStarts(lv::Program *program, lv::platform::SingleInstance *single)
{
    using lv::platform::SingleInstance;
    if (!single->listen())
        return;
    lv::platform::UriLinkStream *stream = &program->uriLinkStream();
    QObject::connect(single, &SingleInstance::messageReceived, stream,
                     [stream](const QString &message) {
                         if (const auto forwarded = SingleInstance::argumentsOf(message))
                             stream->pushArguments(*forwarded);
                         else
                             stream->push(message);
                     });
}

// One main window per user: a later start hands its arguments to the running program and ends,
// with exit code 2 and a line on standard error when the running program did not take them.
// Only when nobody listens does this start become the running program, and it answers later
// starts once its core has loaded.
// Whether an argument is a link is not decided here: only the core names the product's scheme,
// and it has not loaded yet. The main window reads a link of that scheme from the arguments, this
// start's or a later one's.
QCoro::Task<void> start(lv::Program *program, lv::platform::SingleInstance *single,
                        QStringList args)
{
    using lv::platform::SingleInstance;
    if (single) {
        const SingleInstance::Handover handover = co_await SingleInstance::forward(
            single->socketPath(), SingleInstance::argumentsMessage(args));
        if (handover.outcome == SingleInstance::Handover::Outcome::Taken) {
            QCoreApplication::exit(0);
            co_return;
        }
        // A program runs already: running on as a second one, with its own core on the same
        // data folder, is never right; the user learns why the start did nothing.
        if (handover.outcome == SingleInstance::Handover::Outcome::NotTaken) {
            std::fprintf(stderr, "lumivane: the running program did not take this start: %s\n",
                         handover.reason.toLocal8Bit().constData());
            std::fflush(stderr);
            QCoreApplication::exit(2);
            co_return;
        }
        // The socket is claimed only once the core has loaded: a start that cannot serve later
        // starts (it ends with an error) must not take them from the next one.
        QObject::connect(
            program, &lv::Program::mainCoreReady, single,
            [program, single] { listenForLaterStarts(program, single); }, Qt::SingleShotConnection);
    }
    co_await program->main(args);
}

// The start-up benchmark's probe (LV_EXIT_AFTER_FIRST_PAINT set): once the first window has been
// painted (its first widget's paint, then the rest of it and the flush in the same turn), writes
// the time since main began and the resident memory on standard error and ends the program.
class FirstPaintProbe : public QObject
{
public:
    explicit FirstPaintProbe(const QElapsedTimer &sinceMain)
        : m_sinceMain(sinceMain)
    {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType()) {
            m_seen = true;
            // The window's children paint and the whole is flushed before the next turn.
            QTimer::singleShot(0, this, [this] { report(); });
        }
        return false;
    }

private:
    void report() const
    {
        qint64 residentKb = -1;
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("VmRSS:"))
                    residentKb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
        std::fprintf(stderr, "first-paint-ms %.1f resident-kb %lld\n",
                     double(m_sinceMain.nsecsElapsed()) / 1e6, static_cast<long long>(residentKb));
        std::fflush(stderr);
        QCoreApplication::exit(0);
    }

    const QElapsedTimer &m_sinceMain;
    bool m_seen = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    lv::GuardedApplication app(argc, argv);
    lv::tooltips::install(app);
#ifdef LV_HAVE_WEB_ENGINE
    lv::platform::installWebEngineView();
#endif
    std::optional<FirstPaintProbe> probe;
    if (qEnvironmentVariableIsSet("LV_EXIT_AFTER_FIRST_PAINT")) {
        probe.emplace(sinceMain);
        app.installEventFilter(&*probe);
    }
    // Windows hide rather than close; the program ends by its own shutdown rule.
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = QCoreApplication::arguments().mid(1);

    auto program = std::make_unique<lv::Program>();
    std::unique_ptr<lv::platform::SingleInstance> single;
    if (isMainWindowMode(args)) {
        single = std::make_unique<lv::platform::SingleInstance>(
            lv::platform::SingleInstance::defaultDirectory(), QStringLiteral("links"));
    }
    QTimer::singleShot(0, program.get(), [&program, &single, args] {
        lv::reactive::spawn(start(program.get(), single.get(), args), "start");
    });
    const int code = app.exec();
    // Tasks still waiting for the core or for a window learn here that their window is gone:
    // closing the windows fails their calls from the event queue, so it is run until quiet.
    single.reset();
    program.reset();
    lv::reactive::finishPendingWork();
    return code;
}
