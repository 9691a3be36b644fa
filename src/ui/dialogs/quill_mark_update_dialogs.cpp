/*
 * Shows the update dialogs and runs the two checks that lead to them. Both checks read the local
 * version, fetch the release information and wait on qmShowUpdateDialog when there is something to
 * offer. Otherwise the startup check ends without a dialog, while the manual one, which shows
 * progress as it works, ends in qmUpdateReport. The dialog's download button passes control to
 * downloadFromDialog. Window and page are held in QPointers, because either can go while a
 * coroutine is suspended.
 */
#include "ui/dialogs/quill_mark_update_dialogs.h"

#include "context/window_context.h"
#include "models/brand/quill_mark_update.h"
#include "models/session/ffi.h"
#include "reactive/tasks.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/dialog_icons.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace lv {

namespace {

constexpr QRgb kUpdateAccent = 0xFFB8892A;
constexpr QRgb kUpdateMandatoryColor = 0xFFD9822B;
constexpr int kUpdateContentWidth = 420;

// The name becomes the object name, which the style sheet for the release notes uses as its
// selector. The label has no parent yet; the caller gives it one by placing it in a layout or a
// dialog.
QLabel *updateLabel(const QString &text, int pixelSize, const char *name)
{
    auto *label = new QLabel(text);
    label->setObjectName(QLatin1String(name));
    // Markup in the release notes or in a message then appears as typed instead of being rendered.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}

// The brand's texts are shown as written, never through the translation.
QPushButton *updateButton(const QString &text, bool outlined, const char *name)
{
    auto *button = new QPushButton(text);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(true);
    if (outlined)
        MyTheme::markOutlinedButton(button);
    return button;
}

QWidget *updateTitleRow(const QString &text, const QColor &iconColor)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("titleIcon"));
    icon->setPixmap(dialogIcon(DialogIconKind::systemUpdate, iconColor, 24).pixmap(24, 24));
    layout->addWidget(icon);
    auto *label = updateLabel(text, 21, "titleText");
    label->setWordWrap(false);
    // The stretch of 1 gives the text all the width the icon leaves, which matters because this
    // label does not wrap.
    layout->addWidget(label, 1);
    return row;
}

// Works from the tag alone, so callers need not keep a handle to the progress dialog, and does
// nothing once the window has gone.
void closeUpdateProgress(const QPointer<WindowContext> &window)
{
    if (window)
        qmUpdateDialogManager(*window).dismissByTag(QLatin1String(kQmUpdateProgressTag));
}

// What the download button runs: the download and start, with the progress while the installer
// starts; then the dialog closes unless the update may not be put off.
QCoro::Task<void> downloadFromDialog(QPointer<WindowContext> window, QPointer<QWidget> context,
                                     QString url, bool mandatory, QPointer<QPushButton> button,
                                     DialogClose<bool> close)
{
    if (!window)
        co_return;
    // The disabled button also marks a running download: the start handler in qmShowUpdateDialog
    // returns early while it is disabled.
    if (button)
        button->setEnabled(false);
    // Showing needs the page as well as the window, while hiding needs only the window. Progress
    // that was opened before the page went can therefore still be closed.
    const auto showProgress = [window, context] {
        if (window && context)
            qmUpdateDialogManager(*window).showProgress(QStringLiteral("Запуск установки..."),
                                                        QLatin1String(kQmUpdateProgressTag));
    };
    const auto hideProgress = [window] {
        closeUpdateProgress(window);
    };
    co_await qmDownloadAndExecute(*window, url, showProgress, hideProgress);
    // A mandatory update's dialog stays open after this, so the button must work again for another
    // attempt.
    if (button)
        button->setEnabled(true);
    if (context && !mandatory)
        close(true);
}

} // namespace

OverlayDialogManager &qmUpdateDialogManager(WindowContext &window)
{
    return sessionDialogManager(window.globalFFI());
}

// The release information and the version are taken by value, since the coroutine and the builder
// need them after the caller's own copies may have gone. The builder creates the content and
// buttons, and the coroutine then waits for the dialog to close.
QCoro::Task<void> qmShowUpdateDialog(WindowContext &window, QWidget *context,
                                     QuillMarkUpdateInfo info, QString localVersion)
{
    const QPointer<WindowContext> guard(&window);
    const QPointer<QWidget> page(context);
    OverlayDialogManager &manager = qmUpdateDialogManager(window);
    const DialogBuilder<bool> builder =
        [guard, page, info, localVersion](const DialogSetState &, const DialogClose<bool> &close,
                                          QWidget *) -> QWidget * {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("updateContent"));
        // Wide enough for the version line on one line; the notes wrap within the limit.
        content->setMinimumWidth(360);
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        // With 1.2.0 installed and 1.3.0 on offer, the line reads "Установлено: 1.2.0 → доступно:
        // 1.3.0".
        column->addWidget(updateLabel(QStringLiteral("Установлено: ") + localVersion +
                                          QStringLiteral(" → доступно: ") + info.version,
                                      15, "versions"));
        if (!info.releaseNotes.isEmpty()) {
            auto *notes = updateLabel(info.releaseNotes, 14, "releaseNotes");
            notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
            notes->setFrameShape(QFrame::StyledPanel);
            notes->setMargin(10);
            // Selecting by object name keeps the border to this one label.
            notes->setStyleSheet(
                QStringLiteral("QLabel#releaseNotes { border: 1px solid rgba(128, 128, 128, 90); "
                               "border-radius: 8px; }"));
            column->addWidget(notes);
        }
        if (info.mandatory) {
            auto *warning =
                updateLabel(QStringLiteral("Это обязательное обновление."), 14, "mandatoryNote");
            QPalette palette = warning->palette();
            palette.setColor(QPalette::WindowText, QColor::fromRgba(kUpdateMandatoryColor));
            warning->setPalette(palette);
            column->addWidget(warning);
        }

        QList<QWidget *> actions;
        // Stays empty for a mandatory update. The onCancel entry below tests this and puts in a
        // function that does nothing, since calling an empty std::function throws.
        std::function<void()> cancel;
        // A mandatory update gets no "Позже" button and no cancel action, and clickMaskDismiss is
        // off for it in the show call. These must change together, or one way of putting the
        // update off would stay open.
        if (!info.mandatory) {
            cancel = [close] {
                close(false);
            };
            auto *later = updateButton(QStringLiteral("Позже"), true, "laterButton");
            QObject::connect(later, &QPushButton::clicked, later, cancel);
            actions << later;
        }
        auto *download =
            updateButton(QStringLiteral("Скачать / Установить"), false, "downloadButton");
        // The start handler and the coroutine it spawns may both hold on to the button after the
        // dialog has been destroyed, so they get a guarded pointer.
        const QPointer<QPushButton> downloadGuard(download);
        const auto start = [guard, page, url = info.downloadUrl, mandatory = info.mandatory,
                            downloadGuard, close] {
            // onSubmit calls this without going through the button, so the button's disabled state
            // does not block it by itself. The test keeps a second submit from starting another
            // download while one is running.
            if (downloadGuard && !downloadGuard->isEnabled())
                return;
            reactive::spawn(downloadFromDialog(guard, page, url, mandatory, downloadGuard, close),
                            "update download");
        };
        QObject::connect(download, &QPushButton::clicked, download, start);
        actions << download;
        return new CustomAlertDialog({
            .title = updateTitleRow(QStringLiteral("Доступно обновление"),
                                    QColor::fromRgba(kUpdateAccent)),
            .content = content,
            .actions = actions,
            .contentConstraints = BoxConstraints::maxWidthOf(kUpdateContentWidth),
            .onSubmit = start,
            // Esc counts as "Позже"; a mandatory update's dialog stays.
            .onCancel = cancel ? cancel : std::function<void()>([] {}),
        });
    };
    // A click outside the dialog dismisses it only when the update is optional.
    const auto shown = manager.show<bool>(
        builder, {.clickMaskDismiss = !info.mandatory, .tag = QLatin1String(kQmUpdateDialogTag)});
    if (shown.hasError()) {
        qCWarning(lcUpdate) << "No overlay to show the update dialog on";
        co_return;
    }
    co_await shown;
}

// The button, submit and cancel all run the same handler, so each way of closing the report counts
// as an acknowledgement.
QCoro::Task<void> qmUpdateReport(WindowContext &window, QString message)
{
    OverlayDialogManager &manager = qmUpdateDialogManager(window);
    const DialogBuilder<bool> builder =
        [message](const DialogSetState &, const DialogClose<bool> &close, QWidget *) -> QWidget * {
        const auto ok = [close] {
            close(true);
        };
        auto *button = updateButton(QStringLiteral("OK"), false, "okButton");
        QObject::connect(button, &QPushButton::clicked, button, ok);
        auto *title = updateLabel(QStringLiteral("Обновление"), 21, "titleText");
        title->setWordWrap(false);
        return new CustomAlertDialog({
            .title = title,
            .content = updateLabel(message, 15, "reportText"),
            .actions = {button},
            .contentConstraints = BoxConstraints::maxWidthOf(kUpdateContentWidth),
            .onSubmit = ok,
            .onCancel = ok,
        });
    };
    const auto shown = manager.show<bool>(builder, {.tag = QLatin1String(kQmUpdateReportTag)});
    if (shown.hasError()) {
        qCWarning(lcUpdate) << "No overlay to show the update report on";
        co_return;
    }
    co_await shown;
}

// Missing information, no offer, or a page that has gone all end the check without a dialog, and
// exceptions go to the debug log, so a failed check does not disturb the start of the program.
QCoro::Task<void> qmCheckUpdateOnStartup(WindowContext &window, QWidget *context)
{
    const QPointer<WindowContext> guard(&window);
    const QPointer<QWidget> page(context);
    try {
        // The window reference is used only up to this first wait; after it the code goes through
        // the guard.
        const QString local = co_await qmLocalAppVersion(window);
        if (!guard)
            co_return;
        const std::optional<QuillMarkUpdateInfo> info = co_await qmFetchUpdateInfo(*guard);
        // qmOffersUpdate decides on the fetched information and the local version together, and
        // info is dereferenced below only after it has agreed.
        if (!guard || !page || !qmOffersUpdate(info, local))
            co_return;
        co_await qmShowUpdateDialog(*guard, page, *info, local);
    } catch (const std::exception &e) {
        qCDebug(lcUpdate).noquote()
            << QStringLiteral("QuillMark update check: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<void> qmCheckUpdateManual(WindowContext &window, QWidget *context)
{
    const QPointer<WindowContext> guard(&window);
    const QPointer<QWidget> page(context);
    // Shown before the first wait so the user sees a reaction at once. Both the normal path and
    // the exception path close it again by its tag.
    qmUpdateDialogManager(window).showProgress(QStringLiteral("Проверка обновлений…"),
                                               QLatin1String(kQmUpdateProgressTag));
    // Carries the error text out of the catch block, because C++ does not allow co_await inside a
    // handler and the report has to be awaited.
    QString failure;
    try {
        const QString local = co_await qmLocalAppVersion(window);
        if (!guard)
            co_return;
        const std::optional<QuillMarkUpdateInfo> info = co_await qmFetchUpdateInfo(*guard);
        // The spinner covers the window; it goes also when the page has gone meanwhile.
        closeUpdateProgress(guard);
        if (!guard || !page)
            co_return;
        // Three outcomes: a newer release opens the update dialog, a release that is not newer
        // reports that the version is current, and missing information or a missing download
        // reports that the check did not work.
        if (info && info->hasDownload()) {
            if (qmIsNewerVersion(info->version, local))
                co_await qmShowUpdateDialog(*guard, page, *info, local);
            else
                co_await qmUpdateReport(*guard,
                                        QStringLiteral("У вас актуальная версия QuillMark (") +
                                            local + QStringLiteral(")."));
        } else {
            co_await qmUpdateReport(
                *guard, QStringLiteral("Не удалось проверить обновления. Попробуйте позже."));
        }
        // The normal path ends here, so the lines after the try block run only when an exception
        // was caught.
        co_return;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    qCDebug(lcUpdate).noquote() << QStringLiteral("QuillMark manual update: ") + failure;
    // The exception may have come before the close inside the try block, so the progress is closed
    // here as well.
    closeUpdateProgress(guard);
    if (guard && page)
        co_await qmUpdateReport(*guard, QStringLiteral("Ошибка проверки обновлений."));
}

} // namespace lv
