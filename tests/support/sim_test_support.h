#pragma once

// What the stand-in core's own tests need beyond the shared fixture: its configuration and
// event exports, a fresh data directory per test, and a recorder of global events per window.

#include "support/sim_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTemporaryDir>

#include <memory>

namespace lvtest {

struct SimExtras
{
    int (*configure)(const char *json) = nullptr;
    int (*globalEvent)(const char *appType, const char *eventJson) = nullptr;
    void (*reload)() = nullptr;
    void (*peerConnected)(const char *id, const char *infoJson) = nullptr;
    int (*authPush)(const char *stateJson) = nullptr;
    char *(*machineCursor)() = nullptr;
    void (*freeText)(char *) = nullptr;

    explicit SimExtras(const lv::bridge::CoreLibrary &lib)
    {
        auto get = [&](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(lib.lookup(name));
            if (!fn)
                throw std::runtime_error(std::string("the core has no ") + name);
        };
        get(configure, "lvsim_configure");
        get(globalEvent, "lvsim_global_event");
        get(reload, "lvsim_reload");
        get(peerConnected, "lvsim_peer_connected");
        get(authPush, "lvsim_account_auth_push");
        get(machineCursor, "lvsim_machine_cursor");
        get(freeText, "lvsim_free");
    }

    // The simulated machine's system cursor: {"x", "y", "clip"}.
    QJsonObject cursor() const
    {
        char *text = machineCursor();
        const QJsonObject out = QJsonDocument::fromJson(text).object();
        freeText(text);
        return out;
    }

    void configureOrFail(const QByteArray &json) const
    {
        if (configure(json.constData()) != 0)
            throw std::runtime_error("configuration refused: " + json.toStdString());
    }
};

// Points the core at a new empty data directory.
class FreshDataDir
{
public:
    explicit FreshDataDir(const SimExtras &extras)
    {
        qputenv("LUMIVANE_DATA_DIR", m_dir.path().toLocal8Bit());
        extras.reload();
    }
    QString path() const { return m_dir.path(); }
    QString file() const { return m_dir.filePath(QStringLiteral("options.json")); }

private:
    QTemporaryDir m_dir;
};

// One window's global event stream: every event it received, decoded.
class WindowEvents
{
public:
    WindowEvents(lv::bridge::LumivaneImpl &bridge, const QString &appType)
    {
        m_sub = bridge.startGlobalEventStream(appType).listen(
            [this](QString text) { m_events << QJsonDocument::fromJson(text.toUtf8()).object(); },
            {}, [this] { m_done = true; });
    }
    ~WindowEvents() { m_sub.cancel(); }
    WindowEvents(const WindowEvents &) = delete;
    WindowEvents &operator=(const WindowEvents &) = delete;

    const QList<QJsonObject> &events() const { return m_events; }
    QList<QJsonObject> named(const QString &name) const
    {
        QList<QJsonObject> out;
        for (const auto &e : m_events)
            if (e.value(QStringLiteral("name")).toString() == name)
                out << e;
        return out;
    }
    bool closed() const { return m_done; }
    void clear() { m_events.clear(); }

private:
    lv::bridge::StreamSubscription m_sub;
    QList<QJsonObject> m_events;
    bool m_done = false;
};

} // namespace lvtest
