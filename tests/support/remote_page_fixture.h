#pragma once

// A remote-desktop window on the stand-in core with a live remote-control page in it: the window
// context and its window, simulated peers, and a page opened on one of them that is waited for
// until its picture is up and the "Connecting..." box has gone.

#include "desktop/session/remote_page.h"
#include "desktop/session/view_camera_page.h"
#include "platform/multi_window.h"

#include <QByteArray>
#include <QJsonArray>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace lv {
class FFI;
class WindowContext;
namespace bridge {
class LumivaneImpl;
}
} // namespace lv

namespace lvtest {

// The entry of the window's open toolbar menu whose label reads text; nullptr when there is none.
QWidget *openMenuItem(QWidget *window, const QString &text);

struct SessionHooks;
struct SimBridge;
struct SimControl;

class RemotePageFixture
{
public:
    static constexpr int kWindowWidth = 1000;
    static constexpr int kWindowHeight = 628;
    // The page sits below the tab bar's place, as the tab page lays it out; the canvas leaves
    // this height above the view.
    static constexpr int kTabBar = 28;

    // Loads the core with fresh option stores, makes window 1 (a remote desktop) and shows it.
    RemotePageFixture();
    ~RemotePageFixture();
    RemotePageFixture(const RemotePageFixture &) = delete;
    RemotePageFixture &operator=(const RemotePageFixture &) = delete;

    SimControl &sim();
    SessionHooks &hooks();
    lv::bridge::LumivaneImpl &bind();
    lv::WindowContext &context() { return *m_context; }
    // The windows of the program; the fixture's own is window 1.
    lv::platform::MultiWindow &facility() { return m_facility; }
    QWidget *window() const { return m_window.get(); }

    // Merges a JSON text into the core's configuration; false when the core refused it.
    bool configure(const QByteArray &json);
    // A new simulated peer configured with peerConfig (a JSON object text); answers its ID.
    QString newPeer(const QByteArray &peerConfig);

    // Opens a page in the window (args.id names the peer) without waiting for anything; in
    // holder (a widget over the whole window, as the tab frame holds a window's pages) if given.
    lv::RemotePage *openPage(lv::RemotePage::Args args, QWidget *holder = nullptr);
    lv::RemotePage *openPage(const QString &peer);
    // The same with a camera page, in a window that counts as a camera window.
    lv::ViewCameraPage *openCameraPage(lv::ViewCameraPage::Args args);
    // Waits until the page shows its first frame and every dialog of the session (the
    // "Connecting..." box) has closed; false when that does not happen within a generous limit.
    bool waitForPicture(lv::SessionPage *page);
    // Holds back the core's frames and waits until those already on their way have been painted,
    // so that from then on only what a test does repaints the picture, and a wait for quiet
    // (lvtest::processPostedEvents) is not outrun by the next frame on a loaded machine. False
    // when the core refused the pause or the picture never came to rest.
    bool stillFrames(lv::SessionPage *page);
    lv::RemotePage *page() const { return qobject_cast<lv::RemotePage *>(m_page); }
    // Deletes the open page and waits until its session object closed and left the registry.
    bool closePage();

    // The view-style menu's steps: store the choice, then let the canvas apply it.
    void applyStyles(lv::SessionPage *page, const QString &viewStyle, const QString &scrollStyle,
                     int customPercent = 100);

    // Waits until everything the session sent before has reached the core.
    void flush(const lv::FFI &ffi);
    // The session's input log in the core (markers of flush left out), oldest first.
    QJsonArray inputLog(const lv::FFI &ffi);
    // The mouse texts the session sent, exactly as sent, oldest first (markers left out).
    QStringList mouseTexts(const lv::FFI &ffi);

private:
    QTemporaryDir m_data;
    std::unique_ptr<SimBridge> m_core;
    std::unique_ptr<SessionHooks> m_hooks;
    lv::platform::MultiWindow m_facility;
    std::unique_ptr<lv::WindowContext> m_context;
    std::unique_ptr<QWidget> m_window;
    QPointer<lv::SessionPage> m_page;
    void place(lv::SessionPage *page);
    int m_peerCounter = 0;
};

} // namespace lvtest
