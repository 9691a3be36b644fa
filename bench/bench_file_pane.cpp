// Opening a folder of 100,000 entries in a file pane, as a user sees it: from the listing text as
// the core delivers it to the first rows laid out and painted in the pane's list (decoding,
// sorting by name, the item model's reset and the view's layout of the rows on screen). Then a
// jump to the middle of the folder and the paint of the rows there: the list builds no widget per
// row, so neither depends on the folder's size beyond the sort.

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/files/file_manager_view.h"
#include "models/files/file_controller.h"
#include "models/files/file_list_model.h"
#include "models/files/file_model.h"
#include "models/session/ffi.h"
#include "platform/multi_window.h"
#include "reactive/tasks.h"
#include "window_bench_support.h"

#include <QApplication>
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
    // The listing arrives as the core's answer to the pane's read.
    void open()
    {
        FileController &controller = ffi->fileModel->remoteController();
        controller.setHomePath(QString());
        controller.initDirAndHome({{"name", "file_dir"}, {"value", listing}});
    }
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
    static PaneWindow w;
    return w;
}

void BM_OpenLargeFolderToFirstRows(benchmark::State &state)
{
    PaneWindow &w = paneWindow();
    for (auto _ : state) {
        w.open();
        w.paintList();
    }
    if (w.pane->listModel().rowCount() != kPaneEntries)
        state.SkipWithError("the pane does not list every entry");
    state.SetItemsProcessed(state.iterations() * kPaneEntries);
}
BENCHMARK(BM_OpenLargeFolderToFirstRows)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JumpIntoLargeFolder(benchmark::State &state)
{
    PaneWindow &w = paneWindow();
    w.open();
    w.paintList();
    QScrollBar *bar = w.pane->listView()->verticalScrollBar();
    int step = 0;
    for (auto _ : state) {
        bar->setValue((++step % 2) ? bar->maximum() / 2 : bar->maximum() / 3);
        w.paintList();
    }
}
BENCHMARK(BM_JumpIntoLargeFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return lvbench::runWidgetBenchmarks(argc, argv);
}
