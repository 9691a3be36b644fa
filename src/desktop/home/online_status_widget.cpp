/*
 * Shows whether the local service is stopped, connecting, ready or offline, as a coloured chip
 * with a text and a start button. A one-second timer asks the core for its state and writes it to
 * the window's shared state. The widget subscribes to that state, to the stop flag and to theme
 * changes, and each of them leads to rebuild(), which redraws the line from the current values.
 * The poll therefore never touches the labels directly.
 */
#include "desktop/home/online_status_widget.h"

#include "context/json_fields.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/common/option_helpers.h"
#include "models/session/state_model.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <chrono>

namespace lv {

namespace {

// The texts are UTF-8 and the colours are 0xAARRGGBB; rebuild() relies on both when it converts
// them.
struct StatusLook
{
    const char *chip;
    QRgb chipText;
    QRgb chipBackground;
    const char *text;
};

constexpr StatusLook kStopped{"Офлайн", 0xFF8A5A3A, 0xFFE8E2D4, "Служба QuillMark остановлена"};
constexpr StatusLook kConnecting{"Подключение…", 0xFFB8892A, 0xFFF5E6C8, "Соединение с сервером…"};
constexpr StatusLook kReady{"Онлайн", 0xFF3D6B3A, 0xFFE8F0E4, "Сервер доступен"};
constexpr StatusLook kOffline{"Офлайн", 0xFF8A5A3A, 0xFFE8E2D4, "Нет связи с сервером"};

// Qt style sheets take the alpha as 0 to 255, so 0xFF3D6B3A becomes "rgba(61, 107, 58, 255)".
QString cssColor(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

} // namespace

OnlineStatusWidget::OnlineStatusWidget(WindowContext &context,
                                       std::function<void()> onSvcStatusChanged, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_onSvcStatusChanged(std::move(onSvcStatusChanged))
    , m_stopService(context.registry().find<reactive::Rx<bool>>(QLatin1String(kStopServiceTag)))
{
    setObjectName(QStringLiteral("OnlineStatusWidget"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_chip = new QLabel(this);
    m_chip->setObjectName(QStringLiteral("statusChip"));
    m_chip->setContentsMargins(8, 2, 8, 2);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("statusText"));
    m_startButton = new QPushButton(QStringLiteral("Включить"), this);
    m_startButton->setObjectName(QStringLiteral("startServiceButton"));
    row->addStretch(1);
    row->addWidget(m_chip);
    row->addWidget(m_text);
    row->addWidget(m_startButton);
    row->addStretch(1);
    QObject::connect(m_startButton, &QPushButton::clicked, this,
                     [this] { reactive::spawn(startServiceAgain(), "start service"); });

    m_stopService->subscribe(this, [this] { rebuild(); });
    QObject::connect(&ThemeController::of(m_context), &ThemeController::changed, this,
                     [this] { rebuild(); });
    m_context.stateGlobal().svcStatus.subscribe(this, [this] { rebuild(); });
    // Fills the labels and sets the button's visibility from the values at hand, before a poll has
    // answered.
    rebuild();

    QPointer<OnlineStatusWidget> self = this;
    m_statusTimer = periodicImmediate(this, std::chrono::seconds(1), [self]() -> QCoro::Task<void> {
        if (self)
            co_await self->updateStatus();
    });
}

OnlineStatusWidget::~OnlineStatusWidget() = default;

// Runs the owner's callback first, before the labels change. The stop flag outranks the polled
// status: with the flag set and the status ready, the line still shows kStopped and the start
// button.
void OnlineStatusWidget::rebuild()
{
    if (m_onSvcStatusChanged)
        m_onSvcStatusChanged();
    const SvcStatus status = m_context.stateGlobal().svcStatus.value();
    const StatusLook &look = m_stopService->value()            ? kStopped
                             : status == SvcStatus::connecting ? kConnecting
                             : status == SvcStatus::ready      ? kReady
                                                               : kOffline;
    m_chip->setText(QString::fromUtf8(look.chip));
    QColor chipText = QColor::fromRgba(look.chipText);
    QColor chipBackground = QColor::fromRgba(look.chipBackground);
    if (ThemeController::of(m_context).isDark()) {
        // The pale chips would glare on the dark page: a tint of the state's colour instead, with
        // the colour lightened to stay readable on it.
        chipBackground = chipText;
        // 0x40 of 255 is about a quarter opaque. The background must take the colour before the
        // next line makes the text 1.7 times as bright, or the tint would be lightened as well.
        chipBackground.setAlpha(0x40);
        chipText = chipText.lighter(170);
    }
    m_chip->setStyleSheet(QStringLiteral("color: %1; background-color: %2; border-radius: 9px;")
                              .arg(cssColor(chipText), cssColor(chipBackground)));
    m_text->setText(QString::fromUtf8(look.text));
    m_startButton->setVisible(m_stopService->value());
}

QCoro::Task<void> OnlineStatusWidget::updateStatus()
{
    QPointer<OnlineStatusWidget> self = this;
    // The widget can be destroyed while the core's answer is awaited, so self is checked before a
    // member is used again.
    const QString text = co_await m_context.platformFFI().ffiBind().mainGetConnectStatus();
    if (!self)
        co_return;
    // An unreadable answer fails this poll only: the state stays, the next poll comes.
    const QJsonObject status = objectFromText(text).value_or(QJsonObject());
    const std::optional<int> number = exactInteger<int>(status.value(QLatin1String("status_num")));
    if (!number)
        co_return;
    StateGlobal &state = m_context.stateGlobal();
    // 0 means connecting and 1 ready; every other number, such as -1, becomes notReady, which
    // rebuild() shows as offline.
    state.svcStatus.set(*number == 0   ? SvcStatus::connecting
                        : *number == 1 ? SvcStatus::ready
                                       : SvcStatus::notReady);
    // The count is optional: without a usable number the previous count stays.
    if (const auto count = exactInteger<int>(status.value(QLatin1String("video_conn_count"))))
        state.videoConnectionCount.set(*count);
}

// Leaves the line as it is; the button disappears only when a rebuild finds the stop flag cleared.
QCoro::Task<void> OnlineStatusWidget::startServiceAgain()
{
    co_await startService(m_context, true);
}

} // namespace lv
