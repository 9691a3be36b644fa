/*
 * Lays out, paints and scrolls the row of tabs, and turns mouse input into calls on the
 * controller. A state change leads to rebuild, which copies the tabs into entries, and
 * layoutEntries then gives them rectangles in content coordinates that start at 0 and ignore
 * scrolling. Painting subtracts m_offset from these and hit tests add it to the mouse position.
 * Entries and decorations run parallel to the controller's tabs, except that a main window with a
 * single tab has no entries. Changes of the offset, the width or the layout end in
 * updateVisibility, which reports the keys of tabs that are scrolled out of view.
 */
#include "desktop/tabs/desktop_tab_strip.h"

#include "context/window_context.h"
#include "desktop/widgets/tabbar_glyphs.h"
#include "desktop/widgets/tabbar_theme.h"
#include "models/common/common.h"
#include "reactive/debouncer.h"
#include "ui/widgets/language_follower.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace lv {

namespace {

// Horizontal spacing inside a tab. A tab with a 60 wide label, no icons and no close button takes
// 10 + 60 + 5 + 1 for the divider = 76; an unread badge adds 4 + 16 and makes it 96.
constexpr double kPadBefore = 10;
constexpr double kPadAfter = 5;
constexpr double kIconGap = 5;
constexpr double kCloseGap = 10;
constexpr double kBadgeGap = 4;
constexpr double kBadgeSize = 16;
constexpr double kDividerInset = 10;
constexpr int kBringIntoViewMs = 300;
constexpr int kWheelAnimationMs = 200;
constexpr int kWheelDebounceMs = 50;

// Recolours an icon: SourceIn keeps the pixmap's alpha and replaces its colours, so only the
// icon's shape matters. The pixmap is requested at the device's pixel ratio to stay sharp on
// scaled screens.
void drawTinted(QPainter &painter, const QRectF &rect, const QIcon &icon, const QColor &color)
{
    const qreal ratio = painter.device()->devicePixelRatioF();
    QPixmap pixmap = icon.pixmap(rect.size().toSize(), ratio);
    QPainter tint(&pixmap);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(pixmap.rect(), color);
    // The tinting painter has to let go of the pixmap before it is drawn.
    tint.end();
    painter.drawPixmap(rect.topLeft(), pixmap);
}

} // namespace

DesktopTabStrip::DesktopTabStrip(DesktopTabController &controller, Options options, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_options(std::move(options))
    , m_scrollDebounce(
          std::make_unique<reactive::Debouncer>(std::chrono::milliseconds(kWheelDebounceMs)))
{
    // Without tracking, move events arrive only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_animation.setEasingCurve(QEasingCurve::InOutQuad);
    // Animation steps pass through setOffset, so they are clamped again if the content or the
    // width changes on the way.
    connect(&m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setOffset(value.toDouble()); });
    controller.state.subscribe(this, [this] { rebuild(); });
    // From here on the controller's delayed jumps can scroll this strip.
    controller.state.modify([this](DesktopTabState &s) {
        s.scrollController.bringIntoView = [this](int index) {
            bringIntoView(index);
        };
    });
    // The controller may already hold tabs when the strip is made.
    rebuild();
    // The labels of the main window's tabs and the tabs' tooltips are translations.
    onLanguageChange(this, [this] { rebuild(); });
}

DesktopTabStrip::~DesktopTabStrip()
{
    // The controller may outlive the strip (it lives as long as the window's root page).
    DesktopTabState &s = const_cast<DesktopTabState &>(m_controller.state.value());
    // A delayed jump may still be pending, and it would otherwise call into the deleted strip. The
    // write bypasses modify so that no subscriber is notified during destruction.
    s.scrollController.bringIntoView = nullptr;
}

bool DesktopTabStrip::isMainWithOneTab() const
{
    return m_controller.tabType == DesktopTabType::main && m_controller.length() == 1;
}

// The main window translates the label, or shows it as it is when no context is found. Other
// windows pass it through labelGetter if one is set.
QString DesktopTabStrip::shownLabel(const TabInfo &tab) const
{
    if (m_controller.tabType == DesktopTabType::main) {
        WindowContext *context = WindowContext::of(this);
        return context ? translate(*context, tab.label) : tab.label;
    }
    return m_options.labelGetter ? m_options.labelGetter(tab.label) : tab.label;
}

// This overload hands the key itself to labelGetter. Without a getter it looks up the tab's label,
// and an unknown key is returned unchanged.
QString DesktopTabStrip::shownLabel(const QString &key) const
{
    if (m_options.labelGetter)
        return m_options.labelGetter(key);
    const int index = m_controller.indexOf(key);
    return index < 0 ? key : m_controller.tabs().at(index).label;
}

// Entries follow one another from 0, so the right edge of the last one is the total width.
double DesktopTabStrip::contentWidth() const
{
    return m_entries.isEmpty() ? 0 : m_entries.last().rect.right();
}

// The largest useful offset: 900 of content in a strip 600 wide gives 300, and content that fits
// gives 0.
double DesktopTabStrip::maxScroll() const
{
    return std::max(0.0, contentWidth() - width());
}

// Entries and decorations are appended in pairs, since the layout reads both by the same index.
void DesktopTabStrip::rebuild()
{
    m_decorations.clear();
    m_entries.clear();
    if (!isMainWithOneTab()) {
        for (const TabInfo &tab : m_controller.tabs()) {
            Entry entry;
            entry.key = tab.key;
            entry.label = shownLabel(tab);
            entry.closable = tab.closable;
            m_entries << entry;
            m_decorations << (m_options.decoration ? m_options.decoration(tab.key) : std::nullopt);
        }
    }
    // Comes before updateGeometry, because sizeHint is computed from the new rectangles.
    layoutEntries();
    updateGeometry();
    update();
}

void DesktopTabStrip::refreshDecorations()
{
    const QList<TabInfo> &tabs = m_controller.tabs();
    // The sizes also differ for a lone main tab, which has no entry; updating by index would then
    // run past the end.
    if (tabs.size() != m_entries.size())
        return rebuild();
    // A label is read again too: the peer's host is known once its connection is, and nothing
    // else lays the tabs out again after the last one was added.
    for (int i = 0; i < tabs.size(); ++i) {
        m_entries[i].label = shownLabel(tabs.at(i));
        m_decorations[i] =
            m_options.decoration ? m_options.decoration(tabs.at(i).key) : std::nullopt;
    }
    layoutEntries();
    updateGeometry();
    update();
}

// Walks x across the tabs while cx places the parts inside one tab. Optional parts that are absent
// keep an empty rectangle, which painting and tooltips use as the sign to skip them. There must be
// no more entries than tabs, because both are read by the same index.
void DesktopTabStrip::layoutEntries()
{
    const QList<TabInfo> &tabs = m_controller.tabs();
    const int selected = m_controller.selected();
    const QFontMetricsF metrics(font());
    const double height = m_controller.tabType == DesktopTabType::main ? 27 : 28;
    double x = 0;
    for (int i = 0; i < m_entries.size(); ++i) {
        Entry &e = m_entries[i];
        const TabInfo &tab = tabs.at(i);
        const std::optional<TabDecoration> &decoration = m_decorations.at(i);
        double cx = x + kPadBefore;
        const double mid = height / 2;
        e.iconRect = {};
        if (!tab.selectedIcon.isNull() && !tab.unselectedIcon.isNull()) {
            e.iconRect = QRectF(cx, mid - kIconSize / 2.0, kIconSize, kIconSize);
            cx += kIconSize + kIconGap;
        }
        e.leadingRect = {};
        if (decoration && !decoration->leading.isNull()) {
            e.leadingRect = QRectF(cx, mid - kIconSize / 2.0, kIconSize, kIconSize);
            cx += kIconSize + kIconGap;
        }
        // Rounded up so that a label does not lose a fraction of a pixel, then capped. With a
        // limit of 100, a text of 83.2 gets 84 and one of 300 gets 100 and is elided when painted.
        const double labelWidth = std::min<double>(std::ceil(metrics.horizontalAdvance(e.label)),
                                                   m_options.maxLabelWidth);
        e.labelRect = QRectF(cx, 0, labelWidth, height);
        cx += labelWidth;
        e.badgeRect = {};
        if (decoration && decoration->unread > 0) {
            cx += kBadgeGap;
            e.badgeRect = QRectF(cx, mid - kBadgeSize / 2, kBadgeSize, kBadgeSize);
            cx += kBadgeSize;
        }
        e.closeRect = {};
        // Space for the button is reserved whether or not the tab is hovered, so tabs do not shift
        // under the mouse.
        if (e.closable) {
            cx += kCloseGap;
            e.closeRect =
                QRectF(cx, mid - kCloseButtonWidth / 2.0, kCloseButtonWidth, kCloseButtonWidth);
            cx += kCloseButtonWidth;
        }
        cx += kPadAfter + 1; // the divider
        e.rect = QRectF(x, 0, cx - x, height);
        // No line next to the selected tab, on either side.
        e.showDivider = i != selected && i + 1 != selected;
        x = cx;
    }
    // Fewer or narrower tabs may have lowered the limit. Visibility is worked out afterwards, as
    // it depends on both the offset and the rectangles.
    m_offset = std::clamp(m_offset, 0.0, maxScroll());
    updateVisibility();
}

QSize DesktopTabStrip::sizeHint() const
{
    return QSize(int(std::ceil(contentWidth())), 28);
}

// Takes a point in widget coordinates and adds the offset itself, so callers must not add it. A
// point exactly on the border of two tabs belongs to the left one, the first match.
int DesktopTabStrip::entryAt(const QPointF &point) const
{
    const QPointF p = point + QPointF(m_offset, 0);
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).rect.contains(p))
            return i;
    }
    return -1;
}

void DesktopTabStrip::setOffset(double offset)
{
    // Without overflow the limit is 0, so the strip goes back to its start.
    const double clamped = std::clamp(offset, 0.0, maxScroll());
    if (clamped == m_offset)
        return;
    m_offset = clamped;
    updateVisibility();
    update();
}

// A running animation is stopped first, and the new one starts from wherever the strip is at that
// moment. If that is already the target, the strip just stays there.
void DesktopTabStrip::animateTo(double target, int durationMs)
{
    target = std::clamp(target, 0.0, maxScroll());
    m_animation.stop();
    if (target == m_offset)
        return;
    m_animation.setStartValue(m_offset);
    m_animation.setEndValue(target);
    m_animation.setDuration(durationMs);
    m_animation.start();
}

// Scrolls the least distance that shows the tab. With 10 tabs, a content width of 1000, a strip of
// 300 and offset 0, index 5 spans 500 to 600, so the target is 600 - 300 = 300. A tab already
// inside the view leaves the target at the current offset.
void DesktopTabStrip::bringIntoView(int index)
{
    const int count = int(m_entries.size());
    if (index < 0 || index >= count)
        return;
    // Items are taken as equally wide.
    const double itemWidth = contentWidth() / count;
    const double start = index * itemWidth;
    const double end = start + itemWidth;
    double target = m_offset;
    if (start < m_offset)
        target = start;
    else if (end > m_offset + width())
        target = end - width();
    animateTo(target, kBringIntoViewMs);
}

void DesktopTabStrip::updateVisibility()
{
    // Starts from the previous list, so keys that stay hidden keep their order and newly hidden
    // ones are appended.
    QStringList invisible = m_invisible;
    const double left = m_offset;
    const double right = m_offset + width();
    for (const Entry &e : std::as_const(m_entries)) {
        // The overlap of the tab with the view. A tab from 250 to 350 in a strip 300 wide at
        // offset 0 shows 50 of its 100, a fraction of 0.5. Tabs outside the view would give a
        // negative overlap, hence the max with 0.
        const double shown =
            std::max(0.0, std::min(right, e.rect.right()) - std::max(left, e.rect.left()));
        const double fraction = e.rect.width() > 0 ? shown / e.rect.width() : 0;
        if (fraction >= kVisibleFraction) {
            invisible.removeAll(e.key);
        } else if (!invisible.contains(e.key)) {
            invisible << e.key;
        }
    }
    // Keys of tabs that have left the controller have no entry to clear them in the loop above.
    invisible.erase(
        std::remove_if(invisible.begin(), invisible.end(),
                       [this](const QString &key) { return m_controller.indexOf(key) < 0; }),
        invisible.end());
    if (invisible != m_invisible) {
        // Stored before the signal, so a slot that causes another update compares against the new
        // list.
        m_invisible = invisible;
        emit invisibleTabKeysChanged(m_invisible);
    }
}

void DesktopTabStrip::paintEvent(QPaintEvent *)
{
    const TabbarTheme &theme = TabbarTheme::of(this);
    const QList<TabInfo> &tabs = m_controller.tabs();
    const int selected = m_controller.selected();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on the content coordinates of the entries can be used for drawing as they are.
    painter.translate(-m_offset, 0);
    // Both sizes are checked because the controller's remove shortens its list before it notifies,
    // so the entries can briefly be ahead.
    for (int i = 0; i < m_entries.size() && i < tabs.size(); ++i) {
        const Entry &e = m_entries.at(i);
        const bool isSelected = i == selected;
        if (isSelected) {
            painter.fillRect(e.rect, theme.selectedTabBackground);
            if (m_options.selectedBorderColor)
                painter.fillRect(QRectF(e.rect.left(), e.rect.bottom() - 1, e.rect.width(), 1),
                                 *m_options.selectedBorderColor);
        }
        if (!e.iconRect.isEmpty()) {
            drawTinted(painter, e.iconRect,
                       isSelected ? tabs.at(i).selectedIcon : tabs.at(i).unselectedIcon,
                       isSelected ? theme.tabIconSelected : theme.tabIconUnselected);
        }
        const std::optional<TabDecoration> &decoration = m_decorations.value(i);
        // The rectangle is set only when the layout saw a decoration with a pixmap, so decoration
        // holds a value here; the same goes for the badge below.
        if (!e.leadingRect.isEmpty())
            painter.drawPixmap(e.leadingRect.toRect(), decoration->leading);
        painter.setPen(isSelected ? theme.labelSelected : theme.labelUnselected);
        // The extra half pixel keeps rounding from eliding a label that fits exactly.
        const QString shown =
            QFontMetricsF(font()).elidedText(e.label, Qt::ElideRight, e.labelRect.width() + 0.5);
        painter.drawText(e.labelRect, Qt::AlignCenter | Qt::TextSingleLine, shown);
        if (!e.badgeRect.isEmpty()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(Qt::red));
            painter.drawEllipse(e.badgeRect);
            QFont small = font();
            small.setPixelSize(10);
            painter.setFont(small);
            painter.setPen(Qt::white);
            painter.drawText(e.badgeRect, Qt::AlignCenter, QString::number(decoration->unread));
            // The small font is for the badge only; the labels of the tabs that follow need the
            // normal one again.
            painter.setFont(font());
        }
        if (e.closable && i == m_hovered) {
            if (m_closeHovered) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(theme.closeHover);
                painter.drawEllipse(e.closeRect);
            }
            paintTabbarGlyph(painter, e.closeRect, TabbarGlyph::close,
                             isSelected ? theme.iconSelected : theme.iconUnselected, 10);
        }
        if (e.showDivider) {
            // The inset applies at the top and the bottom: a tab 28 high gets a line of 28 - 20 =
            // 8.
            painter.fillRect(
                QRectF(e.rect.right() - 1, kDividerInset, 1, e.rect.height() - 2 * kDividerInset),
                theme.tabDivider);
        }
    }
}

// A left press only remembers the tab and whether it hit the close button; the action waits for
// the release. A right press asks for the menu at once.
void DesktopTabStrip::mousePressEvent(QMouseEvent *event)
{
    const int index = entryAt(event->position());
    if (index < 0) {
        // Free space: the bar moves the window or toggles maximise.
        event->ignore();
        return;
    }
    event->accept();
    const Entry &e = m_entries.at(index);
    if (event->button() == Qt::RightButton) {
        emit tabMenuRequested(e.key, event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = index;
    m_pressedClose = e.closable && e.closeRect.contains(event->position() + QPointF(m_offset, 0));
}

void DesktopTabStrip::mouseReleaseEvent(QMouseEvent *event)
{
    const int pressed = m_pressed;
    const bool pressedClose = m_pressedClose;
    // Cleared before anything below runs, because the callbacks may close tabs and make the
    // remembered index stale.
    m_pressed = -1;
    m_pressedClose = false;
    if (pressed < 0 || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // A drag that started on a tab is taken here and ends nowhere.
    if (entryAt(event->position()) != pressed || pressed >= m_controller.length())
        return;
    // A copy, because removing the tab or running its callbacks can destroy the record in the
    // list.
    const TabInfo tab = m_controller.tabs().at(pressed);
    // The press decided whether this is a close; the release only has to be on the same tab.
    if (pressedClose) {
        if (tab.onTabCloseButton)
            tab.onTabCloseButton();
        else
            m_controller.remove(pressed);
        return;
    }
    // The selection is made first, so onTap already finds the tab selected.
    m_controller.jumpTo(pressed);
    if (tab.onTap)
        tab.onTap();
}

void DesktopTabStrip::mouseMoveEvent(QMouseEvent *event)
{
    const int index = entryAt(event->position());
    const bool onClose =
        index >= 0 && m_entries.at(index).closable &&
        m_entries.at(index).closeRect.contains(event->position() + QPointF(m_offset, 0));
    // Repaints only when the hovered part changes, not on every mouse move.
    if (index != m_hovered || onClose != m_closeHovered) {
        m_hovered = index;
        m_closeHovered = onClose;
        setCursor(onClose ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
    if (index < 0)
        event->ignore();
}

void DesktopTabStrip::leaveEvent(QEvent *)
{
    m_hovered = -1;
    m_closeHovered = false;
    update();
}

void DesktopTabStrip::wheelEvent(QWheelEvent *event)
{
    // With nothing to scroll, the event is left to the parent widget.
    if (maxScroll() <= 0) {
        event->ignore();
        return;
    }
    event->accept();
    const QPoint pixels = event->pixelDelta();
    // Touchpads and similar devices report pixels; a plain wheel reports only an angle, usually
    // 120 per notch.
    m_lastWheelDelta = pixels.isNull() ? event->angleDelta().y() : pixels.y();
    // Only the last event of a quick burst moves the strip.
    m_scrollDebounce->call([this] { applyWheel(); });
}

// Works from the offset at the time it runs, not at the time of the event. A delta of -120 raises
// the offset by 120 times kWheelFactor, within the limits set by animateTo.
void DesktopTabStrip::applyWheel()
{
    // Turning the wheel towards the user moves on to the tabs on the right.
    animateTo(m_offset - kWheelFactor * m_lastWheelDelta, kWheelAnimationMs);
}

// Widening lowers the scroll limit: with 900 of content, growing from 600 to 800 takes an offset
// of 300 back to 100.
void DesktopTabStrip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_offset = std::clamp(m_offset, 0.0, maxScroll());
    updateVisibility();
}

// Font and style events are only noted here and still reach the base class; a tooltip request is
// answered completely.
bool DesktopTabStrip::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::Polish:
        // Labels are measured in the font they are painted in. A window takes its theme's font
        // (or a style sheet's) after its first tabs were added; widths measured in the old font
        // would have the painter cut whole labels short.
        layoutEntries();
        updateGeometry();
        update();
        break;
    default:
        break;
    }
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        // The rectangle test below needs content coordinates, while entryAt takes the position as
        // it is and adds the offset itself.
        const QPointF p = QPointF(help->pos()) + QPointF(m_offset, 0);
        const int index = entryAt(help->pos());
        QString text;
        if (index >= 0) {
            const Entry &e = m_entries.at(index);
            const std::optional<TabDecoration> &decoration = m_decorations.value(index);
            if (!e.leadingRect.isEmpty() && e.leadingRect.contains(p))
                text = decoration->leadingTooltip;
            else if (m_controller.tabType != DesktopTabType::main)
                text = e.label;
        }
        // Hides a tip left over from a neighbouring tab when there is nothing to show here.
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            // Labels and fingerprints come from peers: never rendered as markup.
            QToolTip::showText(help->globalPos(), plainToolTip(text), this);
        }
        return true;
    }
    return QWidget::event(event);
}

} // namespace lv
