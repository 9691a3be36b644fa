#pragma once

// What the frame benchmarks share: the stand-in core loaded with a bridge of its own and its test
// controls, a configuration of one peer with one display of a given size, and the plain memcpy of
// one frame's bytes they are compared with.

#include "bridge/bridge_scope.h"
#include "bridge/core_library.h"
#include "generated_bridge.h"

#include <QCoreApplication>
#include <QString>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace lvbench {

struct SimCore
{
    lv::bridge::CoreLibrary lib;
    lv::bridge::BridgeScope scope;
    std::unique_ptr<lv::bridge::LumivaneImpl> impl;
    int (*configure)(const char *) = nullptr;
    // The frame's pixels in the core's memory, without a copy (the bridge's call copies).
    const uint8_t *(*getRgba)(const char *, int32_t) = nullptr;

    SimCore()
        : impl(lv::bridge::LumivaneImpl::create(lib.lookupFunction(), scope))
    {
        configure = reinterpret_cast<int (*)(const char *)>(lib.lookup("lvsim_configure"));
        getRgba = reinterpret_cast<const uint8_t *(*)(const char *, int32_t)>(
            lib.lookup("session_get_rgba"));
    }
};

inline SimCore &simCore()
{
    static SimCore core;
    return core;
}

// Sends a configuration to the stand-in core without a bridge, for benchmarks whose window
// context brings its own; -1 when the core has no test controls.
inline int configureCore(const std::string &json)
{
    static lv::bridge::CoreLibrary lib;
    static auto fn = reinterpret_cast<int (*)(const char *)>(lib.lookup("lvsim_configure"));
    return fn ? fn(json.c_str()) : -1;
}

// One peer with one display of width x height, frames as fast as they are handed back and no
// quality reports in between.
inline std::string oneDisplayPeer(const QString &peer, int width, int height)
{
    return "{\"frames\": {\"fps\": 0, \"quality_interval_ms\": 0}, \"peers\": {\"" +
           peer.toStdString() + "\": {\"displays\": [{\"width\": " + std::to_string(width) +
           ", \"height\": " + std::to_string(height) + "}]}}}";
}

// A session with a one-display peer of range(0) x range(1) pixels on the shared core, started at
// once, its frame notices queued as they arrive; closed when it goes. peerPrefix keeps the peers
// of different benchmarks apart.
class FrameSession
{
public:
    FrameSession(benchmark::State &state, const QString &peerPrefix)
        : width(int(state.range(0)))
        , height(int(state.range(1)))
        , m_core(simCore())
    {
        if (!m_core.configure || !m_core.getRgba) {
            state.SkipWithError("the core has no test controls");
            return;
        }
        const QString peer = peerPrefix + QStringLiteral("%1%2").arg(width).arg(height);
        m_core.configure(oneDisplayPeer(peer, width, height).c_str());
        m_idText = m_id.toString(QUuid::WithoutBraces).toUtf8();
        m_core.impl->sessionAddSync(m_id, peer, false, false, false, false, false, QString(), false,
                                    QString(), false, std::nullopt);
        m_sub = m_core.impl->sessionStart(m_id, peer).listen([this](lv::bridge::EventToUI item) {
            if (item.kind() == lv::bridge::EventToUI::Kind::Rgba)
                m_notices.push_back(item.display());
        });
        m_started = true;
    }
    ~FrameSession()
    {
        if (!m_started)
            return;
        m_sub.cancel();
        auto closed = m_core.impl->sessionClose(m_id);
        while (!closed.isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    FrameSession(const FrameSession &) = delete;
    FrameSession &operator=(const FrameSession &) = delete;

    const int width;
    const int height;

    bool started() const { return m_started; }
    // Waits for the next frame notice and answers its display.
    int nextNotice()
    {
        while (m_notices.empty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const int display = m_notices.front();
        m_notices.pop_front();
        return display;
    }
    qint64 frameSize(int display) { return m_core.impl->sessionGetRgbaSize(m_id, display); }
    // The frame's pixels in the core's memory, without a copy.
    const uint8_t *pixels(int display) { return m_core.getRgba(m_idText.constData(), display); }
    void handBack(int display) { m_core.impl->sessionNextRgba(m_id, display); }

private:
    SimCore &m_core;
    QUuid m_id = QUuid::createUuid();
    QByteArray m_idText;
    std::deque<int> m_notices;
    lv::bridge::StreamSubscription m_sub;
    bool m_started = false;
};

// range(0) x range(1) pixels of 4 bytes copied from one buffer to another, both warm in this
// thread's cache; with manualTime each copy is timed alone.
inline void memcpyFrames(benchmark::State &state, bool manualTime)
{
    const size_t size = size_t(state.range(0)) * size_t(state.range(1)) * 4;
    std::vector<uint8_t> from(size, 0x5a), to(size);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), size);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        if (manualTime)
            state.SetIterationTime(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

} // namespace lvbench
