/*
 * Shows the dialog for an incoming print job and passes the chosen printer to the core.
 * handlePrinterRequest opens it with a builder that loads the stored options into a PrintJobState,
 * and buildPrintJobDialog connects the radio buttons, the list and the check boxes to that state.
 * OK spawns answerJob, which answers the core first and stores the choices afterwards. The state
 * is shared by pointer, so the coroutine can still read it once the dialog has closed.
 */
#include "ui/dialogs/print_job_dialog.h"

#include "context/json_fields.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/common/option_helpers.h"
#include "models/session/printer_options.h"
#include "reactive/tasks.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/dialog_button.h"
#include "ui/dialogs/msg_box.h"
#include "ui/dialogs/session_dialog_parts.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/widgets/language_follower.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QVBoxLayout>

#include <memory>

namespace lv {

namespace {

const QString kSaveOption = QStringLiteral("allow-printer-dialog-save");
const QString kAutoPrintOption = QStringLiteral("allow-printer-auto-print");
const QString kActionOption = QStringLiteral("printer-incomming-job-action");
const QString kNameOption = QStringLiteral("printer-selected-name");
const QString kSelected = QStringLiteral("selected");
constexpr int kRowHeight = 30;
constexpr int kWidth = 500;
const QColor kAccent = QColor::fromRgba(0xFFB8892A);

// Shared by the dialog's handlers and answerJob. An empty mode means the default printer and
// kSelected means the row named in chosen. The list is a QPointer because the state can outlive
// the dialog's widgets.
struct PrintJobState
{
    bool save = false;
    bool dontShow = false;
    QString chosen;
    QString mode;
    QStringList printers;
    QPointer<QListWidget> list;
};

// Draws the choice by hand, since the list's own selection is switched off. The chosen row gets
// the full accent in selected mode and the accent at half opacity in default mode, so the user
// still sees which printer would be used after switching back. Other rows get the card colour,
// which also wipes an earlier highlight. Rows are matched by their text.
void paintRows(const PrintJobState &state, const QColor &card)
{
    if (!state.list)
        return;
    for (int i = 0; i < state.list->count(); ++i) {
        QListWidgetItem *item = state.list->item(i);
        QColor colour = card;
        if (item->text() == state.chosen) {
            colour = kAccent;
            if (state.mode != kSelected)
                colour.setAlphaF(0.5);
        }
        item->setBackground(colour);
    }
}

// Hands the call to detachCoreCall instead of awaiting it, so plain handlers such as Cancel can
// use it as well as coroutines.
void setLocal(WindowContext &context, const QString &key, const QString &value)
{
    detachCoreCall(context.platformFFI().ffiBind().mainSetLocalOption(key, value),
                   "store printer option");
}

// Checks the job, answers the core, then stores the choices. The window and the manager can both
// go during the waits, so they are guarded and tested again before use, while the shared pointer
// keeps the state alive.
QCoro::Task<void> answerJob(QPointer<WindowContext> context, QPointer<OverlayDialogManager> manager,
                            QUuid sessionId, QJsonValue id, QJsonValue path,
                            std::shared_ptr<PrintJobState> state)
{
    if (!context)
        co_return;
    // The job's id and path come from the peer: a wrong type is refused, nothing is answered.
    const std::optional<qint32> jobId = exactInteger<qint32>(id);
    // Returning here also skips the storing at the end, so a malformed job leaves the stored
    // printer name and action as they were.
    if (!jobId || !path.isString()) {
        qCWarning(lcDialogs) << "[handlePrinterRequest] The print job's id or path is malformed";
        co_return;
    }
    // The default printer is sent as an empty name. With "Office" chosen, an empty mode sends an
    // empty string and selected mode sends "Office".
    const QString printer = state->mode.isEmpty() ? QString() : state->chosen;
    auto &bridge = context->platformFFI().ffiBind();
    try {
        co_await bridge.sessionPrinterResponse(sessionId, *jobId, path.toString(), printer);
    } catch (const std::exception &e) {
        // The job is not printed: the user is told in an error box, the core's words are logged.
        qCWarning(lcDialogs).noquote()
            << "[handlePrinterRequest] Answering the print job failed:" << e.what();
        if (manager)
            msgBox(sessionId, QStringLiteral("custom-nook-nocancel-hasclose-error"),
                   QStringLiteral("Incoming Print Job"), QStringLiteral("Failed to print the job"),
                   QString(), *manager);
    }
    // The choices the user asked to keep are kept all the same.
    if (!context)
        co_return;
    // Either check box is enough to store the name and the action. With only "don't show again"
    // ticked, both are stored and automatic printing is switched on below; with neither ticked,
    // these options stay untouched.
    if (state->save || state->dontShow) {
        // This stores the name that was sent, not state->chosen, so choosing the default printer
        // clears the remembered name.
        setLocal(*context, kNameOption, printer);
        setLocal(*context, kActionOption, state->mode);
    }
    if (state->dontShow)
        co_await mainSetLocalBoolOption(*context, kAutoPrintOption, true);
}

// Builds the content and wires it to the state. The handlers write the user's choices into the
// state and submit hands that state on, so answerJob never has to read a widget.
QWidget *buildPrintJobDialog(WindowContext &context, QPointer<OverlayDialogManager> manager,
                             QUuid sessionId, const QJsonObject &event,
                             const std::shared_ptr<PrintJobState> &state,
                             const DialogClose<bool> &close)
{
    const QPointer<WindowContext> window(&context);
    auto *content = new QWidget;
    content->setMaximumWidth(kWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto *tip =
        setTranslatedText(new QLabel, context, QStringLiteral("print-incoming-job-confirm-tip"));
    tip->setWordWrap(true);
    column->addWidget(tip);

    auto *useDefault =
        setTranslatedText(new QRadioButton, context, QStringLiteral("use-the-default-printer-tip"));
    useDefault->setObjectName(QStringLiteral("defaultPrinter"));
    auto *useSelected = setTranslatedText(new QRadioButton, context,
                                          QStringLiteral("use-the-selected-printer-tip"));
    useSelected->setObjectName(QStringLiteral("selectedPrinter"));
    (state->mode == kSelected ? useSelected : useDefault)->setChecked(true);
    column->addWidget(useDefault);
    column->addWidget(useSelected);

    auto *list = new QListWidget;
    list->setObjectName(QStringLiteral("printers"));
    list->setFixedSize(kWidth, printerListHeight(int(state->printers.size())));
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The highlight comes from paintRows, so Qt's selection must not draw a second one over it.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setStyleSheet(QStringLiteral("QListWidget::item { border-radius: 5px;"
                                       " padding-left: 10px; }"));
    QFont rowFont = list->font();
    rowFont.setPointSize(14);
    for (const QString &name : state->printers) {
        auto *item = new QListWidgetItem(name, list);
        // Only the height is the row's own: a row as wide as the list would not fit inside its
        // frame and bring a sideways scroll bar for two pixels.
        item->setSizeHint(QSize(0, kRowHeight));
        item->setFont(rowFont);
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    state->list = list;
    // The unpainted base colour is taken once, before any row is coloured, and each handler passes
    // this copy on to restore rows that are not chosen.
    const QColor card = list->palette().color(QPalette::Base);
    paintRows(*state, card);
    // Clicks change nothing in default mode, so the half-opaque row keeps showing the earlier
    // choice until the user switches to the selected printer.
    QObject::connect(list, &QListWidget::itemClicked, list, [state, card](QListWidgetItem *item) {
        if (state->mode != kSelected)
            return;
        state->chosen = item->text();
        paintRows(*state, card);
    });
    column->addWidget(list);
    const auto setMode = [state, card](const QString &mode) {
        state->mode = mode;
        paintRows(*state, card);
    };
    // Connected after the initial setChecked, so opening the dialog does not overwrite the mode
    // that was loaded. A switch toggles both buttons, one off and one on, and the test lets only
    // the one turned on set the mode.
    QObject::connect(useDefault, &QRadioButton::toggled, useDefault, [setMode](bool on) {
        if (on)
            setMode(QString());
    });
    QObject::connect(useSelected, &QRadioButton::toggled, useSelected, [setMode](bool on) {
        if (on)
            setMode(kSelected);
    });

    auto *save = setTranslatedText(new QCheckBox, context, QStringLiteral("save-settings-tip"));
    save->setObjectName(QStringLiteral("saveSettings"));
    save->setChecked(state->save);
    // This option is stored as soon as the box is toggled, so it lasts even if the dialog is then
    // cancelled. "Don't show again" only changes the state and takes effect on OK or Cancel.
    QObject::connect(save, &QCheckBox::toggled, save, [state, window](bool on) {
        state->save = on;
        if (window)
            reactive::spawn(mainSetLocalBoolOption(*window, kSaveOption, on),
                            "store printer dialog save");
    });
    column->addWidget(save);
    auto *dontShow =
        setTranslatedText(new QCheckBox, context, QStringLiteral("dont-show-again-tip"));
    dontShow->setObjectName(QStringLiteral("dontShowAgain"));
    QObject::connect(dontShow, &QCheckBox::toggled, dontShow,
                     [state](bool on) { state->dontShow = on; });
    column->addWidget(dontShow);

    // Taken out as raw JSON values; answerJob checks their types before it uses them.
    const QJsonValue id = event.value(QLatin1String("id"));
    const QJsonValue path = event.value(QLatin1String("path"));
    // Serves both the OK button and the dialog's onSubmit. The coroutine gets its own copies of
    // everything it needs, so closing the dialog right after the spawn takes nothing away from it.
    const auto submit = [window, manager, sessionId, id, path, state, close] {
        reactive::spawn(answerJob(window, manager, sessionId, id, path, state), "answer print job");
        close(true);
    };
    // Cancelling with "don't show again" ticked stores "dismiss" as the action for incoming jobs.
    // Without the tick, Cancel stores nothing.
    const auto cancel = [window, state, close] {
        if (state->dontShow && window)
            setLocal(*window, kActionOption, QStringLiteral("dismiss"));
        close(false);
    };
    return new CustomAlertDialog({
        .title = setTranslatedText(new QLabel, context, QStringLiteral("Incoming Print Job")),
        .content = content,
        .actions = {dialogButton(context, QStringLiteral("OK"), submit),
                    dialogButton(context, QStringLiteral("Cancel"), cancel, {.isOutline = true})},
        .contentConstraints = BoxConstraints::maxWidthOf(kWidth),
        .onSubmit = submit,
        .onCancel = cancel,
    });
}

} // namespace

int printerListHeight(int printers)
{
    // No printers still give 3 rows, a height of 90; 5 printers give 150; 12 are held at 8 rows,
    // 240, and the rest are reached by scrolling.
    return kRowHeight * qBound(3, printers, 8);
}

void handlePrinterRequest(const QJsonObject &event, QUuid sessionId,
                          OverlayDialogManager &dialogManager)
{
    WindowContext &context = dialogManager.context();
    // The builder captures this copy, so it does not depend on the caller's event staying alive.
    const QJsonObject evt = event;
    const QPointer<OverlayDialogManager> manager(&dialogManager);
    const DialogBuilder<bool> builder =
        [&context, manager, sessionId, evt](const DialogSetState &, const DialogClose<bool> &close,
                                            QWidget *) -> QWidget * {
        // The state is made when the dialog opens, from the stored choice.
        auto state = std::make_shared<PrintJobState>();
        const PrinterOptions options = PrinterOptions::load(context);
        state->save = mainGetLocalBoolOptionSync(context, kSaveOption);
        state->chosen = options.printerName;
        // "dismiss" matches neither radio button, so a dialog opened with it stored starts on the
        // default printer.
        state->mode = options.action == QLatin1String("dismiss") ? QString() : options.action;
        state->printers = options.printerNames;
        return buildPrintJobDialog(context, manager, sessionId, evt, state, close);
    };
    // The result is only tested for an error and not awaited, because submit and cancel already do
    // the work that depends on the answer.
    const auto shown = dialogManager.show<bool>(builder);
    if (shown.hasError())
        qCWarning(lcDialogs) << "[handlePrinterRequest] No overlay to show the dialog on";
}

} // namespace lv
