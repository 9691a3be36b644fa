// A large directory listing as the core sends it: decoding and sorting 100,000 entries, as a
// pane does when it opens the directory, then re-sorting by each other column. The names mix
// directories and files with extensions, sizes and times spread out.

#include "models/files/file_directory.h"
#include "window_bench_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

using namespace lv;

namespace {

constexpr int kEntries = 100000;

const QString &listingText()
{
    static const QString text =
        lvbench::makeFolderListing(kEntries, 12345, QStringLiteral("Entry_%1_%2"));
    return text;
}

// What opening the directory costs: the text decoded, the paths set and the entries sorted.
void BM_DecodeAndSortListing(benchmark::State &state)
{
    const QString &text = listingText();
    for (auto _ : state) {
        FileDirectory dir = FileDirectory::fromText(text);
        dir.format(false, SortBy::name);
        benchmark::DoNotOptimize(dir.entries.data());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_DecodeAndSortListing)->Unit(benchmark::kMillisecond);

// A click on another column header of the open listing.
void BM_ResortListing(benchmark::State &state)
{
    FileDirectory dir = FileDirectory::fromText(listingText());
    dir.format(false, SortBy::name);
    const SortBy by = SortBy(state.range(0));
    bool ascending = true;
    for (auto _ : state) {
        dir.changeSortStyle(by, ascending);
        ascending = !ascending;
        benchmark::DoNotOptimize(dir.entries.data());
    }
    state.SetLabel(sortByText(by).toStdString());
}
BENCHMARK(BM_ResortListing)
    ->Arg(int(SortBy::name))
    ->Arg(int(SortBy::type))
    ->Arg(int(SortBy::modified))
    ->Arg(int(SortBy::size))
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
