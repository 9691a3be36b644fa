// A terminal's output path, end to end: 100 MB of mixed shell output (plain lines, colours,
// bold, UTF-8 accents and wide characters, cursor moves, clears) arrives as the core's
// "terminal_response" session events (Base64 pieces of 32 KiB), is decoded by the session, written
// by the terminal model into the emulator and painted by the terminal view, whose repaints are
// coalesced to the screen's refresh (the event loop runs between pieces, so due repaints happen).
// "BM_TerminalSessionToView" reports its throughput; "BM_VtermParseOnly" feeds the same bytes to a
// bare emulator screen of the same size, which is the parser's own throughput in the same run.
// The ratio of the two is "share_of_parser" on the first (at least 0.5 is the goal).

#include "context/native_model.h"
#include "context/window_context.h"
#include "models/session/ffi.h"
#include "models/terminal/terminal_emulator.h"
#include "models/terminal/terminal_model.h"
#include "platform/multi_window.h"
#include "reactive/tasks.h"
#include "ui/widgets/terminal_view.h"

#include <vterm.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace lv;

namespace {

constexpr qint64 kTotalBytes = 100LL * 1024 * 1024;
constexpr int kPieceBytes = 32 * 1024;
constexpr int kDistinctPieces = 64;
constexpr int kColumns = 120;
constexpr int kRows = 40;

// Deterministic mixed output, cut into pieces at byte boundaries (a UTF-8 character or an escape
// sequence may span two pieces, as from a real shell).
std::vector<QByteArray> makePieces()
{
    QByteArray all;
    quint32 seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    const QByteArray words[] = {"build",      "\xc3\xa9t\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac",
                                "ok",         "warning:",          "src/models/file.cpp:42",
                                "0x7ffd1234", "\xf0\x9f\x99\x82",  "total",
                                "--verbose"};
    while (all.size() < qint64(kPieceBytes) * kDistinctPieces) {
        const int kind = int(next() % 10);
        if (kind < 5) {
            for (int w = 0; w < 8; ++w)
                all += words[next() % 10] + ' ';
        } else if (kind < 8) {
            all += "\x1b[" + QByteArray::number(30 + next() % 8) + "m" + words[next() % 10] +
                   "\x1b[1m " + words[next() % 10] + "\x1b[0m ";
        } else if (kind == 8) {
            all += "\x1b[" + QByteArray::number(1 + next() % kRows) + ";" +
                   QByteArray::number(1 + next() % kColumns) + "H" + words[next() % 10];
        } else {
            all += next() % 50 == 0 ? "\x1b[2J\x1b[H" : "\x1b[K";
        }
        all += "\r\n";
    }
    std::vector<QByteArray> pieces;
    for (int i = 0; i < kDistinctPieces; ++i)
        pieces.push_back(all.mid(qsizetype(i) * kPieceBytes, kPieceBytes));
    return pieces;
}

const std::vector<QByteArray> &pieces()
{
    static const std::vector<QByteArray> p = makePieces();
    return p;
}

struct TerminalWindow
{
    platform::MultiWindow facility;
    std::unique_ptr<WindowContext> context;

    TerminalWindow()
    {
        context = std::make_unique<WindowContext>(facility, 1, QStringList());
        context->currentDesktopType = DesktopType::terminal;
        bool done = false;
        reactive::spawn(init(done), "bench init");
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QCoro::Task<void> init(bool &done)
    {
        co_await context->platformFFI().init(QStringLiteral("terminal"));
        done = true;
    }
};

TerminalWindow &terminalWindow()
{
    static TerminalWindow w;
    return w;
}

double g_parseOnlyBytesPerSecond = 0;

void BM_VtermParseOnly(benchmark::State &state)
{
    const auto &ps = pieces();
    qint64 bytes = 0;
    for (auto _ : state) {
        VTerm *vt = vterm_new(kRows, kColumns);
        vterm_set_utf8(vt, 1);
        VTermScreen *screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
        for (qint64 done = 0; done < kTotalBytes;) {
            const QByteArray &piece = ps[size_t((done / kPieceBytes) % ps.size())];
            vterm_input_write(vt, piece.constData(), size_t(piece.size()));
            done += piece.size();
        }
        vterm_screen_flush_damage(screen);
        vterm_free(vt);
        bytes += kTotalBytes;
    }
    state.SetBytesProcessed(bytes);
}

void BM_TerminalSessionToView(benchmark::State &state)
{
    TerminalWindow &w = terminalWindow();
    // The core's events for the pieces, as their texts arrive on the session's stream.
    std::vector<QString> events;
    for (const QByteArray &piece : pieces()) {
        const QJsonObject e{{QStringLiteral("name"), QStringLiteral("terminal_response")},
                            {QStringLiteral("type"), QStringLiteral("data")},
                            {QStringLiteral("terminal_id"), 1},
                            {QStringLiteral("data"), QString::fromLatin1(piece.toBase64())}};
        events.push_back(QString::fromUtf8(QJsonDocument(e).toJson(QJsonDocument::Compact)));
    }
    qint64 bytes = 0;
    int paints = 0;
    QElapsedTimer clock;
    qint64 nanos = 0;
    for (auto _ : state) {
        FFI ffi(*w.context);
        auto model = std::make_shared<TerminalModel>(ffi, 1);
        ffi.registerTerminalModel(1, model);
        TerminalView view(&model->terminal(), &model->terminalController());
        view.resize(view.cellSize().width() * kColumns + 10, view.cellSize().height() * kRows + 4);
        view.show();
        QCoreApplication::processEvents();
        model->handleTerminalResponse(
            QJsonObject{{"type", "opened"}, {"terminal_id", 1}, {"success", true}});
        clock.start();
        for (qint64 done = 0, i = 0; done < kTotalBytes; ++i) {
            const QString &text = events[size_t(i % qint64(events.size()))];
            const auto event = QJsonDocument::fromJson(text.toUtf8()).object();
            ffi.routeTerminalResponse(event);
            done += kPieceBytes;
            // The window's event loop between the stream's items: a due repaint runs here.
            QCoreApplication::processEvents();
        }
        // The model parses a flood over turns of the loop: the run ends once all of it is shown.
        while (model->pendingOutputBytes() > 0)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        nanos += clock.nsecsElapsed();
        paints += view.paintCount();
        view.setTerminal(nullptr, nullptr);
        ffi.unregisterTerminalModel(1);
        model->dispose();
        bytes += kTotalBytes;
    }
    state.SetBytesProcessed(bytes);
    state.counters["paints"] = double(paints) / double(std::max<qint64>(state.iterations(), 1));
    const double bytesPerSecond = nanos > 0 ? double(bytes) * 1e9 / double(nanos) : 0;
    if (g_parseOnlyBytesPerSecond > 0)
        state.counters["share_of_parser"] = bytesPerSecond / g_parseOnlyBytesPerSecond;
}

// Measures the parser first, so that the end-to-end run can report its share.
class ParserRateReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.benchmark_name().rfind("BM_VtermParseOnly", 0) == 0 &&
                run.real_accumulated_time > 0)
                g_parseOnlyBytesPerSecond =
                    double(kTotalBytes) * double(run.iterations) / run.real_accumulated_time;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(BM_VtermParseOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TerminalSessionToView)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    ParserRateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
