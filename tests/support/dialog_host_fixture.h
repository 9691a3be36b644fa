#pragma once

// A window for dialog tests on the stand-in core: window 1 (a remote desktop) with a shown,
// light-themed top-level widget, a fake tab controller registered as the window's tab closer,
// and, when a test asks, a dialog manager for the case and a session object on a peer.

#include "context/tab_closer.h"
#include "platform/multi_window.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace lv {
class FFI;
class OverlayDialogManager;
class WindowContext;
} // namespace lv

namespace lvtest {

// Whether an input under root has still to take the focus it takes a moment after it appears.
bool focusPending(const QWidget *root);

struct SessionHooks;
struct SimBridge;
struct SimControl;

// Stands in for the window's tab controller: remembers every tab it was asked to close, and
// has the tabs (by key) a test lays out, of which one is selected.
class FakeTabs : public lv::TabCloser
{
public:
    QList<std::optional<QString>> closed;
    QStringList keys;
    int selectedIndex = 0;
    void closeBy(const std::optional<QString> &id) override { closed << id; }
    int indexOf(const QString &key) const override { return int(keys.indexOf(key)); }
    int selected() const override { return selectedIndex; }
    bool jumpToByKey(const QString &key) override
    {
        const int index = indexOf(key);
        if (index < 0)
            return false;
        selectedIndex = index;
        return true;
    }
};

class DialogHostFixture
{
public:
    static constexpr int kWindowWidth = 900;
    static constexpr int kWindowHeight = 700;

    struct Options
    {
        // Loads the core with option stores of its own in a temporary directory (and makes its
        // session hooks available), so that nothing stored leaks between test programs.
        bool freshStores = false;
    };

    // Loads the core, makes window 1 and shows it.
    DialogHostFixture();
    explicit DialogHostFixture(Options options);
    ~DialogHostFixture();
    DialogHostFixture(const DialogHostFixture &) = delete;
    DialogHostFixture &operator=(const DialogHostFixture &) = delete;

    SimControl &sim();
    // Only with fresh stores.
    SessionHooks &hooks();
    // Hands the core a scenario's settings ("fail_operations" among them); true when it took them.
    bool configure(const QByteArray &json);
    // False when fresh stores were asked for and their directory could not be made.
    bool storesValid() const { return !m_hooks || m_data.isValid(); }
    lv::WindowContext &context() { return *m_context; }
    QWidget *window() const { return m_window.get(); }
    FakeTabs &tabs() { return *m_tabs; }

    // Activates the window and waits until it is; false when it never becomes active.
    bool activate();

    // A new dialog manager for the window, replacing (and closing) the previous one.
    lv::OverlayDialogManager &newManager();
    lv::OverlayDialogManager &manager() { return *m_manager; }
    lv::OverlayDialogManager *managerOrNull() const { return m_manager.get(); }
    void dropManager();

    // A session object on peer with the peer's shared states set up; not started, so that the
    // test can give it an event sink first.
    lv::FFI &openSession(const QString &peer);
    lv::FFI *session() const { return m_session.get(); }
    // Closes the session object (if any), deletes it and removes the peer's shared states.
    void closeSession();

private:
    QTemporaryDir m_data;
    std::unique_ptr<SimBridge> m_core;
    std::unique_ptr<SessionHooks> m_hooks;
    lv::platform::MultiWindow m_facility;
    std::unique_ptr<lv::WindowContext> m_context;
    std::unique_ptr<QWidget> m_window;
    std::shared_ptr<FakeTabs> m_tabs = std::make_shared<FakeTabs>();
    std::unique_ptr<lv::OverlayDialogManager> m_manager;
    std::unique_ptr<lv::FFI> m_session;
    QString m_peer;
};

} // namespace lvtest
