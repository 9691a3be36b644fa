/*
 * Builds and shows the message boxes of a session, plus a titled box around widgets the caller
 * made. The type text is tested by substring or whole match to choose buttons, icon and colour;
 * msgBox then hands the dialog manager a builder that assembles those parts, with OK and Cancel
 * acting through callbacks it prepared beforehand. Text passes through translateText into a label
 * whose helper object, living as the label's child, turns web addresses into links. That label can
 * be refilled on a language switch, so the box need not be rebuilt.
 */
#include "ui/dialogs/msg_box.h"

#include "context/tab_closer.h"
#include "context/window_context.h"
#include "models/common/common.h"
#include "platform/url_launcher.h"
#include "reactive/registry.h"
#include "ui/dialogs/count_down_button.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/dialog_button.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/theme.h"
#include "ui/widgets/language_follower.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace lv {

namespace {

// Compared with the untranslated title, so callers must pass this English text for Reconnect to be
// offered.
const QString kConnectionError = QStringLiteral("Connection Error");

// Finds the word anywhere in the type, case-sensitively. One type can therefore carry several
// switches: "custom-nook-nocancel-hasclose-error" answers to "nook", "nocancel", "hasclose" and
// "error".
bool has(const QString &type, const char *word)
{
    return type.contains(QLatin1String(word));
}

// Matches the whole type only: "success" passes for "success" but not for "custom-success".
bool is(const QString &type, const char *word)
{
    return type == QLatin1String(word);
}

// Mouse selection with a copy menu whose texts are translated like every other interface text.
void makeSelectable(WindowContext &context, QLabel *label)
{
    // Added to the flags already set, so a content label keeps its clickable links.
    label->setTextInteractionFlags(label->textInteractionFlags() | Qt::TextSelectableByMouse);
    label->setContextMenuPolicy(Qt::CustomContextMenu);
    const QPointer<WindowContext> window(&context);
    QObject::connect(
        label, &QWidget::customContextMenuRequested, label, [window, label](const QPoint &pos) {
            if (!window)
                return;
            auto *menu = new QMenu(label);
            // The label is the menu's parent, so without this each right-click would leave another
            // closed menu alive until the label goes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            QAction *copy = menu->addAction(QString());
            copy->setEnabled(label->hasSelectedText());
            QObject::connect(copy, &QAction::triggered, label, [label] {
                QApplication::clipboard()->setText(label->selectedText());
            });
            QAction *all = menu->addAction(QString());
            QObject::connect(all, &QAction::triggered, label,
                             [label] { label->setSelection(0, int(label->text().size())); });
            // Both actions were made with empty text; this callback gives them their words. It
            // checks the window again because it can run later than the request that opened the
            // menu.
            followLanguage(menu, [window, copy, all] {
                if (!window)
                    return;
                copy->setText(translate(*window, QStringLiteral("Copy")));
                all->setText(translate(*window, QStringLiteral("Select All")));
            });
            // Returns at once, unlike exec(), which is why the menu lives on the heap and deletes
            // itself.
            menu->popup(label->mapToGlobal(pos));
        });
}

// Wide enough for the text on one line, up to what a box's content has beside the icon.
void preferOneLine(QLabel *label, const QString &text)
{
    // 500 - 50 - 16 = 434 pixels, the 16 being the gap msgboxContent puts after the icon. A text
    // 200 pixels wide gets a minimum of 202 and stays on one line; one of 900 gets 434 and wraps.
    constexpr int kWidest = 500 - MsgBoxIcon::kSize - 16;
    const int natural = QFontMetrics(label->font()).horizontalAdvance(text) + 2;
    label->setMinimumWidth(std::min(natural, kWidest));
}

// The text of a dialog's content label, in which http and https addresses are links that open
// in the browser. It can be set again (in another language) on the same label.
class DialogContentText : public QObject
{
public:
    // Becomes a child of the label, which deletes it and lets of() find it again without a
    // separate registry.
    explicit DialogContentText(QLabel *label)
        : QObject(label)
        , m_label(label)
    {
        label->setWordWrap(true);
        // With external links on, QLabel would open the address itself and not emit linkActivated,
        // and the hrefs here are list positions, not addresses.
        label->setOpenExternalLinks(false);
        label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        label->installEventFilter(this);
        QObject::connect(label, &QLabel::linkActivated, this, [this](const QString &href) {
            bool ok = false;
            const int index = href.toInt(&ok);
            // The href is the number setText wrote. Anything that is not a number within the
            // current list is ignored.
            if (ok && index >= 0 && index < m_targets.size())
                platform::UrlLauncher::launch(m_targets.at(index));
        });
    }

    static DialogContentText *of(QLabel *label)
    {
        // The class has no Q_OBJECT macro, so qobject_cast cannot be used to recognise it.
        for (QObject *child : label->children()) {
            if (auto *content = dynamic_cast<DialogContentText *>(child))
                return content;
        }
        return nullptr;
    }

    // Walks the matches from left to right: the stretch before a link is escaped and appended,
    // then the link, and at moves to the link's end. Colour and address go in through one
    // two-argument arg() call, so a "%2" inside an address is not taken for a placeholder.
    void setText(const QString &text)
    {
        // A match runs to the next whitespace, so punctuation directly after an address stays in
        // the shown link; linkTarget takes it off the address that is opened.
        static const QRegularExpression links(QStringLiteral("(https?://[^\\s]+)"));
        QStringList targets;
        QString html;
        qsizetype at = 0;
        for (auto it = links.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            html += text.mid(at, match.capturedStart() - at).toHtmlEscaped();
            // The address goes in by index only: nothing of the peer's text is read as markup.
            html += QStringLiteral(
                        "<a href=\"%1\" style=\"color: %2; text-decoration: underline;\">%3</a>")
                        .arg(targets.size())
                        .arg(QColor::fromRgba(kMsgBoxLinkColor).name(),
                             match.captured().toHtmlEscaped());
            // Appended after the markup used targets.size() as href, so number and position agree:
            // the first link has href 0 and its address at index 0.
            targets << linkTarget(match.captured());
            at = match.capturedEnd();
        }
        m_targets = targets;
        if (targets.isEmpty()) {
            // An empty body tells applyRichText to stay out. Were the old one kept, the next Show
            // event would put the previous links back over this plain text.
            m_body.clear();
            m_label->setTextFormat(Qt::PlainText);
            m_label->setText(text);
        } else {
            // Adds the tail after the last link. Line breaks in the text survive as they are,
            // because applyRichText wraps the body in a pre-wrap span.
            m_body = html + text.mid(at).toHtmlEscaped();
            m_label->setTextFormat(Qt::RichText);
            applyRichText();
        }
        // Measured on the original text; the markup would count tags and styles as width.
        preferOneLine(m_label, text);
    }

    // Only watches the label: returning false lets it go on to handle the event itself.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::Show)
            applyRichText();
        return false;
    }

private:
    // Rich text does not follow the palette of the window the label ends up in: the label's text
    // colour is written into the markup whenever it is shown or its palette changes.
    void applyRichText()
    {
        if (m_body.isEmpty())
            return;
        // No colour of our own: rich text then follows the label's palette, which is the
        // window's theme once the box is in the window (a colour read earlier would be the
        // default palette's).
        const QString html =
            QStringLiteral("<span style=\"white-space: pre-wrap;\">%1</span>").arg(m_body);
        // Skips the write when the label already holds this markup, as on a repeated Show.
        if (m_label->text() != html)
            m_label->setText(html);
    }

    QLabel *m_label;
    // The escaped markup without its outer span; empty while the label shows plain text.
    QString m_body;
    // Addresses to open, in the order of the links; the hrefs in the label are positions in this
    // list.
    QStringList m_targets;
};

// Plain text format keeps QLabel from guessing that a title containing tags is markup. The label
// has no parent until a layout or dialog takes it.
QLabel *wrappedLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

// The parts are joined in fixed order without escaping, and an empty link still leaves its
// separator: type "info", title "A", text "B" and no link give the id followed by "-info-A-B-".
QString msgBoxTag(const QUuid &sessionId, const QString &type, const QString &title,
                  const QString &text, const QString &link)
{
    return QStringList{sessionId.toString(QUuid::WithoutBraces), type, title, text, link}.join(
        QLatin1Char('-'));
}

// With no link and default options, "info" gives Cancel and OK, "error" gives only OK,
// "connecting" only Cancel, and "custom-nook-nocancel-hasclose-error" only Close. The order of the
// checks is the order on screen.
QList<MsgBoxButton> msgBoxButtons(const QString &type, const QString &title, const QString &link,
                                  const MsgBoxOptions &options)
{
    // A value given in the options wins over the type: hasCancel = true puts Cancel even on an
    // "error" box.
    const bool hasCancel = options.hasCancel.value_or(
        !(has(type, "error") || has(type, "nocancel") || is(type, "restarting")));
    QList<MsgBoxButton> buttons;
    if (!link.isEmpty())
        buttons << MsgBoxButton::jumpLink;
    // All three conditions are needed. The builder in msgBox calls the callback and dereferences
    // the timeout without testing them again, so it depends on this check.
    if (options.reconnect && title == kConnectionError && options.reconnectTimeout)
        buttons << MsgBoxButton::reconnect;
    if (has(type, "hasclose"))
        buttons << MsgBoxButton::close;
    if (hasCancel)
        buttons << MsgBoxButton::cancel;
    // "connecting" and "success" must be the entire type, while "nook" counts anywhere:
    // "custom-success" keeps its OK, "wait-remote-accept-nook" has none.
    if (!is(type, "connecting") && !is(type, "success") && !has(type, "nook"))
        buttons << MsgBoxButton::ok;
    return buttons;
}

// The checks run in sequence and a later match replaces an earlier one, so their order matters: a
// type with both "error" and "info" ends with the info icon.
MsgBoxIconKind msgboxIcon(const QString &type)
{
    MsgBoxIconKind icon = MsgBoxIconKind::none;
    if (has(type, "error") || is(type, "re-input-password"))
        icon = MsgBoxIconKind::cancel;
    if (is(type, "wait-uac") || is(type, "wait-remote-accept-nook"))
        icon = MsgBoxIconKind::hourglassTop;
    else if (has(type, "success"))
        icon = MsgBoxIconKind::checkCircle;
    if (is(type, "on-uac") || is(type, "on-foreground-elevated"))
        icon = MsgBoxIconKind::adminPanelSettings;
    if (has(type, "info"))
        icon = MsgBoxIconKind::info;
    return icon;
}

// Here the first match wins. Success is tested before error, which agrees with msgboxIcon, where
// success replaces the error icon. Types such as "info" or "on-uac" take the default colour.
QColor msgboxColor(const QString &type)
{
    if (has(type, "success"))
        return QColor::fromRgba(kMsgBoxSuccessColor);
    if (has(type, "error") || is(type, "re-input-password"))
        return QColor::fromRgba(kMsgBoxErrorColor);
    return QColor::fromRgba(kMsgBoxDefaultColor);
}

QString translateText(WindowContext &context, const QString &text)
{
    const QString separator = QStringLiteral(": ");
    if (text.startsWith(QLatin1String("Failed")) && text.indexOf(separator) > 0) {
        // "Failed to open: Timeout" becomes "Failed to open" and "Timeout", each looked up alone
        // and joined again with the same separator.
        QStringList parts = text.split(separator);
        for (QString &part : parts)
            part = translate(context, part);
        return parts.join(separator);
    }
    const QStringList words = text.split(QLatin1Char(' '));
    // At least two words are required, so a lone key falls through to the plain lookup below.
    if (words.size() >= 2 && words.first().endsWith(QLatin1String("_tip"))) {
        // The extra one skips the space: for "x_tip a b" the first word has 5 characters, and
        // mid(6) gives "a b".
        const QString rest = text.mid(words.first().size() + 1);
        return translate(context, words.first()) + QLatin1Char(' ') + translate(context, rest);
    }
    return translate(context, text);
}

// Only a run at the very end goes: an address ending in "page?!" is cut to "page", but a "?" that
// starts a query in the middle stays.
QString linkTarget(const QString &link)
{
    static const QRegularExpression trailing(QStringLiteral("[.,;!?]+$"));
    QString target = link;
    return target.remove(trailing);
}

QLabel *createDialogContent(WindowContext &context, const QString &text)
{
    auto *label = new QLabel;
    // Set before the text, because preferOneLine measures with the label's current font.
    label->setFont(pixelFont(label->font(), 15));
    (new DialogContentText(label))->setText(text);
    // Must follow the construction of DialogContentText, which replaces the interaction flags; the
    // other way round, mouse selection would be lost.
    makeSelectable(context, label);
    return label;
}

// Does nothing for a label that createDialogContent did not make, since no helper is found among
// its children.
void setDialogContentText(QLabel *label, const QString &text)
{
    if (DialogContentText *content = DialogContentText::of(label))
        content->setText(text);
}

QWidget *msgboxContent(WindowContext &context, const QString &type, const QString &title,
                       const QString &text)
{
    // The text is captured by value because the callback is kept for later language switches,
    // after this call has returned.
    return msgboxContent(context, type, title,
                         [text](WindowContext &window) { return translateText(window, text); });
}

QWidget *msgboxContent(WindowContext &context, const QString &type, const QString &title,
                       std::function<QString(WindowContext &context)> text)
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 12);
    row->setSpacing(0);
    const MsgBoxIconKind icon = msgboxIcon(type);
    if (icon != MsgBoxIconKind::none) {
        row->addWidget(new MsgBoxIcon(icon, msgboxColor(type)), 0, Qt::AlignTop);
        // The same 16 pixels that preferOneLine subtracts; change both together.
        row->addSpacing(16);
    }
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QLabel *heading = wrappedLabel(QString());
    heading->setObjectName(QStringLiteral("msgBoxTitle"));
    heading->setFont(pixelFont(heading->font(), 21));
    makeSelectable(context, heading);
    const QPointer<WindowContext> window(&context);
    // The width is worked out again with the text, since the translated title can be longer or
    // shorter in the new language.
    followLanguage(heading, [window, heading, title] {
        if (!window)
            return;
        heading->setText(translate(*window, title));
        preferOneLine(heading, heading->text());
    });
    column->addWidget(heading);
    column->addSpacing(10);
    // Filled directly here, so the callback below only has to deal with later switches. It reuses
    // the label and calls text again for the new wording.
    QLabel *body = createDialogContent(context, text(context));
    body->setObjectName(QStringLiteral("msgBoxText"));
    onLanguageChange(body, [window, body, text] {
        if (window)
            setDialogContentText(body, text(*window));
    });
    column->addWidget(body);
    // Keeps title and text at the top when the icon is taller than both together.
    column->addStretch(1);
    row->addLayout(column, 1);
    return box;
}

void msgBox(const QUuid &sessionId, const QString &type, const QString &title, const QString &text,
            const QString &link, OverlayDialogManager &dialogManager, MsgBoxOptions options)
{
    // Has to come before show(), or it would remove the new box as well.
    dialogManager.dismissAll();
    WindowContext &context = dialogManager.context();
    const QList<MsgBoxButton> kinds = msgBoxButtons(type, title, link, options);
    const bool portForward = context.currentDesktopType == DesktopType::portForward ||
                             context.currentWindowType == WindowType::PortForward;
    const QPointer<OverlayDialogManager> manager(&dialogManager);
    // Copied now, so that submit can still name the tab to close without asking the manager.
    const QString peerId = sessionPeerOf(dialogManager);

    // What OK does: clear all dialogs, then close the session's tab. An "error" box therefore ends
    // the session view, while a type containing "custom", or a port-forward window, only loses its
    // dialogs.
    const std::function<void()> submit = [manager, &context, type, portForward, peerId] {
        if (manager)
            manager->dismissAll();
        if (!type.contains(QLatin1String("custom")) && !portForward)
            closeSessionTab(context, peerId);
    };
    const std::function<void()> cancel = [manager] {
        if (manager)
            manager->dismissAll();
    };

    // Everything the dialog needs is captured, so the builder can run again after msgBox has
    // returned. It ignores the close function it is given, as OK, Close and Cancel dismiss through
    // the manager.
    const DialogBuilder<bool> builder =
        [&context, manager, sessionId, type, title, text, link, kinds, options, submit,
         cancel](const DialogSetState &, const DialogClose<bool> &, QWidget *) -> QWidget * {
        QList<QWidget *> buttons;
        for (MsgBoxButton kind : kinds) {
            switch (kind) {
            case MsgBoxButton::jumpLink:
                // Leaves the box open: following the link dismisses nothing.
                buttons << dialogButton(context, QStringLiteral("JumpLink"), [link] {
                    // Anything but a web address is refused by the launcher.
                    if (link.startsWith(QLatin1String("http")))
                        platform::UrlLauncher::launch(link);
                });
                break;
            case MsgBoxButton::reconnect: {
                const ReconnectCallback reconnect = options.reconnect;
                // The timeout is certain to be set here, because msgBoxButtons lists this kind
                // only when it is.
                auto *button = new CountDownButton(QString(), *options.reconnectTimeout);
                const QPointer<WindowContext> window(&context);
                followLanguage(button, [window, button] {
                    if (window)
                        button->setLabel(translate(*window, QStringLiteral("Reconnect")));
                });
                QObject::connect(button, &QPushButton::clicked, button,
                                 [button, reconnect, manager, sessionId] {
                                     // Disabled before the callback runs, so a second click cannot
                                     // ask for another reconnection.
                                     button->setEnabled(false);
                                     if (manager)
                                         reconnect(*manager, sessionId, false);
                                 });
                buttons << button;
                break;
            }
            case MsgBoxButton::close:
                buttons << dialogButton(context, QStringLiteral("Close"), cancel);
                break;
            case MsgBoxButton::cancel:
                buttons << dialogButton(context, QStringLiteral("Cancel"), cancel,
                                        {.isOutline = true});
                break;
            case MsgBoxButton::ok:
                buttons << dialogButton(context, QStringLiteral("OK"), submit);
                break;
            }
        }
        // The submit and cancel actions stay empty unless the matching button is shown. A
        // "nocancel" box with a Close button thus has no onCancel, though Close itself works.
        return new CustomAlertDialog({
            .content = msgboxContent(context, type, title, text),
            .actions = buttons,
            .onSubmit = kinds.contains(MsgBoxButton::ok) ? submit : std::function<void()>(),
            .onCancel = kinds.contains(MsgBoxButton::cancel) ? cancel : std::function<void()>(),
        });
    };
    const auto shown =
        dialogManager.show<bool>(builder, {.tag = msgBoxTag(sessionId, type, title, text, link)});
    // Failure is only logged; the caller is not told, and the earlier dialogs have already been
    // dismissed.
    if (shown.hasError())
        qCWarning(lcDialogs) << "[msgBox] No overlay to show the message box on";
}

// Takes over content and buttons whatever the outcome, so the caller must not delete them
// afterwards. Unlike msgBox it leaves other dialogs open.
void msgBoxCommon(OverlayDialogManager &dialogManager, const QString &title, QWidget *content,
                  const QList<QWidget *> &buttons)
{
    WindowContext &context = dialogManager.context();
    // The caller's widgets are used once; a rebuild keeps the same ones.
    const QPointer<QWidget> body(content);
    // Guarded pointers, because the widgets may have been deleted by the time the builder runs
    // again; buttons that are gone are then left out.
    QList<QPointer<QWidget>> actions;
    for (QWidget *button : buttons)
        actions << button;
    const DialogBuilder<bool> builder =
        [&context, title, body, actions](const DialogSetState &, const DialogClose<bool> &close,
                                         QWidget *) -> QWidget * {
        QLabel *heading = setTranslatedText(wrappedLabel(QString()), context, title);
        heading->setFont(pixelFont(heading->font(), 21));
        QList<QWidget *> list;
        for (const QPointer<QWidget> &button : actions) {
            if (button)
                list << button;
        }
        // No onSubmit is given, so the box does nothing on confirmation beyond what the caller's
        // buttons do themselves.
        return new CustomAlertDialog(
            {.title = heading, .content = body, .actions = list, .onCancel = [close] {
                 close();
             }});
    };
    const auto shown = dialogManager.show<bool>(builder);
    if (shown.hasError()) {
        qCWarning(lcDialogs) << "[msgBoxCommon] No overlay to show the box on";
        // Nothing took the caller's widgets.
        delete content;
        for (QWidget *button : buttons)
            delete button;
    }
}

} // namespace lv
