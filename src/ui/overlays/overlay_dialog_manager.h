#pragma once

#include "reactive/completer.h"
#include "reactive/future.h"
#include "reactive/rx.h"
#include "ui/overlays/overlay_dialog_entry.h"
#include "ui/overlays/overlay_key_state.h"

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace lv {

Q_DECLARE_LOGGING_CATEGORY(lcDialogs)

class OverlayDialogManager;
class WindowContext;

// show() was asked for a dialog while the manager has no overlay to draw into.
class OverlayMissingError : public std::runtime_error
{
public:
    OverlayMissingError();
};

namespace detail {

// The part of an open dialog that does not depend on its result type.
class DialogBase
{
public:
    virtual ~DialogBase();
    // Completes the dialog with no result (unless it has completed) and removes its entry.
    virtual void dismiss() = 0;

    void setEntry(QWidget *entry) { m_entry = entry; }
    QWidget *entry() const { return m_entry; }

protected:
    void removeEntry();
    static void logCompleteError(const char *what);

private:
    QPointer<QWidget> m_entry;
};

} // namespace detail

// One open dialog: the entry that shows it and the one-shot result its caller awaits.
template <typename T> class Dialog : public detail::DialogBase
{
public:
    reactive::Completer<std::optional<T>> completer;

    // Completes with result unless already completed, then removes the entry. A failure while
    // completing is logged and never reaches the caller.
    void complete(std::optional<T> result)
    {
        try {
            completer.complete(std::move(result));
        } catch (const std::exception &e) {
            logCompleteError(e.what());
        } catch (...) {
            logCompleteError("unknown error");
        }
        removeEntry();
    }

    void dismiss() override { complete(std::nullopt); }
};

// The close function a dialog's builder receives: closes that dialog with an optional result.
// Copies close the same dialog; only the first close counts.
template <typename T> class DialogClose
{
public:
    DialogClose() = default;
    DialogClose(QPointer<OverlayDialogManager> manager, QString tag,
                std::shared_ptr<Dialog<T>> dialog)
        : m_manager(std::move(manager))
        , m_tag(std::move(tag))
        , m_dialog(std::move(dialog))
    {}

    void operator()(std::optional<T> result = std::nullopt) const;

private:
    QPointer<OverlayDialogManager> m_manager;
    QString m_tag;
    std::shared_ptr<Dialog<T>> m_dialog;
};

// Builds a dialog's component from the set-state function of its rebuild scope, its close
// function and the overlay it is shown on. The component becomes a child of the overlay entry.
template <typename T>
using DialogBuilder = std::function<QWidget *(const DialogSetState &setState,
                                              const DialogClose<T> &close, QWidget *context)>;

// How OverlayDialogManager::show shows a dialog. Outside the manager: a default argument may not
// use a nested class's member initializers before the enclosing class is complete (clang refuses).
struct OverlayShowOptions
{
    bool clickMaskDismiss = false;
    bool backDismiss = false;
    std::optional<QString> tag{};
};

// The dialogs of one session (or of a window's global session object), keyed by tag. Dialogs are
// overlay entries inside the window, never nested event loops; a caller awaits the result:
//
//     auto answer = co_await manager.show<bool>(builder, {.tag = "confirm"});
//
// The future completes exactly once: with the value given to close, or with no value when the
// dialog is dismissed. It resumes its awaiter from the event loop, so re-check with QPointer what
// may have gone meanwhile.
class OverlayDialogManager : public QObject
{
    Q_OBJECT
public:
    using ShowOptions = OverlayShowOptions;

    static constexpr const char *kShowMobileActionsKey = "showMobileActions";

    explicit OverlayDialogManager(WindowContext &context, QObject *parent = nullptr);
    // Dismisses every dialog still open.
    ~OverlayDialogManager() override;

    WindowContext &context() const { return m_context; }

    // The key naming the overlay to draw into: the one a page set, else the manager's own.
    OverlayKeyState *overlayKeyState() const;
    // A page hands in its own key (nullptr goes back to the manager's own). The page keeps
    // ownership; a key that goes away counts as never set.
    void setOverlayKeyState(OverlayKeyState *state);

    // Shows the component builder makes; see the class comment. Fails with OverlayMissingError,
    // doing nothing else, when there is no overlay.
    template <typename T>
    reactive::Future<std::optional<T>> show(DialogBuilder<T> builder, ShowOptions options = {});

    // Completes every open dialog with no result and removes them all.
    void dismissAll();
    // Completes the dialog open under tag with no result and removes it; nothing else changes.
    void dismissByTag(const QString &tag);
    // Completes with no result and removes every dialog of every manager that shows in window.
    static void dismissAllIn(const QWidget *window);
    bool existing(const QString &tag) const;
    // The open tags in the order they were shown.
    QStringList tags() const;
    // The entry showing the dialog under tag, or nullptr.
    OverlayDialogEntry *entryOf(const QString &tag) const;

    // Shows the loading dialog under a fresh automatic tag and answers the tag (also when there is
    // no overlay to show it on). Its Cancel, and Esc, dismiss every dialog and then call onCancel.
    QString showLoading(const QString &text, std::function<void()> onCancel = {});
    // A spinner and text (shown as given) that neither a click outside, Esc nor the back action
    // closes: only dismissByTag with the answered tag, or dismissAll. The tag is tag when given,
    // else a fresh one; it is answered also when there is no overlay to show it on.
    QString showProgress(const QString &text, std::optional<QString> tag = std::nullopt);

    // The platform's back action: the most recent dialog consumes it, closing itself when it was
    // shown with backDismiss. Answers whether a dialog consumed it.
    bool handleBackNavigation();

    reactive::Rx<bool> &mobileActionsOverlayVisible() { return m_mobileActionsVisible; }
    QWidget *mobileActionsOverlayEntry() const { return m_mobileActionsEntry; }
    // The page that builds the mobile-actions bar hands its entry to the manager.
    void setMobileActionsOverlayEntry(QWidget *entry) { m_mobileActionsEntry = entry; }
    void loadMobileActionsOverlayVisible();
    void setMobileActionsOverlayVisible(bool visible, bool store = true);
    void hideMobileActionsOverlay(bool store = true);

private:
    template <typename> friend class DialogClose;

    struct BackInterceptor
    {
        QString name;
        const detail::DialogBase *dialog;
        std::function<bool()> intercept;
    };

    QString nextTag();
    // Registers dialog under tag and puts its entry on overlay; the close function a builder
    // receives is already bound.
    void open(QWidget *overlay, const QString &tag, std::shared_ptr<detail::DialogBase> dialog,
              const ShowOptions &options, OverlayDialogEntry::Build build,
              std::function<void()> closeWithoutResult);
    // Forgets a closed dialog: its map entry (only while the tag still refers to it), its place
    // among the open dialogs and its back interceptor.
    void forget(const QString &tag, const detail::DialogBase *dialog);

    WindowContext &m_context;
    OverlayKeyState *m_ownKeyState;
    QPointer<OverlayKeyState> m_keyState;
    std::vector<std::pair<QString, std::shared_ptr<detail::DialogBase>>> m_dialogs;
    // Every dialog on screen, also one whose tag was taken over by a newer dialog.
    std::vector<std::shared_ptr<detail::DialogBase>> m_open;
    std::vector<BackInterceptor> m_backInterceptors;
    int m_tagCounter = 0;
    QPointer<QWidget> m_mobileActionsEntry;
    reactive::Rx<bool> m_mobileActionsVisible{true};
};

template <typename T> void DialogClose<T>::operator()(std::optional<T> result) const
{
    if (!m_dialog)
        return;
    if (m_manager)
        m_manager->forget(m_tag, m_dialog.get());
    m_dialog->complete(std::move(result));
}

template <typename T>
reactive::Future<std::optional<T>> OverlayDialogManager::show(DialogBuilder<T> builder,
                                                              ShowOptions options)
{
    QWidget *overlay = overlayKeyState()->state();
    if (!overlay)
        return reactive::Future<std::optional<T>>::failed(
            std::make_exception_ptr(OverlayMissingError()));
    const QString tag = options.tag ? *options.tag : nextTag();
    auto dialog = std::make_shared<Dialog<T>>();
    const DialogClose<T> close(QPointer<OverlayDialogManager>(this), tag, dialog);
    auto future = dialog->completer.future();
    open(
        overlay, tag, dialog, options,
        [builder = std::move(builder), close](const DialogSetState &setState, QWidget *context) {
            return builder(setState, close, context);
        },
        [close] { close(); });
    return future;
}

} // namespace lv
