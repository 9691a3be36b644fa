/*
 * Looks up the core's control exports by name when built, then wraps those that pass JSON as C
 * text so tests can work with Qt values.
 */
#include "sim_fixture.h"

#include "test_helpers.h"

namespace lvtest {

SimControl::SimControl(const lv::bridge::CoreLibrary &lib)
{
    if (!lib.isOpen())
        throw std::runtime_error(lib.errorString().toStdString());
    auto get = [&](auto &fn, const char *name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(lib.lookup(name));
        // Throwing here keeps a constructed object free of null pointers.
        if (!fn)
            throw std::runtime_error(std::string("the core has no ") + name);
    };
    get(reset, "lvsim_reset");
    get(script, "lvsim_script");
    get(answerWaiting, "lvsim_answer_waiting");
    get(calls, "lvsim_calls");
    get(freeText, "lvsim_free");
    get(streamPost, "lvsim_stream_post");
    get(streamClose, "lvsim_stream_close");
    get(outstandingSync, "lvsim_outstanding_sync_results");
    get(drain, "lvsim_drain");
}

int SimControl::scriptValue(const char *op, const QJsonValue &value) const
{
    // The temporary JSON text lives only until script returns.
    return script(op, QJsonDocument(QJsonObject{{"value", value}}).toJson().constData());
}

QJsonArray SimControl::allCalls(const char *op) const
{
    char *text = calls(op);
    const QJsonArray all = QJsonDocument::fromJson(text).array();
    freeText(text);
    return all;
}

QJsonArray SimControl::lastCall(const char *op) const
{
    const QJsonArray all = allCalls(op);
    return all.isEmpty() ? QJsonArray() : all.last().toArray();
}

bool SimControl::settle() const
{
    // Draining first lets what the core posts count in the same round's quiet check.
    return processPostedEvents([this] { drain(); });
}

SimBridge::SimBridge()
{
    // lib and scope, declared before bridge, exist by now and outlive it.
    bridge = lv::bridge::LumivaneImpl::create(lib.lookupFunction(), scope);
}

} // namespace lvtest
