#include "platform/single_instance.h"
#include "platform/uri_link_stream.h"
#ifdef LV_HAVE_WEB_ENGINE
#include "platform/web_engine_view.h"
#endif
#include "app/guarded_application.h"
#include "app/program.h"
#include "app/start_modes.h"
#include "models/windows/uri_links.h"
#include "reactive/tasks.h"
#include "ui/tooltip_wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>

namespace {

bool isMainWindowMode(const QStringList &args)
{
    if (args.contains(QLatin1String("--install")))
        return false;
    return args.isEmpty() ||
           (args.first() != QLatin1String("multi_window") && args.first() != QLatin1String("--cm"));
}

// How long a later start waits for the program's place: the end of a program that is closing
// (bounded by its closing wait) and the moment between another start's claim and its listening.
constexpr auto kPlaceWait = std::chrono::seconds(30);
constexpr auto kPlaceRetry = std::chrono::milliseconds(50);

// The program holds its place: later starts' requests go to its main window, which keeps those
// that come while the core loads until it has followed this start's own arguments.
void serveLaterStarts(lv::Program *program, lv::platform::SingleInstance *single)
{
    using lv::platform::SingleInstance;
    lv::platform::UriLinkStream *stream = &program->uriLinkStream();
    // What the main window refuses at once (a link or a peer ID it will not open) goes back to the
    // later start in the answer, for its user to see.
    QObject::connect(single, &SingleInstance::messageReceived, stream,
                     [stream, single](const QString &message) {
                         const auto forwarded = SingleInstance::argumentsOf(message);
                         const QString refusal =
                             forwarded ? stream->pushArguments(*forwarded) : stream->push(message);
                         if (!refusal.isEmpty())
                             single->refuseMessage(refusal);
                     });
    // A request taken once the end has begun would be lost with the program: later starts wait
    // for the place instead.
    QObject::connect(program, &lv::Program::ending, single, &SingleInstance::setEnding);
    // A start that failed shows why until the user closes its box, and its core may still run on
    // the data folder: it keeps its place, and a later start meanwhile ends saying so rather than
    // run beside it or hand its request to a program that will never carry it out.
    QObject::connect(program, &lv::Program::startFailed, single, &SingleInstance::setFailed);
    // The user of that later start wants the program: its box, which says why it cannot run,
    // comes forward as the main window would.
    QObject::connect(single, &SingleInstance::startWantedWhileFailed, program,
                     &lv::showStartFailureAgain);
}

void sayAndEnd(const QString &line)
{
    std::fprintf(stderr, "lumivane: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    QCoreApplication::exit(2);
}

void endStart(const QString &why)
{
    sayAndEnd(QStringLiteral("the running program did not take this start: ") + why);
}

// A later start whose peer ID the running program would refuse ends here, where the user who
// started it sees why, without a hand-over: the running program answers a refusal only once its
// core has loaded (before, it keeps the request unjudged). The reason never quotes the ID.
bool refuseBadPeerId(const QStringList &args)
{
    const QString refusal = lv::startArgumentsRefusal(args);
    if (refusal.isEmpty())
        return false;
    std::fprintf(stderr, "lumivane: refused a peer ID of this start: %s\n",
                 refusal.toLocal8Bit().constData());
    std::fflush(stderr);
    QCoreApplication::exit(2);
    return true;
}

// One main window per user: this start claims the program's place at once, before its core
// loads, or else hands its arguments to the program that holds it and ends, with exit code 2 and
// a line on standard error when that program did not take them, refused them, or could not start
// itself, or when they name a peer ID it would refuse. A program that is ending takes nothing:
// this start says so once, waits for its place and becomes the program once it has ended.
// Answers whether this start runs as the program.
// Whether an argument is a link is not decided here: only the core names the product's scheme,
// and it has not loaded yet. The main window reads a link of that scheme from the arguments, this
// start's or a later one's; the peer-ID check leaves a first argument that may be a link to it.
QCoro::Task<bool> claimOrHandOver(lv::Program *program, lv::platform::SingleInstance *single,
                                  QStringList args)
{
    using lv::platform::SingleInstance;
    using Outcome = SingleInstance::Handover::Outcome;
    QElapsedTimer waited;
    waited.start();
    bool droppedOnce = false;
    bool saidWaiting = false;
    QString waitingFor;
    for (;;) {
        const SingleInstance::Claim claim = single->claim();
        if (claim == SingleInstance::Claim::Won) {
            serveLaterStarts(program, single);
            co_return true;
        }
        // No safe place to claim (warned): the program runs without serving later starts.
        if (claim == SingleInstance::Claim::Unavailable)
            co_return true;
        if (refuseBadPeerId(args))
            co_return false;
        const SingleInstance::Handover handover = co_await SingleInstance::forward(
            single->socketPath(), SingleInstance::argumentsMessage(args));
        if (handover.outcome == Outcome::Taken) {
            QCoreApplication::exit(0);
            co_return false;
        }
        if (handover.outcome == Outcome::Refused) {
            sayAndEnd(QStringLiteral("the running program refused ") + handover.reason);
            co_return false;
        }
        if (handover.outcome == Outcome::StartFailed) {
            sayAndEnd(QStringLiteral("the program could not start (its window says why until it "
                                     "is closed); this start ends"));
            co_return false;
        }
        if (handover.outcome == Outcome::NotTaken) {
            // A program that closed its socket as it ended drops the connection too: once more,
            // then it is a refusal.
            if (!handover.dropped || std::exchange(droppedOnce, true)) {
                endStart(handover.reason);
                co_return false;
            }
            waitingFor = handover.reason;
        } else if (handover.outcome == Outcome::Ending) {
            waitingFor = QStringLiteral("it is ending and did not end in time");
            // The end may take some seconds (it waits for its sessions' closes): the user learns
            // why nothing shows yet.
            if (!std::exchange(saidWaiting, true)) {
                std::fprintf(stderr, "lumivane: the running program is ending; this start runs "
                                     "once it has ended\n");
                std::fflush(stderr);
            }
        } else {
            // Claimed a moment ago and not listening yet, or ending with its socket closed.
            waitingFor = QStringLiteral("it holds its place but does not answer");
        }
        if (std::chrono::milliseconds(waited.elapsed()) > kPlaceWait) {
            endStart(waitingFor);
            co_return false;
        }
        co_await QCoro::sleepFor(kPlaceRetry);
    }
}

QCoro::Task<void> start(lv::Program *program, lv::platform::SingleInstance *single,
                        QStringList args)
{
    if (single) {
        const bool runs = co_await claimOrHandOver(program, single, args);
        if (!runs)
            co_return;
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
    // Later starts from here on wait for the place, which is free once this process has ended.
    if (single) {
        single->setEnding();
        single->keepClaimUntilExit();
    }
    // Tasks still waiting for the core or for a window learn here that their window is gone:
    // closing the windows fails their calls from the event queue, so it is run until quiet.
    program.reset();
    lv::reactive::finishPendingWork();
    single.reset();
    return code;
}
