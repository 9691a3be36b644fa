#include "ui/dialogs/custom_alert_dialog.h"

#include "ui/overlays/overlay_dialog_entry.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace lv {

namespace {

// The scrolling part of a dialog: as large as what it holds until the room runs out, then it
// scrolls.
class DialogScrollArea : public QScrollArea
{
public:
    explicit DialogScrollArea(QWidget *body)
    {
        setFrameShape(QFrame::NoFrame);
        // Only the dialog's controls take part in Tab.
        setFocusPolicy(Qt::NoFocus);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // No style sheet of its own: that would cut the window theme off from the text inside.
        setAutoFillBackground(false);
        setWidget(body);
        viewport()->setAutoFillBackground(false);
        body->setAutoFillBackground(false);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    QSize sizeHint() const override
    {
        return widget()->sizeHint().expandedTo(widget()->minimumSizeHint());
    }
    QSize minimumSizeHint() const override { return {widget()->minimumSizeHint().width(), 0}; }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Content that grows after the dialog was placed (a list that arrived later) grows the
        // dialog: the scroll area alone would only scroll to it.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        QWidget *body = widget();
        if (body->hasHeightForWidth())
            return body->heightForWidth(width);
        return body->sizeHint().height();
    }
};

bool isEnterKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

QWidget *padded(QWidget *child, const QMargins &padding)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(padding);
    layout->setSpacing(0);
    layout->addWidget(child);
    return box;
}

} // namespace

CustomAlertDialog::CustomAlertDialog(Options options, QWidget *parent)
    : QFrame(parent)
    , m_title(options.title)
    , m_content(options.content)
    , m_actions(options.actions)
    , m_onSubmit(std::move(options.onSubmit))
    , m_onCancel(std::move(options.onCancel))
{
    MyTheme::markDialog(this);
    setFocusPolicy(Qt::NoFocus);

    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    if (m_title)
        bodyLayout->addWidget(
            padded(m_title, options.titlePadding.value_or(MyTheme::dialogTitlePadding())));
    if (m_content) {
        const BoxConstraints &limits = options.contentConstraints;
        auto *limited = padded(m_content, {});
        limited->setMinimumSize(limits.minWidth, limits.minHeight);
        limited->setMaximumSize(limits.maxWidth, limits.maxHeight);
        auto *row = new QWidget;
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(MyTheme::dialogContentPadding(!m_actions.isEmpty()));
        rowLayout->setSpacing(0);
        rowLayout->addWidget(limited);
        bodyLayout->addWidget(row);
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new DialogScrollArea(body));
    if (!m_actions.isEmpty()) {
        auto *actions = new QHBoxLayout;
        actions->setContentsMargins(MyTheme::dialogActionsPadding());
        actions->setSpacing(0);
        actions->addStretch(1);
        for (QWidget *button : std::as_const(m_actions)) {
            actions->addSpacing(MyTheme::dialogButtonPadding().left());
            actions->addWidget(button);
        }
        layout->addLayout(actions);
    }
    watchButtons();
}

CustomAlertDialog::~CustomAlertDialog() = default;

void CustomAlertDialog::watchButtons()
{
    // A focused push button would take Enter for itself before the dialog sees it; the dialog's
    // submit comes first until Tab has been used.
    for (QAbstractButton *button : findChildren<QAbstractButton *>())
        button->installEventFilter(this);
}

bool CustomAlertDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isEnterKey(key->key()) && !m_tabPressed && m_onSubmit)
            return handleKey(key);
    }
    return QFrame::eventFilter(watched, event);
}

bool CustomAlertDialog::event(QEvent *event)
{
    // Shortcuts of the page underneath must not steal the dialog's keys.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape ||
            (isEnterKey(key->key()) && !m_tabPressed && m_onSubmit)) {
            event->accept();
            return true;
        }
    }
    return QFrame::event(event);
}

bool CustomAlertDialog::handleKey(QKeyEvent *event)
{
    const bool down = event->type() == QEvent::KeyPress;
    if (event->key() == Qt::Key_Escape) {
        QPointer<CustomAlertDialog> self(this);
        if (down && !event->isAutoRepeat() && m_onCancel)
            m_onCancel();
        if (self)
            event->accept();
        return true;
    }
    if (isEnterKey(event->key()) && !m_tabPressed && m_onSubmit) {
        QPointer<CustomAlertDialog> self(this);
        if (down && !event->isAutoRepeat())
            m_onSubmit();
        if (self)
            event->accept();
        return true;
    }
    return false;
}

void CustomAlertDialog::keyPressEvent(QKeyEvent *event)
{
    if (!handleKey(event))
        QFrame::keyPressEvent(event);
}

void CustomAlertDialog::keyReleaseEvent(QKeyEvent *event)
{
    if (!handleKey(event))
        QFrame::keyReleaseEvent(event);
}

bool CustomAlertDialog::focusNextPrevChild(bool next)
{
    m_tabPressed = true;
    QList<QWidget *> chain;
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
            chain << w;
    }
    if (chain.isEmpty())
        return true;
    QWidget *focus = QApplication::focusWidget();
    const qsizetype at = chain.indexOf(focus);
    qsizetype to;
    if (at < 0)
        to = next ? 0 : chain.size() - 1;
    else
        to = (at + (next ? 1 : chain.size() - 1)) % chain.size();
    chain.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void CustomAlertDialog::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    QTimer::singleShot(0, this, [this] {
        // A dialog dismissed meanwhile (its entry hidden, on its way out) takes nothing: the
        // toolkit would give a hidden widget the keys, and they would go nowhere. What has the
        // keys is the window's focus widget: a window shown again after a minimise is not active
        // yet, and its field that had them gets them back when it is.
        QWidget *focus = window()->focusWidget();
        if (!isVisible() || focus == this || isAncestorOf(focus))
            return;
        // Beneath another dialog on screen (a page's dialog under the window's question) the keys
        // stay with that one; this one gets them when it goes.
        if (!OverlayDialogEntry::keysHeldAbove(this))
            setFocus(Qt::OtherFocusReason);
    });
}

} // namespace lv
