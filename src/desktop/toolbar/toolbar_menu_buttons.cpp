#include "desktop/toolbar/toolbar_menu_buttons.h"

#include "context/window_context.h"
#include "desktop/menus/menu_entry_base.h"
#include "desktop/menus/popup_menu_route.h"
#include "models/input/input_model.h"
#include "models/session/ffi.h"
#include "reactive/tasks.h"
#include "ui/theme.h"
#include "ui/widgets/app_images.h"
#include "ui/widgets/language_follower.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <utility>

namespace lv {

namespace {

constexpr int kIconSize = 32;
constexpr int kEntryHeight = 32;
constexpr int kEntryMinWidth = 64;
constexpr int kIndicatorSize = 14;
constexpr QMargins kEntryPadding(12, 0, 12, 0);

} // namespace

// Drawn once per file and ratio: every session's toolbar shows the same pictures, and drawing them
// anew for each left another copy of each in the pixmap cache at every session. The ratio is part
// of the key, so a window on a screen of another ratio gets a picture drawn for it, not one
// scaled from another screen's.
const QPixmap &whiteToolbarIcon(const QString &svg, qreal devicePixelRatio)
{
    static QHash<QPair<QString, qreal>, QPixmap> cache;
    const QString file = svg.section(QLatin1Char('/'), -1);
    const QPair<QString, qreal> key(file, devicePixelRatio);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(
            key, ColorFilter{Qt::white}.apply(
                     QIcon(assetPath(file)).pixmap(QSize(kIconSize, kIconSize), devicePixelRatio)));
    return *it;
}

namespace {

// Hovers over an entry's content are pointer positions the peer gets on the next refresh.
class PointerTracker : public QObject
{
public:
    PointerTracker(QWidget *watched, FFI *ffi)
        : QObject(watched)
        , m_ffi(ffi)
    {
        watched->setAttribute(Qt::WA_Hover);
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (m_ffi && (type == QEvent::HoverMove || type == QEvent::HoverEnter)) {
            auto *widget = static_cast<QWidget *>(watched);
            const QPointF local = static_cast<QHoverEvent *>(event)->position();
            m_ffi->inputModel->setLastMousePos(widget->mapTo(widget->window(), local));
        }
        return false;
    }

private:
    QPointer<FFI> m_ffi;
};

// The label of an entry, following the language and its label source.
QLabel *entryLabel(WindowContext &context, const MenuLabel &label,
                   const std::shared_ptr<reactive::RxBase> &source, bool enabled, QWidget *parent)
{
    auto *shown = new QLabel(parent);
    shown->setObjectName(QStringLiteral("ToolbarMenuLabel"));
    shown->setTextFormat(Qt::PlainText);
    // Inside a button (a submenu opener, a choice that keeps the menu open) a label would take
    // the button's text role, which the menu's style does not set.
    shown->setForegroundRole(QPalette::WindowText);
    shown->setAttribute(Qt::WA_TransparentForMouseEvents);
    shown->setEnabled(enabled);
    // The menu's text style of the window's theme, grey while disabled.
    const ThemeTextStyle style =
        enabled ? MenuEntryBase::enabledStyle(parent) : MenuEntryBase::disabledStyle(parent);
    shown->setFont(style.font(shown->font()));
    if (style.color.isValid()) {
        QPalette palette = shown->palette();
        palette.setColor(QPalette::WindowText, style.color);
        palette.setColor(QPalette::Disabled, QPalette::WindowText, style.color);
        shown->setPalette(palette);
    }
    const QPointer<WindowContext> window(&context);
    auto apply = [shown, window, label] {
        if (window && label)
            shown->setText(label(*window));
    };
    followLanguage(shown, apply, kTextSlot);
    if (source)
        QObject::connect(source.get(), &reactive::RxBase::changed, shown, apply);
    return shown;
}

// A check mark or a radio dot in front of a label.
class Indicator : public QWidget
{
public:
    Indicator(bool radio, bool on, QWidget *parent)
        : QWidget(parent)
        , m_radio(radio)
        , m_on(on)
    {
        setFixedSize(kIndicatorSize, kIndicatorSize);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(radio ? QStringLiteral("RadioIndicator") : QStringLiteral("CheckIndicator"));
        // For assistive tools (and tests): whether the choice is on.
        setProperty("checked", on);
    }
    bool isOn() const { return m_on; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = QColor::fromRgba(ToolbarTheme::kAccent);
        // The menu's text colour of the window's theme, as the labels beside it.
        const QColor ink = isEnabled() ? MenuEntryBase::enabledStyle(this).color : Qt::gray;
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        if (m_radio) {
            p.setPen(QPen(m_on ? accent : ink, 1.5));
            p.drawEllipse(box);
            if (m_on) {
                p.setPen(Qt::NoPen);
                p.setBrush(accent);
                p.drawEllipse(box.adjusted(3, 3, -3, -3));
            }
            return;
        }
        if (m_on) {
            p.setPen(Qt::NoPen);
            p.setBrush(accent);
            p.drawRoundedRect(box, 2, 2);
            p.setPen(QPen(Qt::white, 2));
            p.drawPolyline(QPolygonF{QPointF(4, 7.5), QPointF(6.5, 10), QPointF(10.5, 4.5)});
        } else {
            p.setPen(QPen(ink, 1.5));
            p.drawRoundedRect(box, 2, 2);
        }
    }

private:
    bool m_radio;
    bool m_on;
};

// The content of one entry. A disabled entry keeps the presses on it to itself: the menu neither
// acts nor closes.
class EntryRow : public QWidget
{
public:
    EntryRow(bool enabled, QWidget *parent)
        : QWidget(parent)
        , m_inert(!enabled)
    {}

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (m_inert)
            event->accept();
        else
            QWidget::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (m_inert)
            event->accept();
        else
            QWidget::mouseReleaseEvent(event);
    }

private:
    bool m_inert;
};

// The content of one entry: an optional indicator, the label, an optional trailing component.
QWidget *entryRow(WindowContext &context, const MenuLabel &label,
                  const std::shared_ptr<reactive::RxBase> &source, bool enabled, QWidget *indicator,
                  const std::function<QWidget *(QWidget *)> &trailing, QWidget *parent)
{
    auto *row = new EntryRow(enabled, parent);
    row->setObjectName(QStringLiteral("ToolbarMenuEntry"));
    row->setMinimumSize(kEntryMinWidth, kEntryHeight);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (indicator) {
        indicator->setParent(row);
        indicator->setEnabled(enabled);
        layout->addWidget(indicator, 0, Qt::AlignVCenter);
    }
    layout->addWidget(entryLabel(context, label, source, enabled, row), 0, Qt::AlignVCenter);
    layout->addStretch(1);
    if (trailing) {
        if (QWidget *extra = trailing(row)) {
            extra->setEnabled(enabled);
            layout->addWidget(extra, 0, Qt::AlignVCenter);
        }
    }
    return row;
}

// A radio entry that keeps the menu open takes its own presses: the menu's item never sees them.
// In a menu it covers its whole item, so that a press beside its label acts as well instead of
// closing the menu.
class StayOpenChoice : public QAbstractButton
{
public:
    explicit StayOpenChoice(QWidget *parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("StayOpenChoice"));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override {}
};

} // namespace

QColor ToolbarTheme::borderColor(const QWidget *widget)
{
    return MyTheme::color(widget).toolbarBorder;
}

QColor ToolbarTheme::dividerColor(const QWidget *widget)
{
    return MyTheme::color(widget).toolbarDivider;
}

PopupMenuStyle ToolbarTheme::defaultMenuStyle(const QWidget *widget)
{
    return {kMenuBorderRadius, menuPadding(), borderColor(widget)};
}

void menuDismissCallback(FFI *ffi)
{
    if (ffi)
        ffi->inputModel->refreshMousePos();
}

PopupMenuItem buildPointerTrackWidget(PopupMenuItem item, FFI *ffi)
{
    if (!item.child)
        return item;
    const QPointer<FFI> session(ffi);
    item.child = [child = item.child, session](PopupMenuScope &scope,
                                               QWidget *parent) -> QWidget * {
        QWidget *content = child(scope, parent);
        if (content && session)
            new PointerTracker(parent ? parent : content, session);
        return content;
    };
    return item;
}

// ---- IconMenuButton ----

IconMenuButton::IconMenuButton(WindowContext &context, Args args, QWidget *parent)
    : QAbstractButton(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("IconMenuButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setTranslatedToolTip(this, context, m_args.tooltip);
    setEnabled(bool(m_args.onPressed));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(m_args.hMargin, m_args.vMargin, m_args.hMargin, m_args.vMargin);
    QWidget *content = nullptr;
    if (m_args.icon) {
        content = m_args.icon(this);
        m_givenIcon = content != nullptr;
    }
    if (!content) {
        auto *label = new QLabel(this);
        label->setPixmap(whiteToolbarIcon(m_args.svg, devicePixelRatioF()));
        label->setAlignment(Qt::AlignCenter);
        content = label;
    }
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(content, 0, Qt::AlignCenter);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The press acts at once: no pointer refresh for the row's own buttons.
        if (m_args.onPressed)
            m_args.onPressed();
    });
}

QColor IconMenuButton::currentBackground() const
{
    return m_hovered ? m_args.hoverColor : m_args.color;
}

QSize IconMenuButton::sizeHint() const
{
    return {m_args.width + 2 * m_args.hMargin, kIconSize + 2 * m_args.vMargin};
}

void IconMenuButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect().marginsRemoved(
                             {m_args.hMargin, m_args.vMargin, m_args.hMargin, m_args.vMargin})),
                         8, 8);
    p.fillPath(shape, currentBackground());
}

void IconMenuButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void IconMenuButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- IconSubmenuButton ----

IconSubmenuButton::IconSubmenuButton(WindowContext &context, FFI *ffi,
                                     ChildrenGetter menuChildrenGetter, const QString &tooltip,
                                     const QString &svg, int width, QWidget *parent)
    : QAbstractButton(parent)
    , m_ffi(ffi)
    , m_getter(std::move(menuChildrenGetter))
    , m_svg(svg)
    , m_width(width)
{
    setUp(context, tooltip, svg);
}

IconSubmenuButton::IconSubmenuButton(WindowContext &context, FFI *ffi,
                                     AsyncChildrenGetter menuChildrenGetter, const QString &tooltip,
                                     const QString &svg, int width, QWidget *parent)
    : QAbstractButton(parent)
    , m_ffi(ffi)
    , m_asyncGetter(std::move(menuChildrenGetter))
    , m_svg(svg)
    , m_width(width)
{
    setUp(context, tooltip, svg);
}

void IconSubmenuButton::setUp(WindowContext &context, const QString &tooltip, const QString &svg)
{
    setObjectName(QStringLiteral("IconSubmenuButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setTranslatedToolTip(this, context, tooltip);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 6, 2, 6);
    auto *label = new QLabel(this);
    if (!svg.isEmpty())
        label->setPixmap(whiteToolbarIcon(svg, devicePixelRatioF()));
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(label, 0, Qt::AlignCenter);
    m_icon = label;
    connect(this, &QAbstractButton::clicked, this, &IconSubmenuButton::openMenu);
}

void IconSubmenuButton::setIconWidget(QWidget *icon)
{
    if (m_icon)
        delete m_icon;
    icon->setParent(this);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout()->addWidget(icon);
    layout()->setAlignment(icon, Qt::AlignCenter);
    m_icon = icon;
}

QSize IconSubmenuButton::sizeHint() const
{
    return {m_width + 4, kIconSize + 12};
}

void IconSubmenuButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect().marginsRemoved({2, 6, 2, 6})), 8, 8);
    p.fillPath(shape, QColor::fromRgba(ToolbarTheme::kAccent));
}

void IconSubmenuButton::openMenu()
{
    // A menu that closed goes away from the event loop: until then it is only forgotten.
    if (m_route && m_route->isOpen()) {
        m_route->pop();
        m_route = nullptr;
        return;
    }
    const int generation = ++m_generation;
    if (m_asyncGetter) {
        holdKeysWhileLoading();
        reactive::spawn(openAsync(QPointer<IconSubmenuButton>(this), generation), "toolbar menu");
        return;
    }
    showItems(m_getter ? m_getter(*this) : QList<PopupMenuItem>());
}

QCoro::Task<void> IconSubmenuButton::openAsync(QPointer<IconSubmenuButton> self, int generation)
{
    QList<PopupMenuItem> items;
    try {
        items = co_await self->m_asyncGetter(self);
    } catch (...) {
        // No entries, no menu: the keys the button held for it go back where they were.
        if (self && generation == self->m_generation)
            self->stopLoading(true);
        throw;
    }
    if (!self || generation != self->m_generation || (self->m_route && self->m_route->isOpen()))
        co_return;
    // Given up when the user went elsewhere meanwhile: to another tab, whose session its entries
    // would not act on, or to another menu, which it would cover.
    if (!self->isVisible()) {
        self->stopLoading(true);
        co_return;
    }
    if (PopupMenuRoute *other = PopupMenuRoute::openIn(self->window())) {
        self->giveUpFor(other);
        co_return;
    }
    // The menu takes the keys from the button as it opens, and gives them back where they were.
    const QPointer<QWidget> before = self->m_keysBefore;
    self->stopLoading(false);
    self->showItems(std::move(items));
    if (self->m_route)
        self->m_route->setKeysBefore(before);
}

void IconSubmenuButton::holdKeysWhileLoading()
{
    QWidget *top = window();
    QWidget *focus = top ? top->focusWidget() : nullptr;
    // Another menu still loading held the keys: it is given up for this one, which keeps the keys
    // for where that one would have given them back.
    auto *other = qobject_cast<IconSubmenuButton *>(focus);
    if (other && other != this && other->m_loading) {
        focus = other->m_keysBefore;
        ++other->m_generation;
        other->stopLoading(false);
    }
    if (!m_loading)
        m_keysBefore = focus != this ? focus : nullptr;
    m_loading = true;
    // Programmatic focus, whatever the button's policy: clicks still leave the keys where they
    // are.
    setFocus(Qt::PopupFocusReason);
}

void IconSubmenuButton::stopLoading(bool giveKeysBack)
{
    if (!m_loading)
        return;
    m_loading = false;
    const QPointer<QWidget> before = std::exchange(m_keysBefore, nullptr);
    if (giveKeysBack && hasFocus() && before && before->isVisible() && before->isEnabled() &&
        before->window() == window())
        before->setFocus(Qt::PopupFocusReason);
}

void IconSubmenuButton::giveUpFor(PopupMenuRoute *other)
{
    ++m_generation;
    // That menu took the keys from the button: they go back where this one's would have.
    if (other->keysBefore() == this)
        other->setKeysBefore(m_keysBefore);
    stopLoading(true);
}

void IconSubmenuButton::keyPressEvent(QKeyEvent *event)
{
    if (!m_loading)
        return QAbstractButton::keyPressEvent(event);
    if (event->key() == Qt::Key_Escape) {
        // Given up before it showed: the entries that come later are dropped.
        ++m_generation;
        stopLoading(true);
    }
    event->accept();
}

void IconSubmenuButton::keyReleaseEvent(QKeyEvent *event)
{
    if (!m_loading)
        return QAbstractButton::keyReleaseEvent(event);
    event->accept();
}

void IconSubmenuButton::focusOutEvent(QFocusEvent *event)
{
    // The user clicked elsewhere before the menu showed (on the picture, into a field): the menu
    // is given up, and the keys are where the user put them. Moves of the page's layers and a
    // window that lost the keyboard for a while give them back to the button.
    if (m_loading && event->reason() == Qt::MouseFocusReason) {
        ++m_generation;
        stopLoading(false);
    }
    // Another menu opened (one that needs no loading) and took the keys: this one is given up.
    if (m_loading && event->reason() == Qt::PopupFocusReason) {
        if (PopupMenuRoute *other = PopupMenuRoute::openIn(window()))
            giveUpFor(other);
    }
    QAbstractButton::focusOutEvent(event);
}

void IconSubmenuButton::showItems(QList<PopupMenuItem> items)
{
    QList<PopupMenuItem> wrapped;
    for (PopupMenuItem &item : items)
        wrapped << buildPointerTrackWidget(std::move(item), m_ffi);
    QWidget *top = window();
    const QRect below(mapTo(top, QPoint(0, height())), QSize(width(), 0));
    m_route = new PopupMenuRoute(this, std::move(wrapped), QRectF(below), std::nullopt,
                                 ToolbarTheme::defaultMenuStyle(this));
}

PopupMenuRoute *IconSubmenuButton::openedMenu() const
{
    return m_route && m_route->isOpen() ? m_route.data() : nullptr;
}

void IconSubmenuButton::rebuild()
{
    if (!m_route || !m_route->isOpen())
        return;
    m_route->pop();
    m_route = nullptr;
    openMenu();
}

// ---- Entries ----

PopupMenuItem toolbarMenuButton(WindowContext &context, FFI *ffi, MenuLabel label,
                                std::function<void()> onPressed,
                                std::function<QWidget *(QWidget *)> trailingIcon,
                                std::shared_ptr<reactive::RxBase> labelSource)
{
    PopupMenuItem item;
    item.height = kEntryHeight;
    item.padding = kEntryPadding;
    const bool enabled = bool(onPressed);
    const QPointer<WindowContext> window(&context);
    item.child = [window, label, trailingIcon, labelSource, enabled](PopupMenuScope &,
                                                                     QWidget *parent) -> QWidget * {
        if (!window)
            return nullptr;
        return entryRow(*window, label, labelSource, enabled, nullptr, trailingIcon, parent);
    };
    if (enabled) {
        const QPointer<FFI> session(ffi);
        item.onTap = [session, onPressed] {
            menuDismissCallback(session);
            onPressed();
        };
    }
    item.enabled = enabled;
    return item;
}

PopupMenuItem ckbMenuButton(WindowContext &context, FFI *ffi, MenuLabel label,
                            std::optional<bool> value,
                            std::function<void(std::optional<bool>)> onChanged)
{
    PopupMenuItem item;
    item.height = kEntryHeight;
    item.padding = kEntryPadding;
    const bool enabled = bool(onChanged);
    const bool on = value.value_or(false);
    const QPointer<WindowContext> window(&context);
    item.child = [window, label, enabled, on](PopupMenuScope &, QWidget *parent) -> QWidget * {
        if (!window)
            return nullptr;
        return entryRow(*window, label, {}, enabled, new Indicator(false, on, nullptr), {}, parent);
    };
    if (enabled) {
        const QPointer<FFI> session(ffi);
        item.onTap = [session, onChanged, on] {
            menuDismissCallback(session);
            onChanged(!on);
        };
    }
    item.enabled = enabled;
    return item;
}

PopupMenuItem rdoMenuButton(WindowContext &context, FFI *ffi, MenuLabel label, bool selected,
                            std::function<void()> onChosen, bool closeOnActivate)
{
    PopupMenuItem item;
    item.height = kEntryHeight;
    item.padding = kEntryPadding;
    const bool enabled = bool(onChosen);
    const QPointer<WindowContext> window(&context);
    const QPointer<FFI> session(ffi);
    if (enabled && closeOnActivate) {
        item.onTap = [session, onChosen] {
            menuDismissCallback(session);
            onChosen();
        };
    }
    const bool stayOpen = enabled && !closeOnActivate;
    item.childFillsItem = stayOpen;
    item.child = [window, label, enabled, selected, stayOpen,
                  onChosen](PopupMenuScope &, QWidget *parent) -> QWidget * {
        if (!window)
            return nullptr;
        // Built inside the menu, so that its texts take the window's theme.
        QWidget *row = entryRow(*window, label, {}, enabled, new Indicator(true, selected, nullptr),
                                {}, parent);
        if (!stayOpen)
            return row;
        auto *choice = new StayOpenChoice(parent);
        choice->layout()->addWidget(row);
        QObject::connect(choice, &QAbstractButton::clicked, choice, [onChosen] { onChosen(); });
        return choice;
    };
    item.enabled = enabled;
    return item;
}

PopupMenuItem toolbarMenuDivider(const QWidget *context)
{
    Q_UNUSED(context);
    PopupMenuItem item = PopupMenuItem::divider(ToolbarTheme::kDividerSpaceToAction * 2 + 1);
    return item;
}

PopupMenuItem submenuButton(WindowContext &context, FFI *ffi, MenuLabel label,
                            QList<PopupMenuItem> children)
{
    PopupMenuItem item;
    item.height = kEntryHeight;
    item.padding = kEntryPadding;
    // The whole entry opens the submenu, which then lies beside the menu, not over it.
    item.childFillsItem = true;
    const QPointer<WindowContext> window(&context);
    const QPointer<FFI> session(ffi);
    item.child = [window, session, label, children](PopupMenuScope &scope,
                                                    QWidget *parent) -> QWidget * {
        if (!window)
            return nullptr;
        auto *opener = new StayOpenChoice(parent);
        opener->setObjectName(QStringLiteral("SubmenuButton"));
        auto arrow = [](QWidget *row) {
            auto *mark = new QLabel(QStringLiteral("\u25B8"), row);
            mark->setObjectName(QStringLiteral("SubmenuArrow"));
            mark->setAttribute(Qt::WA_TransparentForMouseEvents);
            // In the entry's text colour (the opener is a button, whose text role the menu's
            // style does not set).
            mark->setForegroundRole(QPalette::WindowText);
            QPalette palette = mark->palette();
            palette.setColor(QPalette::WindowText, MenuEntryBase::enabledStyle(row).color);
            mark->setPalette(palette);
            return mark;
        };
        opener->layout()->addWidget(entryRow(*window, label, {}, true, nullptr, arrow, opener));
        PopupMenuScope *outer = &scope;
        QObject::connect(
            opener, &QAbstractButton::clicked, opener, [opener, outer, session, children] {
                QList<PopupMenuItem> wrapped;
                for (const PopupMenuItem &child : children)
                    wrapped << buildPointerTrackWidget(child, session);
                QWidget *top = opener->window();
                const QRect beside(opener->mapTo(top, QPoint(opener->width(), 0)),
                                   QSize(0, opener->height()));
                auto *route =
                    new PopupMenuRoute(opener, std::move(wrapped), QRectF(beside), std::nullopt,
                                       ToolbarTheme::defaultMenuStyle(opener));
                const QPointer<QWidget> alive(opener);
                // Leaving the inner menu leaves the whole menu.
                QObject::connect(route, &QObject::destroyed, opener, [alive, outer] {
                    if (alive && outer->canPop())
                        outer->pop();
                });
            });
        return opener;
    };
    return item;
}

QList<PopupMenuItem> toolbarMenuItems(WindowContext &context, FFI *ffi,
                                      const QList<TTextMenu> &records)
{
    QList<PopupMenuItem> items;
    for (const TTextMenu &record : records) {
        if (record.divider)
            items << toolbarMenuDivider(nullptr);
        else
            items << toolbarMenuButton(context, ffi, record.child, record.onPressed,
                                       record.trailingIcon, record.labelSource);
    }
    return items;
}

PopupMenuItem toolbarMenuItem(WindowContext &context, FFI *ffi, const TToggleMenu &record)
{
    return ckbMenuButton(context, ffi, record.child, record.value, record.onChanged);
}

} // namespace lv
