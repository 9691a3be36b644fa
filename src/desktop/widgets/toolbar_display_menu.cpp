/*
 * Builds the display and keyboard menus of a remote session's toolbar, together with the sliders
 * placed in them. Each toolbar button gets an asynchronous getter that runs displayMenuChildren or
 * keyboardMenuChildren; these read the session's options over the bridge and assemble the menu
 * items. Choosing an item spawns a coroutine that writes the option, then refreshes the models,
 * and in some cases has the button rebuild the open menu. Session, window and button can go while
 * a coroutine is suspended, so they are held as QPointers and tested again before use.
 */
#include "desktop/widgets/toolbar_display_menu.h"

#include "common/common.h"
#include "common/theme.h"
#include "common/widgets/app_images.h"
#include "common/widgets/language_follower.h"
#include "common/widgets/session_dialogs.h"
#include "common/widgets/toolbar_entries.h"
#include "common/widgets/trackpad_speed_dialog.h"
#include "common/window_context.h"
#include "desktop/widgets/kb_layout_type_chooser.h"
#include "desktop/widgets/popup_menu_route.h"
#include "desktop/widgets/toolbar_menu_buttons.h"
#include "desktop/widgets/toolbar_monitor_menu.h"
#include "desktop/widgets/toolbar_resolutions_menu.h"
#include "generated_bridge.h"
#include "models/canvas_model.h"
#include "models/custom_scale.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/native_model.h"
#include "models/state_model.h"
#include "plugin/widgets/plugin_item.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace lv {

Q_LOGGING_CATEGORY(lcDisplayMenu, "lumivane.remote.toolbar.menus")

namespace {

constexpr int kSliderTrackHeight = 4;
constexpr int kCustomScaleDivisions = 995;
constexpr int kFadeMs = 220;
constexpr int kNudgeButtonSize = 28;
constexpr int kIndent = 26;

// A widget item of a menu that is not pressable itself (its controls take their own presses).
PopupMenuItem widgetItem(std::function<QWidget *(QWidget *parent)> build, int height = 0)
{
    PopupMenuItem item;
    // The widgets built here bring their own 12 px side margins, so the item adds no padding of
    // its own.
    item.padding = QMargins();
    item.height = height;
    item.child = [build](PopupMenuScope &, QWidget *parent) {
        return build(parent);
    };
    return item;
}

// The radio entries of records; closeOnActivate for each.
QList<PopupMenuItem> radioItems(WindowContext &context, FFI *ffi,
                                const QList<TRadioMenu<QString>> &records)
{
    QList<PopupMenuItem> items;
    for (const auto &record : records)
        items << toolbarMenuItem(context, ffi, record, true);
    return items;
}

// Unlike radioItems, this leaves the closing behaviour at toolbarMenuItem's default.
QList<PopupMenuItem> toggleItems(WindowContext &context, FFI *ffi,
                                 const QList<TToggleMenu> &records)
{
    QList<PopupMenuItem> items;
    for (const auto &record : records)
        items << toolbarMenuItem(context, ffi, record);
    return items;
}

// The arguments are taken by value because the coroutine goes on after the menu callback that
// spawned it has returned; references could dangle. The style is stored before the rebuild, since
// displayMenuChildren reads it back to decide whether the scale controls appear.
QCoro::Task<void> chooseCustomStyle(QPointer<FFI> ffi, QPointer<IconSubmenuButton> button)
{
    co_await setSessionViewStyle(ffi, QStringLiteral("custom"));
    if (button)
        button->rebuild();
}

// The order matters: the core takes the new style first, then the canvas updates to it, and last
// the menu is rebuilt, which adds or removes the edge thickness slider. The session is tested
// after the write because it may have closed in the meantime.
QCoro::Task<void> changeScrollStyle(QPointer<FFI> ffi, QString value,
                                    QPointer<IconSubmenuButton> button)
{
    if (!ffi)
        co_return;
    co_await ffi->context().platformFFI().ffiBind().sessionSetScrollStyle(ffi->sessionId, value);
    if (!ffi)
        co_return;
    co_await ffi->canvasModel->updateScrollStyle();
    if (button)
        button->rebuild();
}

// The slider already shows the value: the menu is not built again, which would end a drag.
QCoro::Task<void> changeEdgeThickness(QPointer<FFI> ffi, int value)
{
    if (!ffi)
        co_return;
    co_await ffi->context().platformFFI().ffiBind().sessionSetEdgeScrollEdgeThickness(
        ffi->sessionId, value);
    // The canvas follows once the core has taken the value; a session that closed during the write
    // has no canvas left to update.
    if (ffi)
        ffi->canvasModel->updateEdgeScrollEdgeThickness(value);
}

// Fades a control in as it appears.
void fadeIn(QWidget *widget)
{
    auto *effect = new QGraphicsOpacityEffect(widget);
    // Set before the animation starts, so that the control is not painted once at full opacity
    // first.
    effect->setOpacity(0);
    widget->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", widget);
    fade->setDuration(kFadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    // Removing the effect deletes it and lets the widget paint directly again instead of through
    // an offscreen pixmap. The animation deletes itself when it stops.
    QObject::connect(fade, &QPropertyAnimation::finished, widget,
                     [widget] { widget->setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

QToolButton *nudgeButton(const QString &text, const QString &tooltip, WindowContext &context,
                         QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setAutoRaise(true);
    // A click on the button leaves the keyboard focus where it was, so a focused slider keeps its
    // arrow keys.
    button->setFocusPolicy(Qt::NoFocus);
    button->setMinimumSize(kNudgeButtonSize, kNudgeButtonSize);
    setTranslatedToolTip(button, context, tooltip);
    return button;
}

// Each item watches the peer's privacy mode and is disabled while it is on.
PopupMenuItem disabledWhilePrivate(PopupMenuItem item,
                                   std::shared_ptr<reactive::Rx<QString>> privacy)
{
    if (!privacy)
        return item;
    // The original builder is copied out first, because item.child is replaced by a wrapper that
    // calls it.
    auto build = item.child;
    item.child = [build, privacy](PopupMenuScope &scope, QWidget *parent) -> QWidget * {
        QWidget *content = build ? build(scope, parent) : nullptr;
        if (!content)
            return content;
        auto apply = [content, privacy] {
            content->setEnabled(privacy->value().isEmpty());
        };
        // Applied once for the present state, then again on changes. An empty privacy value means
        // that privacy mode is off, which enables the content.
        apply();
        privacy->subscribe(content, apply);
        return content;
    };
    // The tap is guarded as well as the widget, with the state read at the moment of the tap. An
    // item without onTap stays without one, so it does not become pressable through the wrapper.
    if (item.onTap)
        item.onTap = [tap = item.onTap, privacy] {
            if (privacy->value().isEmpty())
                tap();
        };
    return item;
}

// In this menu index is 1 to 4 for a numbered display, 0 for the plus and minus of a counted set,
// and -1 with on = false to unplug all. onChanged runs even if the session closed during the call,
// so it has to guard whatever it touches.
QCoro::Task<void> toggleVirtualDisplay(QPointer<FFI> ffi, int index, bool on,
                                       std::function<void()> onChanged)
{
    if (!ffi)
        co_return;
    co_await ffi->context().platformFFI().ffiBind().sessionToggleVirtualDisplay(ffi->sessionId,
                                                                                index, on);
    if (onChanged)
        onChanged();
}

// The mode is written to the core before the input model updates, so the model picks up the new
// mode rather than the old one.
QCoro::Task<void> chooseKeyboardMode(QPointer<FFI> ffi, QString mode)
{
    if (!ffi)
        co_return;
    co_await ffi->context().platformFFI().ffiBind().sessionSetKeyboardMode(ffi->sessionId, mode);
    if (ffi)
        co_await ffi->inputModel->updateKeyboardMode();
}

// The source is set first, then the keyboard mode is checked against it, and the input model is
// refreshed last. The order matters because a source can restrict the modes: keyboardMenuChildren
// offers a single one for "Input source 2" where map or legacy is supported.
QCoro::Task<void> chooseInputSource(QPointer<FFI> ffi, QString source)
{
    if (!ffi)
        co_return;
    co_await ffi->context().stateGlobal().setInputSource(ffi->sessionId, source);
    if (!ffi)
        co_return;
    co_await ffi->ffiModel->checkDesktopKeyboardMode();
    if (ffi)
        co_await ffi->inputModel->updateKeyboardMode();
}

// Flips a session toggle and answers the value the core then reads (fallback when it has none);
// none when the session went meanwhile.
QCoro::Task<std::optional<bool>> flipAndReadToggle(QPointer<FFI> ffi, QString key, bool fallback)
{
    if (!ffi)
        co_return std::nullopt;
    auto &bind = ffi->context().platformFFI().ffiBind();
    // Copied before the first suspension, so both bridge calls concern the same session without
    // going through ffi again.
    const QUuid sessionId = ffi->sessionId;
    co_await bind.sessionToggleOption(sessionId, key);
    if (!ffi)
        co_return std::nullopt;
    const bool value = (co_await bind.sessionGetToggleOption(sessionId, key)).value_or(fallback);
    // A returned value therefore implies that the session still exists, and the callers rely on
    // this: they use ffi right after testing the result, without a test of their own.
    if (!ffi)
        co_return std::nullopt;
    co_return value;
}

QCoro::Task<void> switchViewMode(QPointer<FFI> ffi, QString peerId, bool chosen)
{
    const std::optional<bool> viewOnly =
        co_await flipAndReadToggle(ffi, QStringLiteral("view-only"), chosen);
    if (!viewOnly)
        co_return;
    ffi->ffiModel->setViewOnly(peerId, *viewOnly);
    // Flipping view-only can go along with a change of show-my-cursor, so that toggle is read
    // again and handed to the model instead of being assumed. If the core has no value, the user's
    // choice stands in.
    const bool showMine = (co_await ffi->context().platformFFI().ffiBind().sessionGetToggleOption(
                               ffi->sessionId, QStringLiteral("show-my-cursor")))
                              .value_or(chosen);
    if (ffi)
        ffi->ffiModel->setShowMyCursor(showMine);
}

QCoro::Task<void> switchShowMyCursor(QPointer<FFI> ffi, QString peerId, bool chosen)
{
    const std::optional<bool> shown =
        co_await flipAndReadToggle(ffi, QStringLiteral("show-my-cursor"), chosen);
    if (!shown)
        co_return;
    ffi->ffiModel->setShowMyCursor(*shown);
    // Showing this side's pointer to the peer only makes sense while not controlling it.
    if (*shown && !ffi->ffiModel->viewOnly()) {
        // flipAndReadToggle inverts the stored value, so it may run here just while view-only is
        // off; with view-only already on, it would switch it off. Hiding the pointer leaves
        // view-only as it is.
        const std::optional<bool> viewOnly =
            co_await flipAndReadToggle(ffi, QStringLiteral("view-only"), chosen);
        if (viewOnly)
            ffi->ffiModel->setViewOnly(peerId, *viewOnly);
    }
}

QCoro::Task<QList<PopupMenuItem>> openDisplayMenu(QString peerId, QPointer<FFI> ffi,
                                                  QPointer<IconSubmenuButton> button,
                                                  QPointer<ScreenAdjustor> adjustor)
{
    co_return co_await displayMenuChildren(peerId, ffi, button, adjustor);
}

QCoro::Task<QList<PopupMenuItem>> openKeyboardMenu(QString peerId, QPointer<FFI> ffi)
{
    co_return co_await keyboardMenuChildren(peerId, ffi);
}

} // namespace

// ---- RectValueSlider ----

RectValueSlider::RectValueSlider(int divisions, std::function<QString(double)> label,
                                 QWidget *parent)
    : QWidget(parent)
    , m_divisions(std::max(1, divisions))
    , m_label(std::move(label))
{
    setObjectName(QStringLiteral("RectValueSlider"));
    // Lets the slider take the focus by click or Tab, which the arrow keys in keyPressEvent need.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(kThumbHeight + 8);
}

// Does not emit moved, so an owner can push a value in from its model without the change coming
// back as user input. The value is clamped but not snapped to a division.
void RectValueSlider::setValue(double value)
{
    m_value = std::clamp(value, 0.0, 1.0);
    update();
}

QString RectValueSlider::thumbText() const
{
    return m_label ? m_label(m_value) : QString();
}

QSize RectValueSlider::sizeHint() const
{
    return {200, kThumbHeight + 8};
}

// Maps a widget x to a position from 0 to 1, measured at the thumb's centre: half a thumb width
// from the left edge gives 0, half a thumb width from the right edge gives 1, and anything beyond
// is clamped. The lower bound of 1 on span avoids dividing by zero when the widget is no wider
// than the thumb.
double RectValueSlider::valueAt(double x) const
{
    const double span = std::max(1.0, double(width() - kThumbWidth));
    const double raw = std::clamp((x - kThumbWidth / 2.0) / span, 0.0, 1.0);
    // Snaps to the nearest division. With 4 divisions, raw 0.6 becomes 2.4, rounds to 2 and yields
    // 0.5. The constructor keeps m_divisions at 1 or more, so the division is defined.
    return std::round(raw * m_divisions) / m_divisions;
}

void RectValueSlider::moveTo(double value)
{
    const double v = std::clamp(value, 0.0, 1.0);
    // Snapped positions compare equal exactly, so a drag within one division emits nothing, and
    // neither does an arrow key at either end.
    if (v == m_value)
        return;
    m_value = v;
    update();
    emit moved(v);
}

void RectValueSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        moveTo(valueAt(event->position().x()));
    // Accepted for other buttons too, so that the press does not travel on to the menu widget
    // behind the slider.
    event->accept();
}

void RectValueSlider::mouseMoveEvent(QMouseEvent *event)
{
    // For move events the held buttons are in buttons(); button() reports none.
    if (event->buttons() & Qt::LeftButton)
        moveTo(valueAt(event->position().x()));
    event->accept();
}

void RectValueSlider::keyPressEvent(QKeyEvent *event)
{
    // One key press moves by one division: about 0.001 with the 995 divisions of the custom scale,
    // or one pixel in EdgeThicknessControl. A value set between divisions stays off the grid,
    // since moveTo clamps but does not snap. Other keys go to the base class, which lets them
    // reach the parent.
    const double step = 1.0 / m_divisions;
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Down)
        moveTo(m_value - step);
    else if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Up)
        moveTo(m_value + step);
    else
        QWidget::keyPressEvent(event);
}

void RectValueSlider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme &theme = MyTheme::of(this);
    QColor primary = theme.primary.isValid() ? theme.primary : QColor(Qt::blue);
    if (!isEnabled())
        primary = palette().color(QPalette::Disabled, QPalette::WindowText);
    QColor inactive = primary;
    inactive.setAlphaF(0.1);
    // The same span as in valueAt, so the thumb is drawn where a click would put it. Change the
    // two together.
    const double span = std::max(1.0, double(width() - kThumbWidth));
    const double centreX = kThumbWidth / 2.0 + m_value * span;
    const double centreY = height() / 2.0;
    const QRectF track(kThumbWidth / 2.0, centreY - kSliderTrackHeight / 2.0, span,
                       kSliderTrackHeight);
    p.fillRect(track, inactive);
    // The active part ends at the thumb's centre; the thumb is painted afterwards and covers the
    // seam.
    p.fillRect(QRectF(track.left(), track.top(), centreX - track.left(), track.height()), primary);
    QPainterPath thumb;
    const QRectF box(centreX - kThumbWidth / 2.0, centreY - kThumbHeight / 2.0, kThumbWidth,
                     kThumbHeight);
    thumb.addRoundedRect(box, 4, 4);
    p.fillPath(thumb, primary);
    QFont font = p.font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(box.adjusted(2, 0, -2, 0), Qt::AlignCenter, thumbText());
}

// ---- CustomScaleMenuControls ----

CustomScaleMenuControls::CustomScaleMenuControls(FFI *ffi, QWidget *parent)
    : QWidget(parent)
    , m_controls(new CustomScaleControls(ffi, {}, this))
{
    setObjectName(QStringLiteral("CustomScaleMenuControls"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *row = new QHBoxLayout();
    row->setContentsMargins(12, 0, 12, 0);
    WindowContext &context = ffi->context();
    QToolButton *minus =
        nudgeButton(QStringLiteral("\u2212"), QStringLiteral("Decrease"), context, this);
    minus->setObjectName(QStringLiteral("CustomScaleDecrease"));
    // The slider works in positions from 0 to 1; its label turns a position into a percentage with
    // customScalePosToPercent, while the current position comes from the controls object.
    m_slider = new RectValueSlider(
        kCustomScaleDivisions,
        [](double pos) { return QString::number(customScalePosToPercent(pos)) + QLatin1Char('%'); },
        this);
    m_slider->setAccessibleName(QStringLiteral("Custom scale slider"));
    QToolButton *plus = nudgeButton(QStringLiteral("+"), QStringLiteral("Increase"), context, this);
    plus->setObjectName(QStringLiteral("CustomScaleIncrease"));
    row->addWidget(minus);
    row->addWidget(m_slider, 1);
    row->addWidget(plus);
    column->addLayout(row);
    auto *divider = new QWidget(this);
    divider->setFixedHeight(ToolbarTheme::kDividerSpaceToAction * 2 + 1);
    column->addWidget(divider);
    setMinimumWidth(280);

    CustomScaleControls *controls = m_controls;
    // A drag runs from moved to onSliderChanged, and a changed signal from the controls leads back
    // here. The circle ends at this point because setValue does not emit moved. The minus and plus
    // buttons come back the same way, so slider and description follow one source.
    auto show = [this, controls] {
        m_slider->setValue(controls->sliderPos());
        m_slider->setAccessibleDescription(QString::number(controls->scaleValue()) +
                                           QLatin1Char('%'));
    };
    connect(controls, &CustomScaleControls::changed, this, show);
    connect(m_slider, &RectValueSlider::moved, controls, &CustomScaleControls::onSliderChanged);
    connect(minus, &QToolButton::clicked, controls, [controls] { controls->nudgeScale(-1); });
    connect(plus, &QToolButton::clicked, controls, [controls] { controls->nudgeScale(1); });
    // Shows what the controls hold now, because loadStored is a coroutine and may finish after the
    // widget is on screen.
    show();
    reactive::spawn(controls->loadStored(), "custom scale");
}

// ---- EdgeThicknessControl ----

EdgeThicknessControl::EdgeThicknessControl(double value, std::function<void(double)> onChanged,
                                           QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("EdgeThicknessControl"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    // Being constexpr, span can be read inside the lambdas below without being captured.
    constexpr int span = kMax - kMin;
    // As many divisions as there are pixels between kMin and kMax, so one slider step is one
    // pixel.
    m_slider = new RectValueSlider(
        span,
        [](double pos) {
            return QString::number(int(std::round(kMin + pos * span))) + QStringLiteral("px");
        },
        this);
    // The inverse of the label's formula: kMin lands at 0, kMax at 1 and the midpoint at 0.5. The
    // clamp keeps a stored value outside the range on the track.
    m_slider->setValue((std::clamp(value, double(kMin), double(kMax)) - kMin) / span);
    m_slider->setAccessibleDescription(QString::number(int(value)) + QStringLiteral("px"));
    row->addWidget(m_slider);
    setMinimumWidth(240);
    // onChanged gets the thickness in pixels as a double, not the slider position; rounding is
    // left to the receiver.
    connect(m_slider, &RectValueSlider::moved, this, [onChanged](double pos) {
        if (onChanged)
            onChanged(kMin + pos * span);
    });
}

// ---- Display menu ----

QList<PopupMenuItem> getVirtualDisplayMenuChildren(FFI &ffi, const QString &peerId,
                                                   std::function<void()> onChanged)
{
    if (!showVirtualDisplayMenu(ffi))
        return {};
    WindowContext &context = ffi.context();
    // The handlers below outlive this call, so they hold a QPointer instead of the ffi reference.
    const QPointer<FFI> session(&ffi);
    const auto privacy = PrivacyModeState::tryFind(context.registry(), peerId);
    const PeerInfo &pi = ffi.ffiModel->pi();
    auto toggle = [session, onChanged](int index, bool on) {
        reactive::spawn(toggleVirtualDisplay(session, index, on, onChanged), "virtual display");
    };
    QList<PopupMenuItem> items;
    // Capturing by reference is fine here because plugOutAll is called within this function alone.
    // The inner handler copies toggle, as it lives on with the menu item. Without enabled, the
    // entry gets an empty handler.
    auto plugOutAll = [&](bool enabled) {
        std::function<void()> pressed;
        if (enabled)
            pressed = [toggle] {
                toggle(-1, false);
            };
        return disabledWhilePrivate(
            toolbarMenuButton(context, &ffi, translatedLabel(QStringLiteral("Plug out all")),
                              pressed),
            privacy);
    };
    if (pi.isLumiVaneIdd()) {
        const QList<int> plugged = pi.lumiVaneVirtualDisplays();
        // One checkbox for each of the displays 1 to 4, ticked when its number is among the
        // plugged ones. With 1 and 3 plugged, 2 and 4 appear unticked.
        for (int n = 1; n <= 4; ++n) {
            const MenuLabel label = [n](WindowContext &c) {
                return translate(c, QStringLiteral("Virtual display")) + QLatin1Char(' ') +
                       QString::number(n);
            };
            items << disabledWhilePrivate(ckbMenuButton(context, &ffi, label, plugged.contains(n),
                                                        [toggle, n](std::optional<bool> on) {
                                                            // A checkbox can report no value; such a change is
                                                            // ignored instead of being taken as off.
                                                            if (on)
                                                                toggle(n, *on);
                                                        }),
                                          privacy);
        }
        items << toolbarMenuDivider(nullptr);
        items << plugOutAll(true);
    } else if (pi.isAmyuniIdd()) {
        // A snapshot taken when the items are built. It fixes the number shown and the button
        // states: 0 disables minus, 4 disables plus, and 2 leaves both enabled.
        const int count = pi.amyuniVirtualDisplayCount();
        const QPointer<WindowContext> window(&context);
        PopupMenuItem row = widgetItem(
            [window, count, toggle, privacy](QWidget *parent) {
                auto *box = new QWidget(parent);
                box->setObjectName(QStringLiteral("AmyuniDisplayCount"));
                auto *layout = new QHBoxLayout(box);
                layout->setContentsMargins(12, 0, 12, 0);
                auto *minus = new QToolButton(box);
                minus->setObjectName(QStringLiteral("VirtualDisplayMinus"));
                minus->setText(QStringLiteral("\u2212"));
                minus->setEnabled(count > 0);
                auto *shown = new QLabel(QString::number(count), box);
                shown->setAlignment(Qt::AlignCenter);
                auto *plus = new QToolButton(box);
                plus->setObjectName(QStringLiteral("VirtualDisplayPlus"));
                plus->setText(QStringLiteral("+"));
                plus->setEnabled(count < 4);
                // Displays of this kind are counted, not numbered, so both buttons pass index 0
                // and the flag alone tells adding from removing.
                QObject::connect(minus, &QToolButton::clicked, box, [toggle] { toggle(0, false); });
                QObject::connect(plus, &QToolButton::clicked, box, [toggle] { toggle(0, true); });
                layout->addWidget(minus);
                layout->addWidget(shown, 1);
                layout->addWidget(plus);
                Q_UNUSED(window);
                // This row disables itself during privacy mode inside its own builder, so it is
                // not passed through disabledWhilePrivate as the other entries are.
                if (privacy) {
                    auto apply = [box, privacy] {
                        box->setEnabled(privacy->value().isEmpty());
                    };
                    apply();
                    privacy->subscribe(box, apply);
                }
                return box;
            },
            32);
        items << row;
        items << toolbarMenuDivider(nullptr);
        items << plugOutAll(count > 0);
    }
    return items;
}

QCoro::Task<QList<PopupMenuItem>> displayMenuChildren(QString peerId, QPointer<FFI> ffi,
                                                      QPointer<IconSubmenuButton> button,
                                                      QPointer<ScreenAdjustor> adjustor)
{
    QList<PopupMenuItem> items;
    if (!ffi)
        co_return items;
    WindowContext &context = ffi->context();
    // context and bind are plain references reached through the session and its window. That is
    // why both pointers are tested after a suspension before anything below uses them, and why an
    // empty list is returned when either has gone, dropping what was built so far.
    const QPointer<WindowContext> window(&context);
    auto &bind = context.platformFFI().ffiBind();
    const QUuid sessionId = ffi->sessionId;
    // Resolutions, virtual displays, cursor switches, privacy mode and plugin items are offered
    // for the default connection type alone.
    const bool isDefaultConn = ffi->connType == ConnType::defaultConn;
    // A failed read leaves its group out; the rest of the menu is unaffected.
    auto failed = [](const char *what, const std::exception &e) {
        qCDebug(lcDisplayMenu) << "display menu:" << what << e.what();
    };

    // Fitting the window to the remote display, on the screen as it is now.
    if (adjustor) {
        // The screen is refreshed before the adjust entry is asked for, so that the entry is
        // worked out for the current screen. The separate try blocks let the entry still be
        // attempted when the refresh fails.
        try {
            co_await ScreenAdjustor::updateScreen(adjustor);
        } catch (const std::exception &e) {
            failed("screen", e);
        }
        try {
            items << co_await ScreenAdjustor::adjustWindow(adjustor);
        } catch (const std::exception &e) {
            failed("adjust window", e);
        }
        if (!ffi || !window)
            co_return {};
    }

    // View style, with the custom-scale controls while "custom" is in use.
    try {
        const QList<TRadioMenu<QString>> styles = co_await toolbarViewStyle(ffi);
        if (!ffi || !window)
            co_return {};
        // The records of a radio group share one groupValue, so the first tells which style is in
        // use. An empty list leaves current empty, which counts as not custom.
        const QString current = styles.isEmpty() ? QString() : styles.first().groupValue;
        for (const auto &record : styles) {
            // While another style is in use, the custom entry gets its own handler, which stores
            // the style and rebuilds the menu in place. Once custom is in use, the ordinary entry
            // from toolbarViewStyle serves.
            if (record.value == QLatin1String("custom") && current != QLatin1String("custom")) {
                // Stays open: the controls come in below.
                items << rdoMenuButton(
                    context, ffi, translatedLabel(QStringLiteral("Scale custom")), false,
                    [ffi, button] {
                        reactive::spawn(chooseCustomStyle(ffi, button), "custom view style");
                    },
                    false);
            } else {
                items << toolbarMenuItem(context, ffi, record, true);
            }
        }
        // With custom in use the scale controls follow the entries directly, so the divider is
        // left out.
        if (current != QLatin1String("custom"))
            items << toolbarMenuDivider(nullptr);
        // Read again because the style may have changed while toolbarViewStyle was awaited. If
        // current was "original" and now is "custom", fresh is true and the controls fade in; if
        // both are "custom", they appear at once.
        const QString now = (co_await bind.sessionGetViewStyle(sessionId)).value_or(QString());
        if (!ffi || !window)
            co_return {};
        if (now == QLatin1String("custom")) {
            const bool fresh = current != QLatin1String("custom");
            const QPointer<FFI> session = ffi;
            items << widgetItem([session, fresh](QWidget *parent) -> QWidget * {
                // The builder runs when the menu is laid out, by which time the session may have
                // closed.
                if (!session)
                    return nullptr;
                auto *controls = new CustomScaleMenuControls(session, parent);
                if (fresh)
                    fadeIn(controls);
                return controls;
            });
        }
    } catch (const std::exception &e) {
        failed("view style", e);
    }
    // Tested again outside the try block: an exception can arrive after a suspension, and it skips
    // the tests inside. The same pattern follows the groups below.
    if (!ffi || !window)
        co_return {};

    // Scroll style, for the styles that can overflow the view.
    try {
        // Read once more for this group, so that a failed read in the view style group does not
        // hide the scroll choices.
        const QString style = (co_await bind.sessionGetViewStyle(sessionId)).value_or(QString());
        const QString scroll = (co_await bind.sessionGetScrollStyle(sessionId)).value_or(QString());
        const std::optional<qint32> thickness =
            co_await bind.sessionGetEdgeScrollEdgeThickness(sessionId);
        if (!ffi || !window)
            co_return {};
        if (style == QLatin1String("original") || style == QLatin1String("custom")) {
            // A snapshot used twice: it decides whether the choices get a handler, and the
            // subscription below compares later values with it.
            const bool overflow = ffi->canvasModel->imageExceedsView().value();
            const bool edge = scroll == QLatin1String("scrolledge");
            auto choice = [&](const char *value, const char *label, bool closeOnActivate) {
                std::function<void()> chosen;
                if (overflow)
                    chosen = [ffi, button, v = QString::fromLatin1(value)] {
                        reactive::spawn(changeScrollStyle(ffi, v, button), "scroll style");
                    };
                PopupMenuItem item =
                    rdoMenuButton(context, ffi, translatedLabel(QString::fromLatin1(label)),
                                  scroll == QLatin1String(value), chosen, closeOnActivate);
                // The choices follow whether the picture overflows while the menu is open.
                auto build = item.child;
                item.child = [build, ffi, button, overflow](PopupMenuScope &scope,
                                                            QWidget *parent) -> QWidget * {
                    QWidget *content = build(scope, parent);
                    if (content && ffi) {
                        const QPointer<IconSubmenuButton> opener = button;
                        ffi->canvasModel->imageExceedsView().subscribe(
                            content, [opener, ffi, overflow] {
                                // Rebuilds when the overflow state differs from the one this menu
                                // was made with. A notification that leaves the state as it was
                                // causes no rebuild, so the open menu is not disturbed without
                                // need. The rebuilt menu takes its own snapshot.
                                if (opener && ffi &&
                                    ffi->canvasModel->imageExceedsView().value() != overflow)
                                    opener->rebuild();
                            });
                    }
                    return content;
                };
                return item;
            };
            // ScrollEdge keeps the menu open so that the rebuild can bring in the thickness
            // slider. The other two close the menu, except while edge scrolling is in use: then
            // they keep it open too, and the rebuild takes the slider away.
            items << choice("scrollauto", "ScrollAuto", !edge);
            items << choice("scrollbar", "Scrollbar", !edge);
            items << choice("scrolledge", "ScrollEdge", false);
            if (edge) {
                // Without a stored thickness the canvas's own default shows.
                const double value =
                    thickness ? *thickness : ffi->canvasModel->edgeScrollEdgeThickness();
                items << widgetItem([ffi, value](QWidget *parent) {
                    return new EdgeThicknessControl(
                        value,
                        [ffi](double v) {
                            // The slider's arithmetic can turn 42 px into 41.9999; a plain cast
                            // would store 41, while rounding restores 42.
                            reactive::spawn(changeEdgeThickness(ffi, int(std::round(v))),
                                            "edge thickness");
                        },
                        parent);
                });
            }
            items << toolbarMenuDivider(nullptr);
        }
    } catch (const std::exception &e) {
        failed("scroll style", e);
    }
    if (!ffi || !window)
        co_return {};

    // Image quality and codec.
    try {
        const auto quality = co_await toolbarImageQuality(peerId, ffi);
        if (!ffi || !window)
            co_return {};
        items << submenuButton(context, ffi, translatedLabel(QStringLiteral("Image Quality")),
                               radioItems(context, ffi, quality));
    } catch (const std::exception &e) {
        failed("image quality", e);
    }
    if (!ffi || !window)
        co_return {};
    try {
        const auto codecs = co_await toolbarCodec(ffi);
        if (!ffi || !window)
            co_return {};
        // Without codecs to choose from there is no submenu, whereas the image quality submenu is
        // added whenever its read succeeds.
        if (!codecs.isEmpty())
            items << submenuButton(context, ffi, translatedLabel(QStringLiteral("Codec")),
                                   radioItems(context, ffi, codecs));
    } catch (const std::exception &e) {
        failed("codec", e);
    }
    if (!ffi || !window)
        co_return {};

    // The remote display's resolution. Its state belongs to the button: a menu whose button
    // went meanwhile is never shown and makes none.
    if (isDefaultConn && button) {
        try {
            // The unique_ptr frees the state if build throws or yields no submenu. Once there is a
            // submenu, ownership passes to the button, because the item still depends on the
            // state. Nothing suspends in between, so the test of button above still holds.
            auto resolutions = std::make_unique<ResolutionsMenuState>(peerId, *ffi, adjustor);
            if (std::optional<PopupMenuItem> submenu = resolutions->build()) {
                resolutions.release()->setParent(button);
                items << *submenu;
            }
        } catch (const std::exception &e) {
            failed("resolutions", e);
        }
    }

    // Virtual displays and the cursor switches.
    if (isDefaultConn && showVirtualDisplayMenu(*ffi))
        items << submenuButton(context, ffi, translatedLabel(QStringLiteral("Virtual display")),
                               getVirtualDisplayMenuChildren(*ffi, peerId, {}));
    if (isDefaultConn) {
        try {
            const auto cursor = co_await toolbarCursor(peerId, ffi);
            if (!ffi || !window)
                co_return {};
            // The divider belongs to the group, so an empty group does not leave a stray line.
            if (!cursor.isEmpty()) {
                items << toolbarMenuDivider(nullptr);
                items << toggleItems(context, ffi, cursor);
            }
        } catch (const std::exception &e) {
            failed("cursor", e);
        }
    }
    if (!ffi || !window)
        co_return {};
    items << toolbarMenuDivider(nullptr);

    try {
        const auto toggles = co_await toolbarDisplayToggle(peerId, ffi);
        if (!ffi || !window)
            co_return {};
        items << toggleItems(context, ffi, toggles);
    } catch (const std::exception &e) {
        failed("display toggles", e);
    }
    if (!ffi || !window)
        co_return {};

    // Privacy mode.
    if (isDefaultConn && ffi->ffiModel->keyboard() && ffi->ffiModel->pi().features.privacyMode) {
        const auto privacy =
            toolbarPrivacyMode(PrivacyModeState::tryFind(context.registry(), peerId), *ffi);
        // A single entry stands directly in the menu and several go into a submenu; with none,
        // nothing is added, not even a divider.
        if (privacy.size() == 1) {
            items << toolbarMenuItem(context, ffi, privacy.first());
        } else if (privacy.size() > 1) {
            items << toolbarMenuDivider(nullptr);
            items << submenuButton(context, ffi, translatedLabel(QStringLiteral("Privacy mode")),
                                   toggleItems(context, ffi, privacy));
        }
    }
    // There has been no suspension since the last test, so ffi and context are still valid here.
    if (isDefaultConn)
        items << pluginDisplayMenuItems(context, peerId, ffi);
    co_return items;
}

QWidget *displayMenuButton(WindowContext &context, const QString &peerId, FFI &ffi,
                           std::function<void(bool)> setFullscreen, QWidget *parent)
{
    const QPointer<FFI> session(&ffi);
    // Made before the button's getter can run; the button owns it below.
    auto *adjustor = new ScreenAdjustor(ffi, [setFullscreen] {
        if (setFullscreen)
            setFullscreen(false);
    });
    // The getter holds a QPointer, so a menu build still suspended when the button is destroyed
    // finds the adjustor null instead of dangling.
    const QPointer<ScreenAdjustor> fitter(adjustor);
    IconSubmenuButton::AsyncChildrenGetter getter = [peerId, session,
                                                     fitter](QPointer<IconSubmenuButton> button) {
        return openDisplayMenu(peerId, session, button, fitter);
    };
    auto *button =
        new IconSubmenuButton(context, &ffi, std::move(getter), QStringLiteral("Display Settings"),
                              QStringLiteral("assets/display.svg"), 32, parent);
    // The adjustor was created without a parent; from here on it is destroyed with the button.
    adjustor->setParent(button);
    button->setObjectName(QStringLiteral("DisplayMenu"));
    return button;
}

// ---- Keyboard menu ----

QCoro::Task<QList<PopupMenuItem>> keyboardMenuChildren(QString peerId, QPointer<FFI> ffi)
{
    QList<PopupMenuItem> items;
    if (!ffi)
        co_return items;
    WindowContext &context = ffi->context();
    const QPointer<WindowContext> window(&context);
    auto &bind = context.platformFFI().ffiBind();
    const QUuid sessionId = ffi->sessionId;

    // Keyboard modes.
    std::optional<QString> mode;
    try {
        // A session without a stored mode counts as "legacy". If the read throws, mode stays empty
        // and the whole group of modes is left out, while the rest of the menu is still built.
        mode = (co_await bind.sessionGetKeyboardMode(sessionId)).value_or(QStringLiteral("legacy"));
    } catch (const std::exception &e) {
        qCDebug(lcDisplayMenu) << "keyboard mode:" << e.what();
    }
    if (!ffi || !window)
        co_return {};
    // The references model, pi and state are used to the end of the function. This holds because
    // nothing below suspends; a co_await added further down would need new tests of ffi and
    // window, and the references taken again.
    FfiModel &model = *ffi->ffiModel;
    const PeerInfo &pi = model.pi();
    const bool viewOnly = model.viewOnly();
    StateGlobal &state = context.stateGlobal();
    if (mode) {
        std::optional<QString> only;
        // This source narrows the list to one mode: map if the session supports it, otherwise
        // legacy. If neither is supported, only stays empty and the usual filters decide.
        if (state.getInputSource() == QLatin1String("Input source 2")) {
            if (bind.sessionIsKeyboardModeSupported(sessionId, QStringLiteral("map")))
                only = QStringLiteral("map");
            else if (bind.sessionIsKeyboardModeSupported(sessionId, QStringLiteral("legacy")))
                only = QStringLiteral("legacy");
        }
        const bool wayland = pi.platformAdditions.value(QStringLiteral("is_wayland")).toBool();
        static const std::pair<const char *, const char *> kModes[] = {
            {"legacy", "Legacy mode"}, {"map", "Map mode"}, {"translate", "Translate mode"}};
        // The filters add up. On a Wayland peer with version 1.4.5 and no narrowing, legacy and
        // translate are dropped and map remains if supported; from 1.4.6 on, translate is offered
        // as well.
        for (const auto &[key, label] : kModes) {
            const QString value = QString::fromLatin1(key);
            if (only && *only != value)
                continue;
            if (!bind.sessionIsKeyboardModeSupported(sessionId, value))
                continue;
            if (wayland && value == QLatin1String("legacy"))
                continue;
            if (wayland && value == QLatin1String("translate") &&
                bind.versionToNumber(pi.version) < bind.versionToNumber(QStringLiteral("1.4.6")))
                continue;
            const bool translateMode = value == QLatin1String("translate");
            // The label text is a static literal, so capturing its pointer is enough. The text is
            // put together when the label is asked for, with the window context passed in at that
            // time.
            const MenuLabel text = [label = label, translateMode](WindowContext &c) {
                return translate(c, QString::fromLatin1(label)) +
                       (translateMode ? QStringLiteral(" beta") : QString());
            };
            std::function<void()> chosen;
            // In view-only mode the entries still show the current mode but get an empty handler.
            // The keyboard type, input source and trackpad speed entries below follow the same
            // rule.
            if (!viewOnly)
                chosen = [ffi, value] {
                    reactive::spawn(chooseKeyboardMode(ffi, value), "keyboard mode");
                };
            items << rdoMenuButton(context, ffi, text, value == *mode, chosen, true);
        }
    }

    // The local keyboard's layout type.
    const QString local = getLocalPlatformForKBLayoutType(pi.platform);
    // An empty result means that there is no layout type to choose for this peer's platform, so
    // divider and entry are both left out.
    if (!local.isEmpty()) {
        items << toolbarMenuDivider(nullptr);
        const QPointer<FFI> session = ffi;
        std::function<void()> pressed;
        if (!viewOnly)
            pressed = [session, local] {
                if (session)
                    showKBLayoutTypeChooser(local, sessionDialogManager(*session));
            };
        // Captured by reference so that the label shows the layout type at the time it is
        // evaluated, not the one at the time the menu was built. The object therefore has to
        // outlive the label.
        KBLayoutType &type = KBLayoutType::of(context);
        const MenuLabel label = [&type](WindowContext &c) {
            return translate(c, QStringLiteral("Local keyboard type")) + QStringLiteral(": ") +
                   type.value();
        };
        items << toolbarMenuButton(context, ffi, label, pressed, [](QWidget *row) {
            auto *mark = new QLabel(row);
            mark->setPixmap(themedIcon(QStringLiteral("settings.svg"), 16, row));
            // Presses on the icon fall through to the row beneath, so the whole row reacts as one.
            mark->setAttribute(Qt::WA_TransparentForMouseEvents);
            return mark;
        });
    }

    // Input sources.
    const QString sources = bind.mainSupportedInputSource();
    // The core answers with a JSON list of pairs, key first and label second. An empty string
    // leaves the group out without a log entry.
    if (!sources.isEmpty()) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(sources.toUtf8(), &error);
        // True for text that does not parse as well as for valid JSON that is not a list; the
        // message tells the two apart. The rest of the menu is still built.
        if (!doc.isArray()) {
            qCDebug(lcDisplayMenu).noquote()
                << "Failed to decode " + sources + ", " +
                       (error.error != QJsonParseError::NoError ? error.errorString()
                                                                : QStringLiteral("not a list"));
        } else if (doc.array().size() >= 2) {
            // Reached with two or more sources; a single one leaves nothing to choose and is not
            // shown.
            items << toolbarMenuDivider(nullptr);
            const QString current = state.getInputSource();
            for (const QJsonValue &pair : doc.array()) {
                // An element that is not a list becomes an empty array, and its key and label
                // empty strings, so malformed entries do not throw.
                const QJsonArray entry = pair.toArray();
                const QString key = entry.at(0).toString();
                const QString label = entry.at(1).toString();
                std::function<void()> chosen;
                if (!viewOnly)
                    chosen = [ffi, key] {
                        reactive::spawn(chooseInputSource(ffi, key), "input source");
                    };
                items << rdoMenuButton(context, ffi, translatedLabel(label), key == current, chosen,
                                       true);
            }
        }
    }
    items << toolbarMenuDivider(nullptr);

    // View mode and showing this side's pointer.
    const bool keyboard = model.keyboard();
    std::function<void(std::optional<bool>)> viewModeChanged;
    // For an older peer, or without keyboard permission, the handler stays empty: the checkbox
    // still shows the state but has nothing to run.
    if (versionCmp(context, pi.version, QStringLiteral("1.2.0")) >= 0 && keyboard)
        viewModeChanged = [ffi, peerId](std::optional<bool> v) {
            if (v)
                reactive::spawn(switchViewMode(ffi, peerId, *v), "view mode");
        };
    items << ckbMenuButton(context, ffi, translatedLabel(QStringLiteral("View Mode")), viewOnly,
                           viewModeChanged);
    static const QStringList desktops{QStringLiteral("Windows"), QStringLiteral("Mac OS"),
                                      QStringLiteral("Linux")};
    if (desktops.contains(pi.platform)) {
        PopupMenuItem mine = ckbMenuButton(
            context, ffi, translatedLabel(QStringLiteral("Show my cursor")), model.showMyCursor(),
            [ffi, peerId](std::optional<bool> v) {
                if (v)
                    reactive::spawn(switchShowMyCursor(ffi, peerId, *v), "show my cursor");
            });
        // A left margin of 12 + 26 = 38 px sets the entry under View Mode, to which it is tied:
        // switchShowMyCursor may turn view-only on.
        mine.padding = QMargins(12 + kIndent, 0, 12, 0);
        items << mine;
    }
    items << toolbarMenuDivider(nullptr);

    // The mouse and keyboard switches.
    const QList<TToggleMenu> toggles = toolbarKeyboardToggles(*ffi);
    // The divider before this group is already in place, so this one is added just when the group
    // has entries; otherwise two lines would meet.
    if (!toggles.isEmpty()) {
        items << toggleItems(context, ffi, toggles);
        items << toolbarMenuDivider(nullptr);
    }

    // Trackpad speed.
    if (keyboard) {
        std::function<void()> pressed;
        if (!viewOnly)
            pressed = [ffi] {
                if (ffi)
                    reactive::spawn(trackpadSpeedDialog(ffi->sessionId, *ffi), "trackpad speed");
            };
        PopupMenuItem speed = toolbarMenuButton(
            context, ffi, translatedLabel(QStringLiteral("Trackpad speed")), pressed);
        speed.padding = QMargins(12 + kIndent, 0, 12, 0);
        items << speed;
    }

    // The Android keys.
    if (pi.platform == QLatin1String("Android") &&
        versionCmp(context, pi.version, QStringLiteral("1.2.7")) >= 0) {
        items << toolbarMenuDivider(nullptr);
        using Action = QCoro::Task<void> (InputModel::*)();
        static const std::pair<const char *, Action> kActions[] = {
            {"Back", &InputModel::onMobileBack},
            {"Home", &InputModel::onMobileHome},
            {"Apps", &InputModel::onMobileApps},
            {"Volume up", &InputModel::onMobileVolumeUp},
            {"Volume down", &InputModel::onMobileVolumeDown},
            {"Power", &InputModel::onMobilePower}};
        for (const auto &[label, action] : kActions) {
            // Copied into a plain variable so that the handler captures the member function
            // pointer by value.
            const Action run = action;
            items << toolbarMenuButton(
                context, ffi, translatedLabel(QString::fromLatin1(label)), [ffi, run] {
                    // Tested at the press, since the menu can still be open after the session has
                    // closed.
                    if (ffi)
                        reactive::spawn((ffi->inputModel->*run)(), "mobile action");
                });
        }
    }
    co_return items;
}

QWidget *keyboardMenuButton(WindowContext &context, const QString &peerId, FFI &ffi,
                            QWidget *parent)
{
    // Without keyboard permission there is no button at all, so callers have to handle a null
    // result.
    if (!ffi.ffiModel->keyboard())
        return nullptr;
    const QPointer<FFI> session(&ffi);
    // The button argument is ignored because no entry of the keyboard menu rebuilds the menu in
    // place.
    IconSubmenuButton::AsyncChildrenGetter getter = [peerId, session](QPointer<IconSubmenuButton>) {
        return openKeyboardMenu(peerId, session);
    };
    auto *button =
        new IconSubmenuButton(context, &ffi, std::move(getter), QStringLiteral("Keyboard Settings"),
                              QStringLiteral("assets/keyboard_mouse.svg"), 32, parent);
    button->setObjectName(QStringLiteral("KeyboardMenu"));
    return button;
}

} // namespace lv
