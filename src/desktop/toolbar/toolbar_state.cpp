/*
 * Holds one toolbar's pin, collapse and hide switches as reactive values and carries changes to
 * the core's stored options. The pin is read in the constructor, while collapse and hide wait for
 * init, which needs a session id. Each switch method changes the reactive value and sends the
 * matching write. Pin is written as JSON text, whereas the other two are sent as flips, so for
 * them the value shown here and the one in the core have to stay in step.
 */
#include "desktop/toolbar/toolbar_state.h"

#include "bridge/core_call_exception.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "reactive/tasks.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

namespace lv {

Q_LOGGING_CATEGORY(lcToolbarState, "lumivane.remote.toolbar")

namespace {

// The arguments are taken by value because the spawned task can outlive the call that started it.
// A context that is gone by then makes this a no-op.
QCoro::Task<void> toggleStored(QPointer<WindowContext> context, QUuid sessionId, QString option)
{
    if (context)
        co_await context->platformFFI().ffiBind().sessionToggleOption(sessionId, option);
}

} // namespace

ToolbarState::ToolbarState(WindowContext &context, QObject *parent)
    : QObject(parent)
    , m_context(&context)
{
    loadPin();
}

void ToolbarState::loadPin()
{
    QString text;
    try {
        text = m_context->platformFFI().ffiBind().getLocalVellumOption(
            QString::fromLatin1(kPinOption));
    } catch (const std::exception &e) {
        qCDebug(lcToolbarState) << "Failed to decode toolbar state " << e.what();
        return;
    }
    // Empty text means no stored pin, which is not logged, and m_pin keeps its default false.
    if (text.isEmpty())
        return;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qCDebug(lcToolbarState).noquote()
            << "Failed to decode toolbar state " + error.errorString();
        return;
    }
    if (doc.isNull())
        return;
    if (!doc.isObject()) {
        qCDebug(lcToolbarState).noquote() << "Failed to decode toolbar state: not an object";
        return;
    }
    const QJsonValue pin = doc.object().value(QLatin1String("pin"));
    // A missing or null pin leaves the default quietly, while a value of another type is logged
    // below.
    if (pin.isUndefined() || pin.isNull())
        return;
    if (!pin.isBool()) {
        qCDebug(lcToolbarState).noquote()
            << "Failed to decode toolbar state: \"pin\" is not a boolean";
        return;
    }
    m_pin.set(pin.toBool());
}

QCoro::Task<void> ToolbarState::init(QUuid sessionId)
{
    if (m_initialized.value() || m_initializing || !m_context)
        co_return;
    m_initializing = true;
    // The toolbar can be destroyed while the calls are awaited, so members are touched afterwards
    // only through this check.
    QPointer<ToolbarState> self(this);
    auto &bind = m_context->platformFFI().ffiBind();
    std::optional<bool> collapse;
    std::optional<bool> hide;
    try {
        // Both requests are made before either answer is awaited.
        auto collapseCall =
            bind.sessionGetToggleOption(sessionId, QString::fromLatin1(kCollapseOption));
        auto hideCall = bind.sessionGetToggleOption(sessionId, QString::fromLatin1(kHideOption));
        collapse = co_await collapseCall;
        hide = co_await hideCall;
    } catch (...) {
        // A failure still counts as initialized, so the toolbar can appear with its defaults. The
        // exception goes on to whoever awaits init.
        if (self) {
            self->m_initializing = false;
            self->m_initialized.set(true);
        }
        throw;
    }
    if (!self)
        co_return;
    // No answer counts as false. m_initialized is set last, so whoever reacts to it finds both
    // switches already in place.
    m_storedCollapse = collapse.value_or(false);
    m_collapse.set(m_storedCollapse);
    m_hide.set(hide.value_or(false));
    m_initializing = false;
    m_initialized.set(true);
}

QCoro::Task<void> ToolbarState::switchPin()
{
    // The flip comes first, so the JSON below holds the new value, for example {"pin":true} after
    // false.
    m_pin.set(!m_pin.value());
    if (!m_context)
        co_return;
    const QJsonObject object{{QStringLiteral("pin"), m_pin.value()}};
    co_await m_context->platformFFI().ffiBind().setLocalVellumOption(
        QString::fromLatin1(kPinOption),
        QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

QCoro::Task<void> ToolbarState::switchCollapse(QUuid sessionId)
{
    const bool shown = !m_collapse.value();
    // With false stored and an automatic collapse shown, a click gives shown = false, which equals
    // the stored value, so no flip is sent. With false both stored and shown, it gives true and
    // one flip goes out.
    if (shown != m_storedCollapse) {
        m_storedCollapse = shown;
        // Not awaited: the toolbar follows the click at once, whatever the core answers.
        reactive::spawn(toggleStored(m_context, sessionId, QString::fromLatin1(kCollapseOption)),
                        "collapse_toolbar");
    }
    m_collapse.set(shown);
    co_return;
}

QCoro::Task<void> ToolbarState::switchHide(QUuid sessionId)
{
    // No comparison as in switchCollapse: each call sends one flip and turns m_hide once.
    reactive::spawn(toggleStored(m_context, sessionId, QString::fromLatin1(kHideOption)),
                    "hide-toolbar");
    m_hide.set(!m_hide.value());
    co_return;
}

} // namespace lv
