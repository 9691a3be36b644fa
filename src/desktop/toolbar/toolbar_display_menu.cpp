/*
 * Builds the display menu of a remote session's toolbar, together with the sliders and plus/minus
 * rows that sit inside it. The button made at the end hands its menu a getter, which runs a fixed
 * table of group coroutines; these read the session's settings through the bridge and return menu
 * items. Pressing an item spawns a small coroutine that writes the setting back and, where the
 * choice changes what the menu holds, rebuilds the menu from the button. Session, button and
 * screen adjustor can go away during a wait, so they travel as QPointers and are tested again
 * after a co_await before further use. Privacy mode additionally disables the virtual-display
 * entries while they are on show.
 */
#include "desktop/toolbar/toolbar_display_menu.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/menus/popup_menu_route.h"
#include "desktop/plugins/plugin_item.h"
#include "desktop/toolbar/toolbar_menu_buttons.h"
#include "desktop/toolbar/toolbar_menu_groups.h"
#include "desktop/toolbar/toolbar_monitor_menu.h"
#include "desktop/toolbar/toolbar_resolutions_menu.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/display/canvas_model.h"
#include "models/display/custom_scale.h"
#include "models/input/input_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/state_model.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/theme.h"
#include "ui/toolbar/toolbar_entries.h"
#include "ui/widgets/app_images.h"
#include "ui/widgets/language_follower.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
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
// Neighbouring positions of the custom-scale slider lie 1/995 of its travel apart, which is also
// what one arrow key moves it.
constexpr int kCustomScaleDivisions = 995;
constexpr int kFadeMs = 220;
constexpr int kNudgeButtonSize = 28;

// A widget item of a menu that is not pressable itself (its controls take their own presses).
PopupMenuItem widgetItem(std::function<QWidget *(QWidget *parent)> build, int height = 0)
{
    PopupMenuItem item;
    // The embedded widgets bring their own layout margins, so the item adds none around them.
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

// Stores "custom" first and rebuilds afterwards, so that viewStyleGroup finds the new style when
// it reads again and puts the scale controls into the menu. The button is weak because the toolbar
// may be gone by the time the write has finished.
QCoro::Task<void> chooseCustomStyle(QPointer<FFI> ffi, QPointer<IconSubmenuButton> button)
{
    co_await setSessionViewStyle(ffi, QStringLiteral("custom"));
    if (button)
        button->rebuild();
}

QCoro::Task<void> changeScrollStyle(QPointer<FFI> ffi, QString value,
                                    QPointer<IconSubmenuButton> button)
{
    if (!ffi)
        co_return;
    // The bridge must hold the new style before updateScrollStyle() runs, since that call is given
    // no value of its own.
    co_await ffi->context().platformFFI().ffiBind().sessionSetScrollStyle(ffi->sessionId, value);
    // The wait above can outlast the session, so the pointer tested at the start proves nothing
    // here.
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
    // The value goes to the stored setting and then to the canvas model, which is handed the
    // number directly. If the session ends in between, only the model update is dropped.
    co_await ffi->context().platformFFI().ffiBind().sessionSetEdgeScrollEdgeThickness(
        ffi->sessionId, value);
    if (ffi)
        ffi->canvasModel->updateEdgeScrollEdgeThickness(value);
}

// Fades a control in as it appears.
void fadeIn(QWidget *widget)
{
    auto *effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0);
    widget->setGraphicsEffect(effect);
    // Effect and animation both belong to the widget, so closing the menu in mid-fade takes them
    // down with it.
    auto *fade = new QPropertyAnimation(effect, "opacity", widget);
    fade->setDuration(kFadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    // Taking the effect off deletes it and returns the control to normal painting; left in place,
    // it would keep sending each repaint through an offscreen image.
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
    // A click on the button leaves keyboard focus where it was, so a focused slider keeps
    // receiving the arrow keys.
    button->setFocusPolicy(Qt::NoFocus);
    button->setMinimumSize(kNudgeButtonSize, kNudgeButtonSize);
    setTranslatedToolTip(button, context, tooltip);
    return button;
}

// Each item watches the peer's privacy mode and is disabled while it is on.
PopupMenuItem disabledWhilePrivate(PopupMenuItem item,
                                   std::shared_ptr<reactive::Rx<QString>> privacy)
{
    // Without a privacy state there is nothing to watch, and the item goes back unchanged.
    if (!privacy)
        return item;
    // The builder is copied before item.child is replaced, because the replacement calls it.
    auto build = item.child;
    item.child = [build, privacy](PopupMenuScope &scope, QWidget *parent) -> QWidget * {
        QWidget *content = build ? build(scope, parent) : nullptr;
        if (!content)
            return content;
        // An empty value means privacy mode is off. The call below sets the state for the moment
        // the menu opens, and the subscription handles changes while it is open.
        auto apply = [content, privacy] {
            content->setEnabled(privacy->value().isEmpty());
        };
        apply();
        privacy->subscribe(content, apply);
        return content;
    };
    // Disabling the content does not by itself stop the item's own tap handler, so the mode is
    // tested again at the moment of the press. The init-capture copies the old handler before the
    // assignment overwrites it.
    if (item.onTap)
        item.onTap = [tap = item.onTap, privacy] {
            if (privacy->value().isEmpty())
                tap();
        };
    return item;
}

// Callers pass 1 to 4 to switch one numbered display, 0 to add or remove one where only a count is
// kept, and -1 with on == false to unplug all of them. onChanged is called after the request has
// finished, even if the session went away during the wait, so it must not rely on the session
// still being there.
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

// Gives the button's getter a coroutine whose arguments are copied into its own frame. A coroutine
// lambda would instead read its captures from the lambda object, which would have to outlive every
// wait.
QCoro::Task<QList<PopupMenuItem>> openDisplayMenu(QString peerId, QPointer<FFI> ffi,
                                                  QPointer<IconSubmenuButton> button,
                                                  QPointer<ScreenAdjustor> adjustor)
{
    co_return co_await displayMenuChildren(peerId, ffi, button, adjustor);
}

} // namespace

// ---- RectValueSlider ----

RectValueSlider::RectValueSlider(int divisions, std::function<QString(double)> label,
                                 QWidget *parent)
    : QWidget(parent)
    , m_divisions(std::max(1, divisions))
    , m_label(std::move(label))
{
    // The division count is held at 1 or more because both valueAt() and the arrow-key step divide
    // by it.
    setObjectName(QStringLiteral("RectValueSlider"));
    // Needed for the arrow keys: a plain QWidget takes no keyboard focus by default.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(kThumbHeight + 8);
}

// The way in for values that come from the program. It clamps and repaints but does not emit
// moved(), so a model can push its value back to the slider without starting a loop. The value is
// not rounded to a division either.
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

// Turns a mouse x into a position from 0 to 1, rounded to the nearest division. The thumb's centre
// can travel from half a thumb in from the left to half a thumb in from the right, so a press
// beyond those points gives exactly 0 or 1. With 10 divisions, a raw position of 0.34 becomes
// round(3.4) / 10 = 0.3.
double RectValueSlider::valueAt(double x) const
{
    // At least 1, so that a slider no wider than its thumb does not divide by zero or by a
    // negative width.
    const double span = std::max(1.0, double(width() - kThumbWidth));
    const double raw = std::clamp((x - kThumbWidth / 2.0) / span, 0.0, 1.0);
    return std::round(raw * m_divisions) / m_divisions;
}

// The way in for the user's own moves, which are announced with moved(). An unchanged value ends
// here, so dragging within one division, or pressing an arrow key at either end, sends no signal.
// The exact comparison of doubles works for drags because valueAt() gives the same result for the
// same division.
void RectValueSlider::moveTo(double value)
{
    const double v = std::clamp(value, 0.0, 1.0);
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
    // Accepted for other buttons too, so that a press on the slider does not travel on to the
    // widget behind it.
    event->accept();
}

void RectValueSlider::mouseMoveEvent(QMouseEvent *event)
{
    // A move event reports no button of its own; the buttons held down during the drag are in
    // buttons().
    if (event->buttons() & Qt::LeftButton)
        moveTo(valueAt(event->position().x()));
    event->accept();
}

void RectValueSlider::keyPressEvent(QKeyEvent *event)
{
    // A key moves on from the current value, not from the nearest division, so a value set between
    // two divisions keeps its offset until it meets an end. Other keys go to the base class, which
    // lets the surrounding menu have them.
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
    // Blue stands in when the theme has no valid primary colour. A disabled slider uses the
    // palette's disabled text colour instead, and that colour then serves the track, the filled
    // part and the thumb.
    QColor primary = theme.primary.isValid() ? theme.primary : QColor(Qt::blue);
    if (!isEnabled())
        primary = palette().color(QPalette::Disabled, QPalette::WindowText);
    QColor inactive = primary;
    inactive.setAlphaF(0.1);
    // The same span as in valueAt(), run the other way. The two must agree, or the thumb would be
    // drawn away from the pointer that dragged it. With a span of 100 and a value of 0.25, the
    // centre lies 25 pixels right of the track's start.
    const double span = std::max(1.0, double(width() - kThumbWidth));
    const double centreX = kThumbWidth / 2.0 + m_value * span;
    const double centreY = height() / 2.0;
    const QRectF track(kThumbWidth / 2.0, centreY - kSliderTrackHeight / 2.0, span,
                       kSliderTrackHeight);
    p.fillRect(track, inactive);
    // The solid part runs from the track's start to the thumb's centre, over the faint full-length
    // track.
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
    // The slider knows only positions from 0 to 1; the label callback turns each one into a
    // percentage as the thumb is painted, so the number follows the drag.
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

    // The controls object holds the scale and is a child of this widget, so the lambdas below can
    // keep a bare pointer to it.
    CustomScaleControls *controls = m_controls;
    auto show = [this, controls] {
        m_slider->setValue(controls->sliderPos());
        m_slider->setAccessibleDescription(QString::number(controls->scaleValue()) +
                                           QLatin1Char('%'));
    };
    // Values run in a circle: a drag or a nudge goes to the controls, their changed() signal calls
    // show(), and show() sets the slider. It ends there because setValue() emits nothing.
    connect(controls, &CustomScaleControls::changed, this, show);
    connect(m_slider, &RectValueSlider::moved, controls, &CustomScaleControls::onSliderChanged);
    connect(minus, &QToolButton::clicked, controls, [controls] { controls->nudgeScale(-1); });
    connect(plus, &QToolButton::clicked, controls, [controls] { controls->nudgeScale(1); });
    // Gives the slider a position before the stored scale has been read. The connections are
    // already in place, so a changed() sent during the load reaches the slider.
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
    // One division for each whole pixel of thickness, so a drag lands on whole values.
    constexpr int span = kMax - kMin;
    m_slider = new RectValueSlider(
        span,
        [](double pos) {
            return QString::number(int(std::round(kMin + pos * span))) + QStringLiteral("px");
        },
        this);
    // Clamped first, so a stored thickness outside the limits shows at the nearer end. If the
    // limits were 10 and 30, the span would be 20: a thickness of 15 sits at (15 - 10) / 20 =
    // 0.25, and the label turns it back into 10 + 0.25 * 20 = 15.
    m_slider->setValue((std::clamp(value, double(kMin), double(kMax)) - kMin) / span);
    m_slider->setAccessibleDescription(QString::number(int(value)) + QStringLiteral("px"));
    row->addWidget(m_slider);
    setMinimumWidth(240);
    // onChanged receives the thickness as an unrounded double, and the receiver makes it a whole
    // number. Setting the start value above does not call it, as only the user's moves are
    // announced.
    connect(m_slider, &RectValueSlider::moved, this, [onChanged](double pos) {
        if (onChanged)
            onChanged(kMin + pos * span);
    });
}

// ---- Display menu ----

QList<PopupMenuItem> getVirtualDisplayMenuChildren(FFI &ffi, const QString &peerId,
                                                   std::function<void()> onChanged)
{
    // An empty list tells the caller that this session has no virtual-display entries.
    if (!showVirtualDisplayMenu(ffi))
        return {};
    WindowContext &context = ffi.context();
    const QPointer<FFI> session(&ffi);
    // May be null when no state is registered for this peer; the entries are then not tied to
    // privacy mode.
    const auto privacy = PrivacyModeState::tryFind(context.registry(), peerId);
    const PeerInfo &pi = ffi.ffiModel->pi();
    // Kept by the menu items long after this function has returned, hence the weak session pointer
    // and the copied callback.
    auto toggle = [session, onChanged](int index, bool on) {
        reactive::spawn(toggleVirtualDisplay(session, index, on, onChanged), "virtual display");
    };
    QList<PopupMenuItem> items;
    // Captures by reference because it is called only inside this function, while the press
    // handler, which lives on in the item, copies toggle. When not enabled, the handler stays
    // empty and the entry gets no action.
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
    // This driver numbers its displays, so each of the four has its own checkbox: with 1 and 3
    // plugged in, those two are ticked. The other driver below reports only how many there are and
    // gets a minus/plus row.
    if (pi.isLumiVaneIdd()) {
        const QList<int> plugged = pi.lumiVaneVirtualDisplays();
        for (int n = 1; n <= 4; ++n) {
            const MenuLabel label = [n](WindowContext &c) {
                return translate(c, QStringLiteral("Virtual display")) + QLatin1Char(' ') +
                       QString::number(n);
            };
            items << disabledWhilePrivate(ckbMenuButton(context, &ffi, label, plugged.contains(n),
                                                        [toggle, n](std::optional<bool> on) {
                                                            // A report without a value changes nothing.
                                                            if (on)
                                                                toggle(n, *on);
                                                        }),
                                          privacy);
        }
        items << toolbarMenuDivider(nullptr);
        items << plugOutAll(true);
    } else if (pi.isAmyuniIdd()) {
        // Read once for this build of the menu. The number shown and the limits of both buttons
        // come from it: at 0 minus is disabled, at 4 plus is disabled, and at 2 both can be
        // pressed.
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
                // Index 0 names no particular display; the on flag alone tells adding from
                // removing.
                QObject::connect(minus, &QToolButton::clicked, box, [toggle] { toggle(0, false); });
                QObject::connect(plus, &QToolButton::clicked, box, [toggle] { toggle(0, true); });
                layout->addWidget(minus);
                layout->addWidget(shown, 1);
                layout->addWidget(plus);
                Q_UNUSED(window);
                // Disables the row as a whole while privacy mode is on. When the box is enabled
                // again, Qt leaves a button that was disabled by itself as it was, so the limits
                // at 0 and 4 survive the switch.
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
        // With no display plugged in, the entry stays visible but has no action.
        items << plugOutAll(count > 0);
    }
    return items;
}

namespace {

// The display menu's groups, in their order in the menu.

struct DisplayMenuScope : MenuScope
{
    // Both turn null when their object is destroyed. The scope is passed to each group by value,
    // so every coroutine keeps its own copy across its waits.
    QPointer<IconSubmenuButton> button;
    QPointer<ScreenAdjustor> adjustor;

    bool isDefaultConn() const { return ffi->connType == ConnType::defaultConn; }
};

// Fitting the window to the remote display, on the screen as it is now.
MenuGroup fitWindowGroup(DisplayMenuScope s)
{
    if (!s.adjustor)
        co_return {};
    // A screen that could not be asked for anew is fitted to as it was known.
    try {
        // The screen is read anew before adjustWindow() decides what to offer, so a window moved
        // to another monitor since the last opening is measured against the right one.
        co_await ScreenAdjustor::updateScreen(s.adjustor);
    } catch (const std::exception &e) {
        qCDebug(lcDisplayMenu) << "display menu: screen" << e.what();
    }
    co_return co_await ScreenAdjustor::adjustWindow(s.adjustor);
}

// The custom-scale controls while "custom" is in use (read anew); fresh ones fade in.
MenuGroup customScaleSlot(DisplayMenuScope s, bool fresh)
{
    auto &bind = s.window->platformFFI().ffiBind();
    const QString now = (co_await bind.sessionGetViewStyle(s.ffi->sessionId)).value_or(QString());
    // A missing answer counts as an empty style and so gives no controls, as does any style other
    // than "custom".
    if (!s.alive() || now != QLatin1String("custom"))
        co_return {};
    const QPointer<FFI> session = s.ffi;
    co_return QList<PopupMenuItem>{widgetItem([session, fresh](QWidget *parent) -> QWidget * {
        // The item is built into a widget later than this coroutine runs, so the session is tested
        // once more before the controls take it.
        if (!session)
            return nullptr;
        auto *controls = new CustomScaleMenuControls(session, parent);
        if (fresh)
            fadeIn(controls);
        return controls;
    })};
}

// View style, with the custom-scale controls while "custom" is in use.
MenuGroup viewStyleGroup(DisplayMenuScope s)
{
    const QList<TRadioMenu<QString>> styles = co_await toolbarViewStyle(s.ffi);
    if (!s.alive())
        co_return {};
    WindowContext &context = *s.window;
    const QPointer<FFI> ffi = s.ffi;
    const QPointer<IconSubmenuButton> button = s.button;
    QList<PopupMenuItem> items;
    // The first record's groupValue is taken as the current style for the whole group; with no
    // records it is empty.
    const QString current = styles.isEmpty() ? QString() : styles.first().groupValue;
    for (const auto &record : styles) {
        // While another style is in use, this entry gets a handler of its own that keeps the menu
        // open and rebuilds it. Once "custom" is current, its record is handled like the others
        // and closes the menu.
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
    const bool fresh = current != QLatin1String("custom");
    // The custom-scale controls end in a spacer of their own, so the divider is added when the
    // styles were read with another one in use.
    if (fresh)
        items << toolbarMenuDivider(nullptr);
    // The styles stay when the controls' own read fails.
    items << co_await guardedMenuGroup(lcDisplayMenu(), "display menu:", "view style",
                                       customScaleSlot(s, fresh));
    co_return items;
}

// One scroll-style choice; it follows whether the picture overflows while the menu is open.
PopupMenuItem scrollChoice(const DisplayMenuScope &s, const QString &scroll, bool overflow,
                           const char *value, const char *label, bool closeOnActivate)
{
    const QPointer<FFI> ffi = s.ffi;
    const QPointer<IconSubmenuButton> button = s.button;
    // Left empty when the picture fits the view: scrolling has no effect then, and the choice gets
    // no action.
    std::function<void()> chosen;
    if (overflow)
        chosen = [ffi, button, v = QString::fromLatin1(value)] {
            reactive::spawn(changeScrollStyle(ffi, v, button), "scroll style");
        };
    PopupMenuItem item = rdoMenuButton(*s.window, ffi, translatedLabel(QString::fromLatin1(label)),
                                       scroll == QLatin1String(value), chosen, closeOnActivate);
    auto build = item.child;
    item.child = [build, ffi, button, overflow](PopupMenuScope &scope,
                                                QWidget *parent) -> QWidget * {
        QWidget *content = build(scope, parent);
        if (content && ffi) {
            const QPointer<IconSubmenuButton> opener = button;
            // The handler compares with the overflow state this item was built for. Only a real
            // switch between fitting and overflowing rebuilds the menu; other notifications pass
            // without disturbing it.
            ffi->canvasModel->imageExceedsView().subscribe(content, [opener, ffi, overflow] {
                if (opener && ffi && ffi->canvasModel->imageExceedsView().value() != overflow)
                    opener->rebuild();
            });
        }
        return content;
    };
    return item;
}

// Scroll style, for the styles that can overflow the view.
MenuGroup scrollStyleGroup(DisplayMenuScope s)
{
    auto &bind = s.window->platformFFI().ffiBind();
    // Copied before the first wait, so that the three reads do not touch a session pointer that
    // may have turned null. A single alive() test after them is then enough.
    const QUuid sessionId = s.ffi->sessionId;
    const QString style = (co_await bind.sessionGetViewStyle(sessionId)).value_or(QString());
    const QString scroll = (co_await bind.sessionGetScrollStyle(sessionId)).value_or(QString());
    const std::optional<qint32> thickness =
        co_await bind.sessionGetEdgeScrollEdgeThickness(sessionId);
    if (!s.alive())
        co_return {};
    // For other styles the whole group is left out, its closing divider included.
    if (style != QLatin1String("original") && style != QLatin1String("custom"))
        co_return {};
    const QPointer<FFI> ffi = s.ffi;
    const bool overflow = ffi->canvasModel->imageExceedsView().value();
    const bool edge = scroll == QLatin1String("scrolledge");
    QList<PopupMenuItem> items;
    // While edge scrolling is in use, these two keep the menu open, so that the rebuild can take
    // the thickness slider away in view. The edge choice never closes the menu, because the slider
    // appears below it once chosen.
    items << scrollChoice(s, scroll, overflow, "scrollauto", "ScrollAuto", !edge);
    items << scrollChoice(s, scroll, overflow, "scrollbar", "Scrollbar", !edge);
    items << scrollChoice(s, scroll, overflow, "scrolledge", "ScrollEdge", false);
    if (edge) {
        // Without a stored thickness the canvas's own default shows.
        const double value = thickness ? *thickness : ffi->canvasModel->edgeScrollEdgeThickness();
        items << widgetItem([ffi, value](QWidget *parent) {
            return new EdgeThicknessControl(
                value,
                [ffi](double v) {
                    reactive::spawn(changeEdgeThickness(ffi, int(std::round(v))), "edge thickness");
                },
                parent);
        });
    }
    items << toolbarMenuDivider(nullptr);
    co_return items;
}

MenuGroup imageQualityGroup(DisplayMenuScope s)
{
    const auto quality = co_await toolbarImageQuality(s.peerId, s.ffi);
    if (!s.alive())
        co_return {};
    co_return QList<PopupMenuItem>{submenuButton(*s.window, s.ffi,
                                                 translatedLabel(QStringLiteral("Image Quality")),
                                                 radioItems(*s.window, s.ffi, quality))};
}

MenuGroup codecGroup(DisplayMenuScope s)
{
    const auto codecs = co_await toolbarCodec(s.ffi);
    // A peer that offers no codec choice gets no submenu instead of an empty one.
    if (!s.alive() || codecs.isEmpty())
        co_return {};
    co_return QList<PopupMenuItem>{submenuButton(*s.window, s.ffi,
                                                 translatedLabel(QStringLiteral("Codec")),
                                                 radioItems(*s.window, s.ffi, codecs))};
}

// The remote display's resolution. Its state belongs to the button: a menu whose button went
// meanwhile is never shown and makes none.
MenuGroup resolutionsGroup(DisplayMenuScope s)
{
    if (!s.isDefaultConn() || !s.button)
        co_return {};
    // Held by the unique_ptr until a submenu is known to exist; on the early return below the
    // state is deleted with it.
    auto state = std::make_unique<ResolutionsMenuState>(s.peerId, *s.ffi, s.adjustor);
    std::optional<PopupMenuItem> submenu = state->build();
    if (!submenu)
        co_return {};
    // From here the button deletes the state. Nothing in this function waits, so the button tested
    // at the top is still there.
    state.release()->setParent(s.button);
    co_return QList<PopupMenuItem>{*submenu};
}

MenuGroup virtualDisplayGroup(DisplayMenuScope s)
{
    // Tested here as well as in the function that makes the entries, so that a session without
    // them does not get an empty submenu. The empty callback means nothing runs after a toggle.
    if (!s.isDefaultConn() || !showVirtualDisplayMenu(*s.ffi))
        co_return {};
    co_return QList<PopupMenuItem>{
        submenuButton(*s.window, s.ffi, translatedLabel(QStringLiteral("Virtual display")),
                      getVirtualDisplayMenuChildren(*s.ffi, s.peerId, {}))};
}

MenuGroup cursorGroup(DisplayMenuScope s)
{
    if (!s.isDefaultConn())
        co_return {};
    const auto cursor = co_await toolbarCursor(s.peerId, s.ffi);
    if (!s.alive() || cursor.isEmpty())
        co_return {};
    // The divider comes with the entries, so an empty cursor group leaves no stray line in the
    // menu.
    QList<PopupMenuItem> items{toolbarMenuDivider(nullptr)};
    items << toggleItems(*s.window, s.ffi, cursor);
    co_return items;
}

MenuGroup displayTogglesGroup(DisplayMenuScope s)
{
    const auto toggles = co_await toolbarDisplayToggle(s.peerId, s.ffi);
    if (!s.alive())
        co_return {};
    co_return toggleItems(*s.window, s.ffi, toggles);
}

MenuGroup privacyModeGroup(DisplayMenuScope s)
{
    FFI &ffi = *s.ffi;
    // Privacy mode needs a default connection, permission to use the keyboard, and a peer that
    // reports the feature; without any one of them the group is empty.
    if (!s.isDefaultConn() || !ffi.ffiModel->keyboard() || !ffi.ffiModel->pi().features.privacyMode)
        co_return {};
    WindowContext &context = *s.window;
    const auto privacy =
        toolbarPrivacyMode(PrivacyModeState::tryFind(context.registry(), s.peerId), ffi);
    QList<PopupMenuItem> items;
    // A single entry stands directly in the menu. With three, for example, the result is a divider
    // and one submenu holding the three toggles; with none, the group stays empty.
    if (privacy.size() == 1) {
        items << toolbarMenuItem(context, &ffi, privacy.first());
    } else if (privacy.size() > 1) {
        items << toolbarMenuDivider(nullptr);
        items << submenuButton(context, &ffi, translatedLabel(QStringLiteral("Privacy mode")),
                               toggleItems(context, &ffi, privacy));
    }
    co_return items;
}

MenuGroup pluginGroup(DisplayMenuScope s)
{
    if (!s.isDefaultConn())
        co_return {};
    co_return pluginDisplayMenuItems(*s.window, s.peerId, s.ffi);
}

} // namespace

QCoro::Task<QList<PopupMenuItem>> displayMenuChildren(QString peerId, QPointer<FFI> ffi,
                                                      QPointer<IconSubmenuButton> button,
                                                      QPointer<ScreenAdjustor> adjustor)
{
    if (!ffi)
        co_return {};
    DisplayMenuScope scope;
    scope.peerId = peerId;
    scope.ffi = ffi;
    scope.window = &ffi->context();
    scope.button = button;
    scope.adjustor = adjustor;
    // The table's order is the order in the menu, so moving a row moves its entries. The "divider"
    // row separates the cursor entries from the display toggles, which add no line of their own.
    static constexpr std::pair<const char *, MenuGroup (*)(DisplayMenuScope)> kGroups[] = {
        {"adjust window", fitWindowGroup},
        {"view style", viewStyleGroup},
        {"scroll style", scrollStyleGroup},
        {"image quality", imageQualityGroup},
        {"codec", codecGroup},
        {"resolutions", resolutionsGroup},
        {"virtual display", virtualDisplayGroup},
        {"cursor", cursorGroup},
        {"divider", menuDividerGroup<DisplayMenuScope>},
        {"display toggles", displayTogglesGroup},
        {"privacy mode", privacyModeGroup},
        {"plug-ins", pluginGroup},
    };
    co_return co_await buildMenuGroups(lcDisplayMenu(), "display menu:", scope, kGroups);
}

QWidget *displayMenuButton(WindowContext &context, const QString &peerId, FFI &ffi,
                           std::function<void(bool)> setFullscreen, QWidget *parent)
{
    const QPointer<FFI> session(&ffi);
    // Made before the button's getter can run; the button owns it below.
    auto *adjustor = new ScreenAdjustor(ffi, [setFullscreen] {
        // The adjustor uses this to leave full screen; without a callback it does nothing.
        if (setFullscreen)
            setFullscreen(false);
    });
    // The adjustor is deleted together with the button, so a menu still being put together at that
    // moment finds null here and leaves out the window-fitting entry.
    const QPointer<ScreenAdjustor> fitter(adjustor);
    IconSubmenuButton::AsyncChildrenGetter getter = [peerId, session,
                                                     fitter](QPointer<IconSubmenuButton> button) {
        return openDisplayMenu(peerId, session, button, fitter);
    };
    auto *button =
        new IconSubmenuButton(context, &ffi, std::move(getter), QStringLiteral("Display Settings"),
                              QStringLiteral("assets/display.svg"), 32, parent);
    // The button needs the getter, and the getter needs the adjustor, so the adjustor is created
    // without a parent and handed over once the button exists.
    adjustor->setParent(button);
    button->setObjectName(QStringLiteral("DisplayMenu"));
    return button;
}

} // namespace lv
