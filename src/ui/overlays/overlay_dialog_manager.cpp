/*
 * Shows dialogs as entries inside the window and keeps three records in step for them: m_dialogs
 * finds the newest dialog of a tag, m_open holds each one until it closes, and m_backInterceptors
 * ranks them for the back action. show() makes the result and the close function, then open()
 * registers the dialog and puts its entry on the overlay. The closing paths first drop the dialog
 * from these records and then complete it, so whatever the result sets off sees it as closed.
 * Completing also removes the entry. The mobile-actions bar is kept apart, as an entry and an
 * observable visibility flag.
 */
#include "ui/overlays/overlay_dialog_manager.h"

#include "bridge/core_call_exception.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/dialog_button.h"
#include "ui/theme.h"
#include "ui/widgets/language_follower.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace lv {

Q_LOGGING_CATEGORY(lcDialogs, "lumivane.dialogs")

namespace {

// An endless circular progress indicator in the theme's primary colour.
class CircularProgress : public QWidget
{
public:
    static constexpr int kSize = 36;
    static constexpr int kStroke = 4;

    CircularProgress()
    {
        setFixedSize(kSize, kSize);
        auto *timer = new QTimer(this);
        // 12 degrees every 33 ms makes 30 ticks a turn, so about one second. The modulo brings 348
        // back to 0, which keeps the angle bounded however long the work takes.
        connect(timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 12) % 360;
            update();
        });
        timer->start(33);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(MyTheme::of(this).primary, kStroke);
        pen.setCapStyle(Qt::SquareCap);
        painter.setPen(pen);
        // A pen paints half its width on either side of the line. Moving each edge in by 2 leaves
        // a 32 by 32 arc whose stroke of 4 just fits the 36 by 36 widget instead of being cut off.
        const QRectF arc =
            QRectF(rect()).adjusted(kStroke / 2.0, kStroke / 2.0, -kStroke / 2.0, -kStroke / 2.0);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise. The negated start
        // therefore turns the spinner clockwise (m_angle 90 gives -1440), and 270 * 16 = 4320
        // draws three quarters of the circle.
        painter.drawArc(arc, -m_angle * 16, 270 * 16);
    }

private:
    int m_angle = 0;
};

// Every manager alive.
QList<OverlayDialogManager *> &liveManagers()
{
    static QList<OverlayDialogManager *> managers;
    return managers;
}

} // namespace

OverlayMissingError::OverlayMissingError()
    : std::runtime_error(
          "[OverlayDialogManager] Failed to show dialog, _overlayState is null, call "
          "[setOverlayState] first")
{}

namespace detail {

DialogBase::~DialogBase() = default;

void DialogBase::removeEntry()
{
    if (QWidget *entry = m_entry) {
        // Cleared before anything else, so that a second call, or one made while the entry hides,
        // finds nothing to remove. hide() takes the entry off the screen at once, while
        // deleteLater() keeps it alive until control is back in the event loop.
        m_entry = nullptr;
        // Usually a button of the dialog itself is running this.
        entry->hide();
        entry->deleteLater();
    }
}

void DialogBase::logCompleteError(const char *what)
{
    qCWarning(lcDialogs).noquote()
        << QStringLiteral("Dialog complete catch error: ") + QString::fromUtf8(what);
}

} // namespace detail

OverlayDialogManager::OverlayDialogManager(WindowContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_ownKeyState(new OverlayKeyState(&context, this))
{
    liveManagers().append(this);
}

OverlayDialogManager::~OverlayDialogManager()
{
    // Leaves the list before dismissing, so that a dismissAllIn started by one of these dismissals
    // no longer finds this manager.
    liveManagers().removeOne(this);
    dismissAll();
}

OverlayKeyState *OverlayDialogManager::overlayKeyState() const
{
    // m_keyState is a QPointer: when the page's key is deleted it turns null, and the manager's
    // own key is used again without a call to setOverlayKeyState.
    return m_keyState ? m_keyState.data() : m_ownKeyState;
}

void OverlayDialogManager::setOverlayKeyState(OverlayKeyState *state)
{
    m_keyState = state;
}

QString OverlayDialogManager::nextTag()
{
    return QString::number(m_tagCounter++);
}

void OverlayDialogManager::open(QWidget *overlay, const QString &tag,
                                std::shared_ptr<detail::DialogBase> dialog,
                                const ShowOptions &options, OverlayDialogEntry::Build build,
                                std::function<void()> closeWithoutResult)
{
    // A dialog already under this tag stays on screen; the map refers to the newer one.
    auto same = std::find_if(m_dialogs.begin(), m_dialogs.end(),
                             [&](const auto &item) { return item.first == tag; });
    // Replacing the value keeps the tag unique and in its old place. After showing "a", "b" and
    // "a" again, tags() gives "a", "b", while m_open holds three dialogs and the first can still
    // be closed by its own close function.
    if (same != m_dialogs.end())
        same->second = dialog;
    else
        m_dialogs.emplace_back(tag, dialog);
    m_open.push_back(dialog);

    auto *entry = new OverlayDialogEntry(overlay, tag, std::move(build));
    dialog->setEntry(entry);
    if (options.clickMaskDismiss)
        entry->onMaskClick = closeWithoutResult;
    // The entry that receives the back action does not decide by itself: it asks the manager,
    // which turns to the newest dialog. The QPointer is needed because the entry is deleted later
    // than its dialog closes and may outlive the manager.
    entry->onBack = [self = QPointer<OverlayDialogManager>(this)] {
        return self && self->handleBackNavigation();
    };
    // Answers true even without backDismiss, so the back action stops at the dialog and does not
    // go on to what lies beneath. The raw dialog pointer serves only for comparison in forget and
    // dismissByTag and is not dereferenced.
    m_backInterceptors.push_back({tag, dialog.get(), [closeWithoutResult, options] {
                                      if (options.backDismiss)
                                          closeWithoutResult();
                                      return true;
                                  }});

    // An overlay host that goes away takes its dialogs with it; their awaiters still get an answer.
    std::weak_ptr<detail::DialogBase> weak = dialog;
    connect(entry, &QObject::destroyed, this, [this, tag, weak] {
        if (auto gone = weak.lock()) {
            forget(tag, gone.get());
            gone->dismiss();
        }
    });
    entry->show();
}

void OverlayDialogManager::forget(const QString &tag, const detail::DialogBase *dialog)
{
    // Both tag and dialog must match. If "a" was shown twice and the older dialog closes, "a"
    // stays mapped to the newer one, while m_open and the interceptors lose only the older.
    // Calling this for a dialog already forgotten changes nothing.
    auto it = std::find_if(m_dialogs.begin(), m_dialogs.end(), [&](const auto &item) {
        return item.first == tag && item.second.get() == dialog;
    });
    if (it != m_dialogs.end())
        m_dialogs.erase(it);
    std::erase_if(m_open, [&](const auto &open) { return open.get() == dialog; });
    std::erase_if(m_backInterceptors,
                  [&](const BackInterceptor &item) { return item.dialog == dialog; });
}

void OverlayDialogManager::dismissAll()
{
    // The list is moved out and the records are emptied before the first dismissal. Code run by a
    // dismissal can then call back into the manager without disturbing this loop, and a dialog it
    // opens is registered afresh and stays open.
    auto open = std::move(m_open);
    m_open.clear();
    m_dialogs.clear();
    m_backInterceptors.clear();
    for (const auto &dialog : open)
        dialog->dismiss();
}

void OverlayDialogManager::dismissByTag(const QString &tag)
{
    auto it = std::find_if(m_dialogs.begin(), m_dialogs.end(),
                           [&](const auto &item) { return item.first == tag; });
    if (it == m_dialogs.end()) {
        // Nothing open under the tag: only an interceptor left behind under its name goes.
        std::erase_if(m_backInterceptors, [&](const BackInterceptor &item) {
            // An interceptor whose dialog is still in m_open is kept. That is the case for an
            // older dialog whose tag was taken over by a newer one since closed: it is still on
            // screen and must go on answering the back action.
            return item.name == tag &&
                   std::none_of(m_open.begin(), m_open.end(),
                                [&](const auto &open) { return open.get() == item.dialog; });
        });
        return;
    }
    // This copy keeps the dialog alive, since forget drops the references held in m_dialogs and
    // m_open before dismiss() runs.
    const std::shared_ptr<detail::DialogBase> dialog = it->second;
    forget(tag, dialog.get());
    dialog->dismiss();
}

void OverlayDialogManager::dismissAllIn(const QWidget *window)
{
    if (!window)
        return;
    // What a dismissal sets off may end a manager: each is looked at again before its turn.
    QList<QPointer<OverlayDialogManager>> managers;
    for (OverlayDialogManager *manager : std::as_const(liveManagers()))
        managers << manager;
    for (const QPointer<OverlayDialogManager> &manager : std::as_const(managers)) {
        if (!manager)
            continue;
        // Collected first, because forget erases from m_open and would invalidate a loop over it.
        // The comparison is with the entry's top-level widget, so passing a page inside the window
        // matches nothing.
        std::vector<std::shared_ptr<detail::DialogBase>> within;
        for (const auto &dialog : manager->m_open) {
            if (dialog->entry() && dialog->entry()->window() == window)
                within.push_back(dialog);
        }
        for (const auto &dialog : within) {
            if (!manager)
                break;
            // Stays empty when a newer dialog has taken over the tag. forget then leaves m_dialogs
            // alone, but still removes this dialog from m_open and the interceptors, which it
            // finds by pointer.
            QString tag;
            for (const auto &item : manager->m_dialogs) {
                if (item.second == dialog)
                    tag = item.first;
            }
            manager->forget(tag, dialog.get());
            dialog->dismiss();
        }
    }
}

bool OverlayDialogManager::existing(const QString &tag) const
{
    return std::any_of(m_dialogs.begin(), m_dialogs.end(),
                       [&](const auto &item) { return item.first == tag; });
}

QStringList OverlayDialogManager::tags() const
{
    QStringList out;
    for (const auto &item : m_dialogs)
        out << item.first;
    return out;
}

OverlayDialogEntry *OverlayDialogManager::entryOf(const QString &tag) const
{
    for (const auto &item : m_dialogs) {
        if (item.first == tag)
            return qobject_cast<OverlayDialogEntry *>(item.second->entry());
    }
    return nullptr;
}

QString OverlayDialogManager::showProgress(const QString &text, std::optional<QString> tag)
{
    const QString shownTag = tag ? *tag : nextTag();
    // The entry can run the builder again on a rebuild, so it creates new widgets each time and
    // holds its own copy of the text.
    const DialogBuilder<bool> builder = [text](const DialogSetState &, const DialogClose<bool> &,
                                               QWidget *) -> QWidget * {
        auto *column = new QWidget;
        column->setObjectName(QStringLiteral("progressContent"));
        auto *layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addSpacing(20);
        layout->addWidget(new CircularProgress, 0, Qt::AlignHCenter);
        layout->addSpacing(20);
        auto *label = new QLabel(text);
        // Without this, QLabel guesses the format, and text that looks like markup would be
        // rendered instead of shown literally.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignHCenter);
        label->setWordWrap(true);
        QFont font = label->font();
        font.setPixelSize(15);
        label->setFont(font);
        layout->addWidget(label);
        layout->addSpacing(10);
        // Esc is consumed and does nothing: the work behind the spinner closes it.
        return new CustomAlertDialog({.content = column,
                                      .contentConstraints = BoxConstraints::maxWidthOf(260),
                                      .onCancel = [] {
                                      }});
    };
    // Default options leave both dismissals off. The future is not awaited: a missing overlay
    // makes it fail before show() returns, so hasError() can be checked right here.
    const auto shown = show<bool>(builder, {.tag = shownTag});
    if (shown.hasError())
        qCWarning(lcDialogs) << "[OverlayDialogManager] No overlay for the progress dialog";
    return shownTag;
}

bool OverlayDialogManager::handleBackNavigation()
{
    if (m_backInterceptors.empty())
        return false;
    // The newest dialog answers; a copy, since it may close itself and change the list.
    const auto intercept = m_backInterceptors.back().intercept;
    return intercept();
}

QString OverlayDialogManager::showLoading(const QString &text, std::function<void()> onCancel)
{
    const QString tag = nextTag();
    QPointer<OverlayDialogManager> self(this);
    // The dialogs go before onCancel runs, so a dialog that onCancel opens is not swept away with
    // them. onCancel is called even if the manager no longer exists.
    auto cancel = [self, onCancel] {
        if (self)
            self->dismissAll();
        if (onCancel)
            onCancel();
    };
    // The builder refers to the WindowContext itself and not to the manager, so that context must
    // live as long as the dialog can be rebuilt.
    WindowContext &context = m_context;
    const DialogBuilder<bool> builder = [&context, text, cancel](const DialogSetState &,
                                                                 const DialogClose<bool> &,
                                                                 QWidget *) -> QWidget * {
        auto *column = new QWidget;
        auto *layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addSpacing(30);
        layout->addWidget(new CircularProgress, 0, Qt::AlignHCenter);
        layout->addSpacing(20);
        auto *label = setTranslatedText(new QLabel, context, text);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignHCenter);
        label->setWordWrap(true);
        QFont font = label->font();
        font.setPixelSize(15);
        label->setFont(font);
        layout->addWidget(label);
        layout->addSpacing(20);
        layout->addWidget(dialogButton(context, QStringLiteral("Cancel"), cancel), 0,
                          Qt::AlignHCenter);
        return new CustomAlertDialog({.content = column,
                                      .contentConstraints = BoxConstraints::maxWidthOf(240),
                                      .onCancel = cancel});
    };
    const auto shown = show<bool>(builder, {.tag = tag});
    if (shown.hasError())
        qCWarning(lcDialogs) << "[OverlayDialogManager] No overlay for the loading dialog";
    return tag;
}

void OverlayDialogManager::loadMobileActionsOverlayVisible()
{
    QString value;
    try {
        value = m_context.platformFFI().ffiBind().getLocalVellumOption(
            QString::fromLatin1(kShowMobileActionsKey));
    } catch (const std::exception &e) {
        qCWarning(lcDialogs) << "[OverlayDialogManager] Failed to read showMobileActions:"
                             << e.what();
    }
    // Only a stored "N" hides the bar. "Y", any other value and a failed read, which leaves value
    // null, all make it visible.
    m_mobileActionsVisible.set(value != QLatin1String("N"));
}

void OverlayDialogManager::setMobileActionsOverlayVisible(bool visible, bool store)
{
    if (store) {
        auto stored = m_context.platformFFI().ffiBind().setLocalVellumOption(
            QString::fromLatin1(kShowMobileActionsKey),
            visible ? QStringLiteral("Y") : QStringLiteral("N"));
        // The callback captures nothing, so it may run after the manager is gone. The flag below
        // changes without waiting for the write, and a failed write is logged but does not turn it
        // back.
        stored.onFinished([](const reactive::Future<void> &done) {
            if (done.hasError())
                qCWarning(lcDialogs) << "[OverlayDialogManager] Failed to store showMobileActions";
        });
    }
    m_mobileActionsVisible.set(visible);
}

void OverlayDialogManager::hideMobileActionsOverlay(bool store)
{
    QWidget *entry = m_mobileActionsEntry;
    // With no entry, neither the flag nor the stored option changes. Clearing m_mobileActionsEntry
    // before hiding makes a nested call, for instance from an observer of the flag, end here as
    // well.
    if (!entry)
        return;
    m_mobileActionsEntry = nullptr;
    entry->hide();
    entry->deleteLater();
    setMobileActionsOverlayVisible(false, store);
}

} // namespace lv
