// The connection manager's file log while a client moves many files with the log open: n jobs,
// one after another, their names of lengths that differ, each reported ten times as it goes
// (10 % to 100 %, the last one done), every
// record handled by the log's model and page as the core's event delivers it, then the page laid
// out and what it made dirty painted. Printed: the cost per record at two sizes (a cost that grows
// with the size is not linear) and the resident memory once the larger log is shown, with its
// growth over the run.

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/cm/file_transfer_log_page.h"
#include "models/cm/cm_file_model.h"
#include "models/session/ffi.h"
#include "platform/multi_window.h"
#include "ui/theme.h"
#include "window_bench_support.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

using namespace lv;

namespace {

constexpr int kRecordsPerJob = 10;
constexpr qint64 kFileSize = 150000;

struct LogWindow
{
    platform::MultiWindow facility;
    std::unique_ptr<WindowContext> context;
    std::unique_ptr<QWidget> window;
    FileTransferLogPage *page = nullptr;
    int connId = 0;

    LogWindow()
    {
        context = std::make_unique<WindowContext>(facility, 0, QStringList{QStringLiteral("--cm")});
        context->currentDesktopType = DesktopType::cm;
        lvbench::startPlatform(*context, QStringLiteral("cm"));
        window = std::make_unique<QWidget>();
        window->resize(400, 490);
        // As the window's theme dresses it: a style sheet over every widget.
        MyTheme::applyTo(window.get(), MyTheme::lightTheme());
        page = new FileTransferLogPage(*context, model(), window.get());
        page->setGeometry(0, 0, 400, 490);
        window->show();
        QCoreApplication::processEvents();
    }
    CmFileModel &model() { return *context->globalFFI().cmFileModel(); }
    // A client of its own for each run: the page starts from an empty log.
    void selectNewClient()
    {
        model().updateCurrentClientId(++connId);
        while (model().currentConnId() != connId)
            QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

LogWindow &logWindow()
{
    return lvbench::sharedWindow<LogWindow>();
}

// The events of a send of n files as the core reports them, oldest first.
QList<QJsonObject> transferRecords(int connId, int n)
{
    QList<QJsonObject> out;
    out.reserve(qsizetype(n) * kRecordsPerJob);
    for (int job = 1; job <= n; ++job) {
        for (int step = 1; step <= kRecordsPerJob; ++step) {
            const qint64 finished = kFileSize * step / kRecordsPerJob;
            const QJsonObject record{
                {"connId", connId},
                {"id", job},
                {"dataSource", QStringLiteral("/home/carol/photos/%1IMG_%2.jpg")
                                   .arg(QString(job * 7 % 41, QLatin1Char('x')))
                                   .arg(job, 5, 10, QChar('0'))},
                {"totalSize", kFileSize},
                {"finishedSize", finished},
                {"transferred", finished},
                {"done", step == kRecordsPerJob}};
            out.append(QJsonObject{{"transfer", QString::fromUtf8(QJsonDocument(record).toJson(
                                                    QJsonDocument::Compact))}});
        }
    }
    return out;
}

void BM_TransferLogRecords(benchmark::State &state)
{

    const int n = int(state.range(0));
    LogWindow &w = logWindow();
    const double residentBefore = lvbench::residentKilobytes() / 1024.0;
    for (auto _ : state) {
        state.PauseTiming();
        w.selectNewClient();
        const QList<QJsonObject> records = transferRecords(w.connId, n);
        state.ResumeTiming();
        for (const QJsonObject &record : records) {
            w.model().onFileTransferLog(record);
            // Laid out and painted as the window does after each event: what the record made
            // dirty, through the window's backing store.
            QCoreApplication::sendPostedEvents();
        }
        state.PauseTiming();
        if (w.page->rowCount() != n)
            state.SkipWithError("the log does not show a card per job");
        // Names of every length, one width: no card took its width from its own name.
        const QList<detail::FileLogRow *> cards = w.page->findChildren<detail::FileLogRow *>();
        for (const detail::FileLogRow *card : cards) {
            if (card->width() != cards.constFirst()->width() || card->width() > w.page->width()) {
                state.SkipWithError("a card is not as wide as the log");
                break;
            }
        }
        state.ResumeTiming();
    }
    const double records = double(n) * kRecordsPerJob;
    state.counters["per_record"] =
        benchmark::Counter(records * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    const double resident = lvbench::residentKilobytes() / 1024.0;
    state.counters["rss_MB"] = resident;
    state.counters["rss_growth_MB"] = resident - residentBefore;
}
BENCHMARK(BM_TransferLogRecords)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return lvbench::runWidgetBenchmarks(argc, argv);
}
