/*
 * Keeps one process-wide set of keys and switches a provider on when the first key arrives and off
 * when the last one leaves. The provider is created on first use: with D-Bus support it asks the
 * desktop's screensaver service for an inhibition cookie and later hands that cookie back,
 * otherwise it does nothing. Since the cookie arrives asynchronously, the provider remembers what
 * is wanted and settles the difference when the reply comes.
 */
#include "models/common/wakelock.h"

#include "models/common/option_helpers.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <optional>

#ifdef LV_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

namespace lv {

Q_LOGGING_CATEGORY(lcWakelock, "lumivane.wakelock")

namespace {

#ifdef LV_HAVE_QTDBUS
// The desktop's screensaver inhibition over the session bus. Without a bus, or without a service
// that offers it, nothing happens.
class ScreensaverInhibit : public WakelockProvider
{
public:
    ~ScreensaverInhibit() override { release(); }

    void setEnabled(bool on) override
    {
        m_state->wanted = on;
        if (on)
            inhibit();
        else
            release();
    }

private:
    // Shared with the reply handler, which can run after the provider is gone. At most one request
    // is in flight, and cookie is set only while an inhibition is held.
    struct State
    {
        bool wanted = false;
        bool pending = false;
        std::optional<uint> cookie;
    };

    static QDBusMessage message(const char *method)
    {
        return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                              QStringLiteral("/org/freedesktop/ScreenSaver"),
                                              QStringLiteral("org.freedesktop.ScreenSaver"),
                                              QString::fromLatin1(method));
    }

    // Asked without blocking: a desktop without the service answers the call with an error.
    static bool available()
    {
        return QCoreApplication::instance() && QDBusConnection::sessionBus().isConnected();
    }

    void inhibit()
    {
        // Repeated requests would each yield a cookie, and only one can be stored. Switching off
        // and on again during a pending call sends nothing new: wanted is true once more when the
        // reply arrives, so its cookie is kept.
        if (m_state->cookie || m_state->pending || !available())
            return;
        QDBusMessage call = message("Inhibit");
        call << QCoreApplication::applicationName() << QStringLiteral("Remote session open");
        m_state->pending = true;
        // Owned by the application object rather than the provider, so the reply is still handled
        // if the provider is replaced; available() has already ensured that the application object
        // exists.
        auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call),
                                                    QCoreApplication::instance());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [state = m_state](QDBusPendingCallWatcher *w) {
                             w->deleteLater();
                             state->pending = false;
                             QDBusPendingReply<uint> reply = *w;
                             // No cookie is stored and pending is already cleared, so the next
                             // switch-on can ask afresh.
                             if (reply.isError()) {
                                 qCWarning(lcWakelock)
                                     << "inhibit failed:" << reply.error().message();
                                 return;
                             }
                             state->cookie = reply.value();
                             // Switched off while the answer was on its way.
                             if (!state->wanted)
                                 uninhibit(*state);
                         });
    }

    // While a request is still pending there is no cookie to return; after setEnabled(false) the
    // reply handler returns it instead.
    void release()
    {
        if (m_state->cookie && available())
            uninhibit(*m_state);
    }

    static void uninhibit(State &state)
    {
        QDBusMessage call = message("UnInhibit");
        call << *state.cookie;
        // Forgotten as soon as it is in the message, so a second release sends nothing.
        state.cookie.reset();
        QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};
#endif

class NoWakelock : public WakelockProvider
{
public:
    void setEnabled(bool) override {}
};

std::unique_ptr<WakelockProvider> platformProvider()
{
#ifdef LV_HAVE_QTDBUS
    return std::make_unique<ScreensaverInhibit>();
#else
    return std::make_unique<NoWakelock>();
#endif
}

struct Manager
{
    QSet<QString> enabledKeys;
    bool on = false;
    std::unique_ptr<WakelockProvider> provider;

    WakelockProvider &currentProvider()
    {
        if (!provider)
            provider = platformProvider();
        return *provider;
    }
};

Manager &manager()
{
    static Manager m;
    return m;
}

} // namespace

void WakelockManager::enable(WindowContext &context, const QString &key)
{
    // The option is consulted only here, so changing it later does not drop a lock already held.
    // Its key follows the general rule of option2bool, so an unset or unreadable value counts as
    // on.
    if (!mainGetLocalBoolOptionSync(context, QString::fromLatin1(kOption)))
        return;
    Manager &m = manager();
    // A set, not a counter: enabling the same key twice still needs only one disable.
    m.enabledKeys.insert(key);
    if (!m.on) {
        m.currentProvider().setEnabled(true);
        m.on = true;
    }
}

void WakelockManager::disable(const QString &key)
{
    // Works whatever the option says now, so a key added earlier can still be withdrawn.
    Manager &m = manager();
    m.enabledKeys.remove(key);
    if (m.enabledKeys.isEmpty() && m.on) {
        m.currentProvider().setEnabled(false);
        m.on = false;
    }
}

bool WakelockManager::isOn()
{
    return manager().on;
}

QSet<QString> WakelockManager::enabledKeys()
{
    return manager().enabledKeys;
}

void WakelockManager::setProvider(std::unique_ptr<WakelockProvider> provider)
{
    Manager &m = manager();
    // The old provider is switched off before it is destroyed below. Sessions still open lose
    // their keys and must call enable again to hold the new provider.
    if (m.on && m.provider)
        m.provider->setEnabled(false);
    m.enabledKeys.clear();
    m.on = false;
    m.provider = std::move(provider);
}

} // namespace lv
