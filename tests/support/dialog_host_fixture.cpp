/*
 * Builds window 1 on a simulated core and takes it apart in the opposite direction. The core comes
 * first, then its option stores, the context, the bridge's init and the widget; the fake tabs are
 * registered last. A session lives inside that span, with shared states filed under the peer kept
 * in m_peer. Coroutines are waited for with run(), which turns the event loop, so other queued
 * events are handled during construction and closing.
 */
#include "support/dialog_host_fixture.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "models/session/ffi.h"
#include "models/session/state_model.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"
#include "support/coro_test.h"
#include "support/session_harness.h"
#include "support/sim_fixture.h"
#include "ui/dialogs/dialog_verification_code_field.h"
#include "ui/dialogs/password_widget.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/theme.h"

#include <QTest>

namespace lvtest {

// Searches the whole tree below root, at any depth, but does not test root itself.
bool focusPending(const QWidget *root)
{
    for (const auto *field : root->findChildren<lv::PasswordWidget *>())
        if (field->isFocusPending())
            return true;
    for (const auto *field : root->findChildren<lv::DialogVerificationCodeField *>())
        if (field->isFocusPending())
            return true;
    return false;
}

DialogHostFixture::DialogHostFixture()
    : DialogHostFixture(Options{})
{}

DialogHostFixture::DialogHostFixture(Options options)
{
    m_core = std::make_unique<SimBridge>();
    // The stores are redirected before init() runs further down, so the core's startup already
    // happens on the temporary directory.
    if (options.freshStores) {
        m_hooks = std::make_unique<SessionHooks>(m_core->lib);
        m_hooks->useFreshStores(m_data.path());
    }
    m_context = std::make_unique<lv::WindowContext>(m_facility, 1, QStringList());
    m_context->currentWindowId = 1;
    m_context->currentDesktopType = lv::DesktopType::remote;
    // A failed init, or one longer than run()'s default 10 seconds, leaves the constructor as an
    // exception.
    run(m_context->platformFFI().init(QStringLiteral("remote")));
    m_window = std::make_unique<QWidget>();
    m_window->resize(kWindowWidth, kWindowHeight);
    m_context->attachWindow(m_window.get());
    lv::MyTheme::applyTo(m_window.get(), lv::MyTheme::lightTheme());
    m_window->show();
    m_context->registry().put<lv::TabCloser>(QString(), m_tabs);
}

DialogHostFixture::~DialogHostFixture()
{
    // The session and the manager were both built on *m_context, so they go before it.
    closeSession();
    m_manager.reset();
    m_window.reset();
    m_context.reset();
    // The window's going fails the calls a test left unanswered; their awaiters end now, as at
    // the program's end.
    lv::reactive::finishPendingWork();
}

SimControl &DialogHostFixture::sim()
{
    return m_core->sim;
}

bool DialogHostFixture::configure(const QByteArray &json)
{
    // A SessionHooks made just for this call lets configure() work without freshStores, unlike
    // hooks().
    return SessionHooks(m_core->lib).configure(json.constData()) == 0;
}

SessionHooks &DialogHostFixture::hooks()
{
    Q_ASSERT(m_hooks);
    return *m_hooks;
}

bool DialogHostFixture::activate()
{
    m_window->activateWindow();
    return QTest::qWaitForWindowActive(m_window.get());
}

lv::OverlayDialogManager &DialogHostFixture::newManager()
{
    // Assignment alone would build the new manager while the old one still existed on the same
    // context.
    m_manager.reset();
    m_manager = std::make_unique<lv::OverlayDialogManager>(*m_context);
    return *m_manager;
}

void DialogHostFixture::dropManager()
{
    m_manager.reset();
}

lv::FFI &DialogHostFixture::openSession(const QString &peer)
{
    // Must precede the change of m_peer, which closeSession() reads to remove the old peer's
    // states.
    closeSession();
    m_peer = peer;
    lv::initSharedStates(m_context->registry(), peer);
    lv::ConnectionTypeState::init(m_context->registry(), peer);
    m_session = std::make_unique<lv::FFI>(*m_context);
    return *m_session;
}

void DialogHostFixture::closeSession()
{
    if (!m_session)
        return;
    // The object may be deleted only after its close has finished.
    run(m_session->close());
    m_session.reset();
    lv::removeSharedStates(m_context->registry(), m_peer);
}

} // namespace lvtest
