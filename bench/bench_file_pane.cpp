// Opening a folder of 100,000 entries in a file pane, as a user sees it: from the listing text as
// the core delivers it to the first rows laid out and painted in the pane's list (decoding,
// sorting by name, the item model's reset and the view's layout of the rows on screen). Then a
// jump to the middle of the folder and the paint of the rows there: the list builds no widget per
// row, so neither depends on the folder's size beyond the sort.
// A repaint of the pane's toolbar rows, which every hover and selection change asks for.
// Then what grows with a large send: a Shift+click across a whole folder (the selection and the
// pane's redraw) and a send of many files as the transfer list follows it, job by job. Both print
// their cost per entry or job at two sizes: a cost that grows with the size is not linear.
// Last, a send of 2,000 files in a window dressed by its theme, as the user's is: the time per job
// and the resident memory each job's card holds.

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/files/file_manager_view.h"
#include "desktop/files/file_transfer_list.h"
#include "models/files/file_controller.h"
#include "models/files/file_list_model.h"
#include "models/files/file_model.h"
#include "models/files/job_controller.h"
#include "models/session/ffi.h"
#include "platform/multi_window.h"
#include "reactive/tasks.h"
#include "ui/theme.h"
#include "window_bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollBar>
#include <QTreeView>

#include <benchmark/benchmark.h>

using namespace lv;

namespace {

constexpr int kPaneEntries = 100000;

struct PaneWindow
{
    platform::MultiWindow facility;
    std::unique_ptr<WindowContext> context;
    std::unique_ptr<FFI> ffi;
    std::unique_ptr<QWidget> window;
    FileManagerView *pane = nullptr;
    QString listing =
        lvbench::makeFolderListing(kPaneEntries, 54321, QStringLiteral("Entry %1_%2"));

    PaneWindow()
    {
        context = std::make_unique<WindowContext>(facility, 1, QStringList());
        context->currentDesktopType = DesktopType::fileTransfer;
        lvbench::startPlatform(*context, QStringLiteral("file transfer"));
        ffi = std::make_unique<FFI>(*context);
        window = std::make_unique<QWidget>();
        window->resize(1300, 860);
        pane =
            new FileManagerView(*context, ffi->fileModel->remoteController(), *ffi, window.get());
        pane->setGeometry(0, 0, 490, 860);
        window->show();
        QCoreApplication::processEvents();
    }
    // Shows a listing as the program gets it: the pane reads the peer's home (a read of ""), and
    // the peer answers with the listing of its home. False when the pane did not show it.
    bool show(const QString &text)
    {
        FileController &controller = ffi->fileModel->remoteController();
        int shown = 0;
        const QMetaObject::Connection counting =
            QObject::connect(&controller, &FileController::directoryChanged, [&shown] { ++shown; });
        controller.goToHomeDirectory();
        controller.initDirAndHome({{"name", "file_dir"}, {"value", text}});
        // The read ends once the core answered the call; an unanswered read gives up by itself.
        QElapsedTimer waited;
        waited.start();
        while (shown == 0 && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        QObject::disconnect(counting);
        return shown > 0;
    }
    bool open() { return show(listing); }
    // Lays out and paints what the list shows now.
    void paintList()
    {
        QCoreApplication::sendPostedEvents();
        QPixmap shown = pane->listView()->viewport()->grab();
        benchmark::DoNotOptimize(shown);
    }
};

PaneWindow &paneWindow()
{
    return lvbench::sharedWindow<PaneWindow>();
}

void BM_OpenLargeFolderToFirstRows(benchmark::State &state)
{
    PaneWindow &w = paneWindow();
    bool shown = true;
    for (auto _ : state) {
        shown = w.open() && shown;
        w.paintList();
    }
    if (!shown || w.pane->listModel().rowCount() != kPaneEntries)
        state.SkipWithError("the pane does not list every entry");
    state.SetItemsProcessed(state.iterations() * kPaneEntries);
}
BENCHMARK(BM_OpenLargeFolderToFirstRows)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JumpIntoLargeFolder(benchmark::State &state)
{
    PaneWindow &w = paneWindow();
    if (!w.open() || w.pane->listModel().rowCount() != kPaneEntries) {
        state.SkipWithError("the pane does not list every entry");
        return;
    }
    w.paintList();
    QScrollBar *bar = w.pane->listView()->verticalScrollBar();
    int step = 0;
    for (auto _ : state) {
        bar->setValue((++step % 2) ? bar->maximum() / 2 : bar->maximum() / 3);
        w.paintList();
    }
}
BENCHMARK(BM_JumpIntoLargeFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

// A repaint of the pane's toolbar rows (the title, the location bar, the action buttons and their
// pictures), as a hover, a selection or the busy turn asks for many times a second.
void BM_RepaintPaneToolbar(benchmark::State &state)
{
    PaneWindow &w = paneWindow();
    QCoreApplication::sendPostedEvents();
    const QRect rows(0, 0, w.pane->width(), w.pane->listView()->mapTo(w.pane, QPoint(0, 0)).y());
    if (rows.height() < 60) {
        state.SkipWithError("the pane has no toolbar rows above its list");
        return;
    }
    for (auto _ : state)
        w.pane->repaint(rows);
}
BENCHMARK(BM_RepaintPaneToolbar)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The cost of each item, at every size: the time of an iteration over its items.
void perItem(benchmark::State &state, const char *name, qint64 items)
{
    state.counters[name] =
        benchmark::Counter(double(items) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A pane listing a folder of n entries: a click on the first row, then Shift+click on the last
// selects them all; timed is the Shift+click with the redraw of the rows on screen.
void BM_ShiftClickAcrossFolder(benchmark::State &state)
{
    const int n = int(state.range(0));
    PaneWindow &w = paneWindow();
    if (!w.show(lvbench::makeFolderListing(n, 777, QStringLiteral("Range %1_%2"))) ||
        w.pane->listModel().rowCount() != n) {
        state.SkipWithError("the pane does not list the folder");
        return;
    }
    w.paintList();
    for (auto _ : state) {
        state.PauseTiming();
        w.pane->onRowClicked(0, Qt::NoModifier);
        w.paintList();
        state.ResumeTiming();
        w.pane->onRowClicked(n - 1, Qt::ShiftModifier);
        w.paintList();
    }
    // Measured is a range over the whole folder shown, no more and no less.
    if (w.pane->listModel().rowCount() != n || w.pane->selectedItems().items().size() != n)
        state.SkipWithError("the range does not hold every entry");
    perItem(state, "per_entry", n);
}
BENCHMARK(BM_ShiftClickAcrossFolder)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// n small files sent one by one, each job's card laid out and the list's top painted.
void addSmallJobs(JobController &jobs, FileTransferList &list, int n)
{
    for (int i = 0; i < n; ++i) {
        Entry e;
        e.name = QStringLiteral("small-%1.txt").arg(i);
        e.path = QStringLiteral("/home/user/out/") + e.name;
        e.size = 100 + i;
        jobs.addTransferJob(e, false);
        QCoreApplication::sendPostedEvents();
        // Painted as the screen paints it, through the window's backing store: a grab() would
        // first walk every widget below the list, shown or not, which no repaint does.
        list.repaint(QRect(0, 0, 320, 200));
    }
}

// A send of n files as the transfer list sees it: n jobs added one after another, each followed
// by the list's layout and the paint of its top.
void BM_AddJobsToTransferList(benchmark::State &state)
{
    const int n = int(state.range(0));
    PaneWindow &w = paneWindow();
    for (auto _ : state) {
        state.PauseTiming();
        auto ffi = std::make_unique<FFI>(*w.context);
        auto *list =
            new FileTransferList(*w.context, ffi->fileModel->jobController(), w.window.get());
        list->setGeometry(980, 0, 320, 860);
        list->show();
        QCoreApplication::processEvents();
        JobController &jobs = ffi->fileModel->jobController();
        state.ResumeTiming();
        addSmallJobs(jobs, *list, n);
        state.PauseTiming();
        if (list->cardCount() != n)
            state.SkipWithError("the list does not show a card per job");
        delete list;
        ffi.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    perItem(state, "per_job", n);
}
BENCHMARK(BM_AddJobsToTransferList)
    ->Arg(250)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The send of n files with the window's style sheet over every widget (what a widget costs
// depends on it): per_job is the time of a job's add, its card's layout and the paint of the
// list's top; kB_per_card the resident memory the list grew by, per card, with all n shown.
void BM_TransferListCardCost(benchmark::State &state)
{
    const int n = int(state.range(0));
    PaneWindow &w = paneWindow();
    for (auto _ : state) {
        state.PauseTiming();
        auto themed = std::make_unique<QWidget>();
        MyTheme::applyTo(themed.get(), MyTheme::lightTheme());
        themed->resize(320, 860);
        auto ffi = std::make_unique<FFI>(*w.context);
        auto *list =
            new FileTransferList(*w.context, ffi->fileModel->jobController(), themed.get());
        list->setGeometry(0, 0, 320, 860);
        themed->show();
        QCoreApplication::processEvents();
        JobController &jobs = ffi->fileModel->jobController();
        const double before = lvbench::residentKilobytes();
        state.ResumeTiming();
        addSmallJobs(jobs, *list, n);
        state.PauseTiming();
        state.counters["kB_per_card"] = (lvbench::residentKilobytes() - before) / n;
        if (list->cardCount() != n)
            state.SkipWithError("the list does not show a card per job");
        themed.reset();
        ffi.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    perItem(state, "per_job", n);
}
BENCHMARK(BM_TransferListCardCost)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return lvbench::runWidgetBenchmarks(argc, argv);
}
