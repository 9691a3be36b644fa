#pragma once

// The state of one tab's session toolbar: pinned (for the whole application), collapsed to its
// show/hide bar and hidden altogether (both per peer). The tab page makes one per tab and hands it
// to the session page and its toolbar.

#include "reactive/coro_task.h"
#include "reactive/rx.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

namespace lv {

class WindowContext;

class ToolbarState : public QObject
{
    Q_OBJECT
public:
    // Reads the stored pin at once.
    explicit ToolbarState(WindowContext &context, QObject *parent = nullptr);

    static constexpr const char *kPinOption = "remoteMenubarState";
    static constexpr const char *kCollapseOption = "collapse_toolbar";
    static constexpr const char *kHideOption = "hide-toolbar";

    bool pin() const { return m_pin.value(); }
    reactive::Rx<bool> &pinState() { return m_pin; }
    reactive::Rx<bool> &collapse() { return m_collapse; }
    reactive::Rx<bool> &hide() { return m_hide; }
    // init has run (also when it failed); nothing of the toolbar is drawn before.
    reactive::Rx<bool> &initialized() { return m_initialized; }

    // Reads the session's collapse and hide switches once per state; a second call while the
    // first runs, or after it, reads nothing.
    QCoro::Task<void> init(QUuid sessionId);
    QCoro::Task<void> switchPin();
    // The collapse toggle of the show/hide bar: flips what is shown and keeps the stored switch
    // equal to it.
    QCoro::Task<void> switchCollapse(QUuid sessionId);
    // The tab menu's "Hide Toolbar" / "Show Toolbar".
    QCoro::Task<void> switchHide(QUuid sessionId);
    // The toolbar collapses by itself; the stored switch stays as it is.
    void autoCollapse() { m_collapse.set(true); }

private:
    void loadPin();

    QPointer<WindowContext> m_context;
    reactive::Rx<bool> m_pin{false};
    reactive::Rx<bool> m_collapse{false};
    reactive::Rx<bool> m_hide{false};
    reactive::Rx<bool> m_initialized{false};
    bool m_initializing = false;
    // What the core holds for the collapse switch. The core only flips it, so an automatic
    // collapse (shown, not stored) followed by a manual expand must not flip it: that would
    // store "collapsed" for the next session while the user just asked for the opposite.
    bool m_storedCollapse = false;
};

} // namespace lv
