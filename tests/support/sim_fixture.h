#pragma once

// The real bridge over the real stand-in core library, with the core's test-control exports, for
// tests that drive the system the way the program does.

#include "bridge/bridge_scope.h"
#include "bridge/core_library.h"
#include "generated_bridge.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace lvtest {

// The stand-in core's lvsim_ exports.
struct SimControl
{
    void (*reset)() = nullptr;
    int (*script)(const char *op, const char *json) = nullptr;
    // Answers the calls of op that a script without an answer kept waiting, as json says;
    // answers how many.
    int (*answerWaiting)(const char *op, const char *json) = nullptr;
    char *(*calls)(const char *op) = nullptr;
    void (*freeText)(char *) = nullptr;
    int (*streamPost)(const char *op, const char *itemJson) = nullptr;
    int (*streamClose)(const char *op) = nullptr;
    int64_t (*outstandingSync)() = nullptr;
    void (*drain)() = nullptr;

    explicit SimControl(const lv::bridge::CoreLibrary &lib);

    // Scripts op with {"value": value}; the core's answer, 0 when it took it.
    int scriptValue(const char *op, const QJsonValue &value) const;

    // Every recorded call of op, oldest first: each an array of its arguments.
    QJsonArray allCalls(const char *op) const;
    // The arguments of op's last recorded call (empty when there was none).
    QJsonArray lastCall(const char *op) const;

    // Lets the window side catch up with the core: the core's thread and then the sessions'
    // workers finish what was queued to them and what they posted is handled, round after round
    // (an answer may lead to further calls) until a round delivers nothing; then the objects let
    // go of meanwhile are deleted. Frames the workers make on their own and the HTTP threads are
    // not waited for. For checks that something did not happen, and before a window goes. False
    // when it never became quiet.
    bool settle() const;
};

// One window's bridge over the loaded core.
struct SimBridge
{
    lv::bridge::CoreLibrary lib;
    SimControl sim{lib};
    lv::bridge::BridgeScope scope;
    std::unique_ptr<lv::bridge::LumivaneImpl> bridge;

    SimBridge();
    lv::bridge::LumivaneImpl *operator->() { return bridge.get(); }
};

// Waits (running the event loop) for an asynchronous call and returns its result or rethrows.
template <typename T> T await(const lv::reactive::Future<T> &f, int timeoutMs = 5000)
{
    if (!QTest::qWaitFor([&] { return f.isFinished(); }, timeoutMs))
        throw std::runtime_error("no reply from the core");
    return f.result();
}

// JSON written with single quotes, which keeps test texts readable: q("{'a': 1}").
inline QByteArray q(const char *text)
{
    return QByteArray(text).replace('\'', '"');
}

} // namespace lvtest
