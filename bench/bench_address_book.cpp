// A large address book as the home page meets it: a book of 10,000 peers read from the cache the
// core keeps (the text decoded, the books made, the list view's model filled), and the search
// field filtering that list at each keystroke. Goals: 50 ms for the load, 5 ms a keystroke.

#include "context/native_model.h"
#include "context/window_context.h"
#include "models/accounts/ab_model.h"
#include "models/peers/peer_list_model.h"
#include "models/session/ffi.h"
#include "platform/multi_window.h"
#include "reactive/tasks.h"
#include "window_bench_support.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

using namespace lv;

namespace {

constexpr int kPeers = 10000;

// Hostnames end in the peer's index and so never repeat, while ids are drawn with no check for
// repeats.
QString makeCache()
{
    static const char *const platforms[] = {"Windows", "Linux", "Mac OS", "Android"};
    static const char *const names[] = {"alice", "bob", "carol", "dave", "erin", "frank"};
    QJsonArray peers;
    // A fixed seed gives the same draws in the same order on every run, so timings of different
    // runs measure the same book.
    quint32 seed = 4242;
    const auto next = [&seed] {
        return lvbench::nextPseudoRandom(seed);
    };
    for (int i = 0; i < kPeers; ++i) {
        const QString owner = QLatin1String(names[next() % 6]);
        // The id has nine digits, from 100000000 to 999999999. Every third peer has an alias, so i
        // = 12 gives "Office 12" and i = 13 an empty one; apart from case, these aliases hold the
        // text the keystroke benchmark types.
        peers.append(QJsonObject{
            {"id", QString::number(100000000 + next() % 900000000)},
            {"hash", QStringLiteral("h%1").arg(next())},
            {"username", owner},
            {"hostname", QStringLiteral("%1-pc-%2").arg(owner).arg(i)},
            {"platform", QLatin1String(platforms[next() % 4])},
            {"alias", i % 3 == 0 ? QStringLiteral("Office %1").arg(i) : QString()},
            {"tags", QJsonArray{QStringLiteral("t%1").arg(i % 20)}},
        });
    }
    // The book takes the name both benchmarks put in currentName. Its tag_colors value is JSON
    // text inside a string, not a nested object.
    const QJsonObject entry{{"guid", "bench-guid"},
                            {"name", kPersonalAddressBookName},
                            {"tags", QJsonArray{"t0", "t1"}},
                            {"peers", peers},
                            {"tag_colors", "{\"t0\": 4278190335}"}};
    const QJsonObject cache{{"access_token_sha256", tokenDigest(QStringLiteral("bench"))},
                            {"ab_entries", QJsonArray{entry}}};
    return QString::fromUtf8(QJsonDocument(cache).toJson(QJsonDocument::Compact));
}

// Declaration order matters: filter is built on list, and destruction runs backwards, so ffi goes
// before the context it was given and the context before facility.
struct BookWindow
{
    platform::MultiWindow facility;
    std::unique_ptr<WindowContext> context;
    std::unique_ptr<FFI> ffi;
    PeerListModel list;
    PeerFilterModel filter{list};

    BookWindow()
    {
        context = std::make_unique<WindowContext>(facility, 1, QStringList());
        lvbench::startPlatform(*context, QStringLiteral("main"));
        ffi = std::make_unique<FFI>(*context);
    }
    AbModel &books() { return *ffi->abModel(); }
};

// Built at the first call, so nothing of it exists before main runs. Both benchmarks share it, and
// what one leaves in the models is there for the next.
BookWindow &bookWindow()
{
    static BookWindow w;
    return w;
}

const QString &cacheText()
{
    static const QString text = makeCache();
    return text;
}

// The cached text read into the books and shown: what start-up costs before the network answers.
void BM_LoadBookFromCache(benchmark::State &state)
{
    BookWindow &window = bookWindow();
    const QString &text = cacheText();
    for (auto _ : state) {
        // Encoding to UTF-8 and parsing are timed with the rest; making the text is not, as
        // cacheText() ran before the loop.
        const QJsonObject data = QJsonDocument::fromJson(text.toUtf8()).object();
        window.books().deserializeCache(data);
        // The name is set once the books are read and before currentAbPeers() is asked for the
        // peers to show.
        window.books().currentName.set(kPersonalAddressBookName);
        window.list.setPeers(window.books().currentAbPeers().value());
        benchmark::DoNotOptimize(window.filter.rowCount());
    }
    // This count holds only while the search text is empty, since the filter's rows are counted
    // and not the list's.
    if (window.filter.rowCount() != kPeers)
        state.SkipWithError("the book did not load");
    state.SetItemsProcessed(state.iterations() * kPeers);
}
BENCHMARK(BM_LoadBookFromCache)->Unit(benchmark::kMillisecond)->UseRealTime();

// One keystroke in the search field: the 10,000 peers filtered again.
void BM_FilterKeystroke(benchmark::State &state)
{
    BookWindow &window = bookWindow();
    // Loads the book itself, untimed, so it also works when the load benchmark was filtered out of
    // the run.
    window.books().deserializeCache(QJsonDocument::fromJson(cacheText().toUtf8()).object());
    window.books().currentName.set(kPersonalAddressBookName);
    window.list.setPeers(window.books().currentAbPeers().value());
    // Typing "office 12", then deleting it again.
    const QString typed = QStringLiteral("office 12");
    QStringList steps;
    for (qsizetype n = 1; n <= typed.size(); ++n)
        steps.append(typed.left(n));
    // Starts one short of the full text so that no step repeats the one before: nine prefixes up
    // to "office 12", then "office 1" down to the empty text, 18 steps in all.
    for (qsizetype n = typed.size() - 1; n >= 0; --n)
        steps.append(typed.left(n));
    qsizetype step = 0;
    for (auto _ : state) {
        window.filter.setSearchText(steps.at(step));
        // Wraps from the empty text back to "o", so each iteration still changes one character and
        // the time averages short and long searches.
        step = (step + 1) % steps.size();
        benchmark::DoNotOptimize(window.filter.rowCount());
    }
    // Clears the search in the shared window; a leftover text could hide rows and fail the load
    // benchmark's count.
    window.filter.setSearchText(QString());
}
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return lvbench::runWidgetBenchmarks(argc, argv);
}
