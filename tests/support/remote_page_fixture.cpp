/*
 * Brings up a core, a window context and a shown window, then opens session pages there and waits
 * on them while events keep running. place() remembers the latest page in m_page, which
 * closePage() and the destructor act on. The usual order is newPeer, openPage, waitForPicture, and
 * then stillFrames where a test depends on repaints. inputLog and mouseTexts call flush first, so
 * that input already sent is in the logs they read.
 */
#include "support/remote_page_fixture.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/menus/popup_menu.h"
#include "desktop/menus/popup_menu_route.h"
#include "desktop/session/image_paint.h"
#include "generated_bridge.h"
#include "models/display/canvas_model.h"
#include "models/display/image_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "reactive/registry.h"
#include "support/coro_test.h"
#include "support/session_harness.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "ui/overlays/overlay_dialog_manager.h"

#include <QJsonObject>
#include <QLabel>
#include <QTest>

namespace lvtest {

QWidget *openMenuItem(QWidget *window, const QString &text)
{
    lv::PopupMenuRoute *route = lv::PopupMenuRoute::openIn(window);
    // The route is part of the condition, so with no open menu the body is skipped and the result
    // is nullptr.
    for (int i = 0; route && i < route->body()->itemCount(); ++i) {
        QWidget *item = route->body()->itemWidget(i);
        // An entry without such a label is passed over, and where there are several only the first
        // is compared.
        const auto labels = item->findChildren<QLabel *>(QStringLiteral("ToolbarMenuLabel"));
        if (!labels.isEmpty() && labels.first()->text() == text)
            return item;
    }
    return nullptr;
}

namespace {

// Upper limit in milliseconds (20 s) for the picture and for the session's end; the waits return
// as soon as their condition holds.
constexpr int kWaitMs = 20000;
// inputLog recognises this by its "marker" key and mouseTexts by the exact text, so a change here
// must suit both.
const QString kMarker = QStringLiteral("{\"marker\":\"1\"}");

} // namespace

RemotePageFixture::RemotePageFixture()
{
    m_core = std::make_unique<SimBridge>();
    m_hooks = std::make_unique<SessionHooks>(m_core->lib);
    // Done before the platform starts below, so that it starts on this fixture's own option
    // stores.
    m_hooks->useFreshStores(m_data.path());
    m_context = std::make_unique<lv::WindowContext>(m_facility, 1, QStringList());
    m_context->currentWindowId = 1;
    m_context->currentDesktopType = lv::DesktopType::remote;
    run(m_context->platformFFI().init(QStringLiteral("remote")));
    m_window = std::make_unique<QWidget>();
    m_window->setObjectName(QStringLiteral("RemoteWindow"));
    m_window->resize(kWindowWidth, kWindowHeight);
    m_context->attachWindow(m_window.get());
    m_window->show();
    // A timeout is only logged; construction goes on.
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        qWarning("the remote window was never exposed");
}

RemotePageFixture::~RemotePageFixture()
{
    closePage();
    // The last messages of a closing session are answered while their window still exists.
    m_core->sim.settle();
    // The window goes before the context it is attached to. The core is an earlier member, so it
    // is destroyed after both.
    m_window.reset();
    m_context.reset();
}

SimControl &RemotePageFixture::sim()
{
    return m_core->sim;
}

SessionHooks &RemotePageFixture::hooks()
{
    return *m_hooks;
}

lv::bridge::LumivaneImpl &RemotePageFixture::bind()
{
    return m_context->platformFFI().ffiBind();
}

bool RemotePageFixture::configure(const QByteArray &json)
{
    return m_hooks->configure(json.constData()) == 0;
}

QString RemotePageFixture::newPeer(const QByteArray &peerConfig)
{
    // The counter is raised first, so the IDs run 700000001, 700000002 and so on, and no two peers
    // of one fixture share a configuration entry.
    const QString peer = QString::number(700000000 + ++m_peerCounter);
    configure("{\"peers\": {\"" + peer.toUtf8() + "\": " + peerConfig + "}}");
    return peer;
}

void RemotePageFixture::place(lv::SessionPage *page)
{
    // With the current constants this is a 1000 by 600 area starting at y = 28.
    page->setGeometry(0, kTabBar, kWindowWidth, kWindowHeight - kTabBar);
    page->show();
    // A page opened earlier is no longer tracked; its parent widget still owns it.
    m_page = page;
}

lv::RemotePage *RemotePageFixture::openPage(lv::RemotePage::Args args, QWidget *holder)
{
    // Set on each opening, because openCameraPage leaves the context marked as a camera window.
    m_context->currentDesktopType = lv::DesktopType::remote;
    auto *page = new lv::RemotePage(*m_context, std::move(args), holder ? holder : m_window.get());
    place(page);
    return page;
}

lv::ViewCameraPage *RemotePageFixture::openCameraPage(lv::ViewCameraPage::Args args)
{
    m_context->currentDesktopType = lv::DesktopType::viewCamera;
    auto *page = new lv::ViewCameraPage(*m_context, std::move(args), m_window.get());
    place(page);
    return page;
}

lv::RemotePage *RemotePageFixture::openPage(const QString &peer)
{
    lv::RemotePage::Args args;
    args.id = peer;
    return openPage(std::move(args));
}

bool RemotePageFixture::waitForPicture(lv::SessionPage *page)
{
    // Events handled during the wait may delete the page, so it is reached only through this
    // guard.
    QPointer<lv::SessionPage> guard(page);
    return QTest::qWaitFor(
               [&] {
                   // Ends the wait early; the final check of guard then turns the result into
                   // false.
                   if (!guard)
                       return true;
                   lv::FFI *ffi = guard->ffi();
                   // All four must hold in the same poll: peer information set, first image no
                   // longer awaited, an image in the model, and no dialog open.
                   return ffi->ffiModel->pi().isSet.value() &&
                          !ffi->ffiModel->waitForFirstImage().value() &&
                          ffi->imageModel->image().has_value() &&
                          guard->dialogManager().tags().isEmpty();
               },
               kWaitMs) &&
           guard;
}

bool RemotePageFixture::stillFrames(lv::SessionPage *page)
{
    // Once paused, the core makes no frame, and its notices of the frames it made are queued.
    if (hooks().pause(SessionHooks::text(page->ffi()->sessionId).constData(), 1) != 0)
        return false;
    // Counts paint events without consuming them: returning false lets the widget paint as usual.
    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    // Each round handles what the last one posted (a notice, the repaint it asked for): the
    // picture is still once a round paints nothing.
    page->imagePaint()->installEventFilter(&counter);
    bool still = false;
    // At most 40 rounds. If they paint 2, 1 and 0 times, the third ends the loop with still true;
    // a failed round leaves it false.
    for (int i = 0; i < 40 && !still; ++i) {
        counter.paints = 0;
        if (!processPostedEvents())
            break;
        still = counter.paints == 0;
    }
    page->imagePaint()->removeEventFilter(&counter);
    return still;
}

bool RemotePageFixture::closePage()
{
    if (!m_page)
        return true;
    // Read before the delete, since the registry is searched by this ID afterwards.
    const QString peer = m_page->id();
    // The QPointer becomes null with the page, so a second closePage() returns true at once.
    delete m_page.data();
    return QTest::qWaitFor([&] { return !m_context->registry().tryFind<lv::FFI>(peer); }, kWaitMs);
}

void RemotePageFixture::applyStyles(lv::SessionPage *page, const QString &viewStyle,
                                    const QString &scrollStyle, int customPercent)
{
    lv::FFI *ffi = page->ffi();
    // Each write is awaited, so the stored values are in place before the two canvas updates at
    // the end.
    await(bind().sessionSetVellumOption(ffi->sessionId, QStringLiteral("custom_scale_percent"),
                                        QString::number(customPercent)));
    await(bind().sessionSetScrollStyle(ffi->sessionId, scrollStyle));
    await(bind().sessionSetViewStyle(ffi->sessionId, viewStyle));
    run(ffi->canvasModel->updateScrollStyle());
    run(ffi->canvasModel->updateViewStyle());
}

void RemotePageFixture::flush(const lv::FFI &ffi)
{
    // A marker goes the same way as the input and is awaited.
    await(bind().sessionSendMouse(ffi.sessionId, kMarker));
}

QJsonArray RemotePageFixture::inputLog(const lv::FFI &ffi)
{
    flush(ffi);
    QJsonArray out;
    for (const QJsonValue &v : m_hooks->input(ffi.sessionId)) {
        // An entry without a "msg" object yields an empty one here and is therefore kept.
        if (!v.toObject().value("msg").toObject().contains("marker"))
            out.append(v);
    }
    return out;
}

QStringList RemotePageFixture::mouseTexts(const lv::FFI &ffi)
{
    flush(ffi);
    QStringList out;
    const QString sid = ffi.sessionId.toString(QUuid::WithoutBraces);
    // The call list covers every session, so calls are matched on their first argument; a
    // substring test ignoring case accepts the ID with or without braces.
    for (const QJsonValue &call : m_core->sim.allCalls("session_send_mouse")) {
        const QJsonArray args = call.toArray();
        if (!args.at(0).toString().contains(sid, Qt::CaseInsensitive))
            continue;
        const QString text = args.at(1).toString();
        if (text != kMarker)
            out << text;
    }
    return out;
}

} // namespace lvtest
