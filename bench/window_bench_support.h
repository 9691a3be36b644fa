#pragma once

// What the window benchmarks share: a folder listing as the core sends it, a window context
// started on the stand-in core, and the main() of a benchmark program with widgets.

#include "context/native_model.h"
#include "context/window_context.h"
#include "reactive/coro_task.h"
#include "reactive/tasks.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <benchmark/benchmark.h>

#include <functional>
#include <malloc.h>
#include <unistd.h>
#include <vector>

namespace lvbench {

// The next of a fixed run of pseudo-random numbers: every run measures the same data.
inline quint32 nextPseudoRandom(quint32 &seed)
{
    seed = seed * 1664525u + 1013904223u;
    return seed;
}

// A listing of a folder of count entries as the core sends it: one in ten a directory, the others
// files with extensions, sizes and times spread out. nameFormat makes the names from a number
// ("%1") and the index ("%2").
inline QString makeFolderListing(int count, quint32 seed, const QString &nameFormat)
{
    static const char *const extensions[] = {"txt", "png", "tar.gz", "cpp", "md", "bin", "PDF"};
    QJsonArray entries;
    for (int i = 0; i < count; ++i) {
        const bool dir = i % 10 == 0;
        QString name = nameFormat.arg(nextPseudoRandom(seed) % 100000).arg(i);
        if (!dir)
            name += QLatin1Char('.') + QLatin1String(extensions[nextPseudoRandom(seed) % 7]);
        entries.append(
            QJsonObject{{"entry_type", dir ? 0 : 4},
                        {"modified_time", qint64(1600000000 + nextPseudoRandom(seed) % 100000000)},
                        {"name", name},
                        {"size", dir ? 0 : qint64(nextPseudoRandom(seed) % 100000000)}});
    }
    const QJsonObject listing{{"id", 0}, {"path", "/home/user/big"}, {"entries", entries}};
    return QString::fromUtf8(QJsonDocument(listing).toJson(QJsonDocument::Compact));
}

// The resident memory, in kB, once the heap gave back what it holds free: memory freed earlier
// in the run would otherwise be taken again and hide what was measured.
inline double residentKilobytes()
{
    malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return 0;
    return double(fields.at(1).toLongLong()) * double(sysconf(_SC_PAGESIZE)) / 1024.0;
}

inline QCoro::Task<void> initPlatformOf(lv::WindowContext &context, QString kind, bool &done)
{
    co_await context.platformFFI().init(kind);
    done = true;
}

// Starts the window's platform as the kind of window named, and waits until it has.
inline void startPlatform(lv::WindowContext &context, const QString &kind)
{
    bool done = false;
    lv::reactive::spawn(initPlatformOf(context, kind, done), "bench init");
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// What goes when the benchmarks end, last made first.
inline std::vector<std::function<void()>> &windowTeardowns()
{
    static std::vector<std::function<void()>> teardowns;
    return teardowns;
}

// A window the benchmarks of a program share, made on first use. It goes when the benchmarks end,
// before the application: widgets and window contexts must not outlive it.
template <class T> T &sharedWindow()
{
    static T *const window = [] {
        auto *w = new T;
        windowTeardowns().push_back([w] { delete w; });
        return w;
    }();
    return *window;
}

// The main() of a benchmark program with widgets: off screen unless a platform is named.
inline int runWidgetBenchmarks(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto &teardowns = windowTeardowns();
    while (!teardowns.empty()) {
        auto teardown = std::move(teardowns.back());
        teardowns.pop_back();
        teardown();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}

} // namespace lvbench
