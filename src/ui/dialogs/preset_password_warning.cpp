/*
 * Asks the core whether the password is preset and replaces a busy indicator with the outcome: a
 * warning box, a line saying the check failed, or nothing at zero size. The constructor lays out
 * the indicator and spawns askPreset, which reports back through two callbacks to showAnswer or
 * showError. Both of these empty the layout first and then record the outcome in m_shown, which
 * shown() exposes.
 */
#include "ui/dialogs/preset_password_warning.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "reactive/tasks.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/widgets/language_follower.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace lv {

namespace {

// The pointers come by value as QPointers because the coroutine can outlive both the widget and
// the window. If the context is already gone, neither callback runs and the widget keeps its
// waiting state.
QCoro::Task<void> askPreset(QPointer<PresetPasswordWarning> widget, QPointer<WindowContext> context,
                            std::function<void(bool)> answer, std::function<void()> error)
{
    if (!context)
        co_return;
    try {
        const bool preset = co_await context->platformFFI().ffiBind().isPresetPassword();
        // The widget can be destroyed during the wait, so it is tested only now. The call sits
        // inside the try, so a std::exception thrown while showing the answer also ends in the log
        // and in error().
        if (widget)
            answer(preset);
    } catch (const std::exception &e) {
        // The core's words are for the log; the page says it in its own.
        qCWarning(lcDialogs).noquote() << "The preset-password check failed:" << e.what();
        if (widget)
            error();
    }
}

QLabel *redText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette pal = label->palette();
    // WindowText is the role a QLabel draws its text with.
    pal.setColor(QPalette::WindowText, QColor::fromRgba(PresetPasswordWarning::kTextColour));
    label->setPalette(pal);
    return label;
}

} // namespace

PresetPasswordWarning::PresetPasswordWarning(WindowContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(&context)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *progress = new QProgressBar(this);
    progress->setRange(0, 0); // a busy indicator
    progress->setTextVisible(false);
    progress->setMaximumWidth(40);
    layout->addWidget(progress, 0, Qt::AlignCenter);
    // The coroutine holds the callbacks for as long as the check takes, so they capture a guarded
    // pointer instead of this.
    QPointer<PresetPasswordWarning> self(this);
    reactive::spawn(askPreset(
                        self, m_context,
                        [self](bool preset) {
                            if (self)
                                self->showAnswer(preset);
                        },
                        [self] {
                            if (self)
                                self->showError();
                        }),
                    "preset password warning");
}

void PresetPasswordWarning::clear()
{
    // takeAt(0) hands over the item and moves the rest down, so index 0 is the next one until null
    // ends the loop. The layout item is deleted here by hand, while its widget goes through
    // deleteLater.
    while (QLayoutItem *item = layout()->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
}

void PresetPasswordWarning::showError()
{
    clear();
    m_shown = Shown::error;
    auto *label = new QLabel(this);
    label->setObjectName(QStringLiteral("presetPasswordCheckFailed"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (m_context)
        setTranslatedText(label, *m_context,
                          QStringLiteral("The preset password could not be checked"));
    layout()->addWidget(label);
}

void PresetPasswordWarning::showAnswer(bool preset)
{
    clear();
    QString option;
    // The option is read only for a preset password, and a failed read leaves it empty. With
    // preset true, "N" leads to the warning, while an empty value or "n" leads to nothing, as the
    // comparison is case-sensitive.
    if (preset && m_context) {
        try {
            option = m_context->platformFFI().ffiBind().mainGetBuildinOption(
                QStringLiteral("remove-preset-password-warning"));
        } catch (const std::exception &) {
            option.clear();
        }
    }
    if (!preset || option != QLatin1String("N") || !m_context) {
        m_shown = Shown::nothing;
        // Pins both the minimum and the maximum size to zero, so the emptied widget takes up no
        // area.
        setFixedSize(0, 0);
        return;
    }
    m_shown = Shown::warning;
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("presetPasswordWarningBox"));
    // A plain child widget does not paint its Window colour unless this is on, so the background
    // set below depends on it.
    box->setAutoFillBackground(true);
    QPalette pal = box->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(kBackground));
    box->setPalette(pal);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);
    auto *heading =
        setTranslatedText(redText(QString(), box), *m_context, QStringLiteral("Security Alert"));
    QFont font = heading->font();
    font.setPixelSize(18);
    font.setWeight(QFont::Bold);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    column->addWidget(setTranslatedText(redText(QString(), box), *m_context,
                                        QStringLiteral("preset_password_warning")));
    layout()->addWidget(box);
}

QWidget *buildPresetPasswordWarning(WindowContext &context, QWidget *parent)
{
    return new PresetPasswordWarning(context, parent);
}

} // namespace lv
