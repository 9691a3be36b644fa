#pragma once

// The strip of tabs in a window's tab bar: painted, scrolled horizontally, one entry per tab of
// the window's controller. Presses on the strip's free space are left to the bar (window drags
// and double clicks).

#include "desktop/tabs/desktop_tab_controller.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

namespace reactive {
class Debouncer;
}

// What a window adds to a tab beyond its icon and label: a connection picture with its tooltip
// before the label, and an unread count after it.
struct TabDecoration
{
    QPixmap leading;
    QString leadingTooltip;
    int unread = 0;
};

class DesktopTabStrip : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kIconSize = 18;
    static constexpr int kCloseButtonWidth = 18;
    static constexpr int kDefaultMaxLabelWidth = 200;
    // Entries less visible than this count as hidden (the hidden-tabs menu lists them).
    static constexpr double kVisibleFraction = 0.75;
    static constexpr double kWheelFactor = 2.5;

    struct Options
    {
        std::function<QString(const QString &label)> labelGetter;
        std::function<std::optional<TabDecoration>(const QString &key)> decoration;
        int maxLabelWidth = kDefaultMaxLabelWidth;
        std::optional<QColor> selectedBorderColor;
    };

    DesktopTabStrip(DesktopTabController &controller, Options options, QWidget *parent = nullptr);
    ~DesktopTabStrip() override;

    // One entry's place in the strip's content (offset 0).
    struct Entry
    {
        QString key;
        QString label; // as shown (before eliding)
        QRectF rect;
        QRectF iconRect;    // empty without icons
        QRectF leadingRect; // empty without a decoration picture
        QRectF labelRect;
        QRectF badgeRect; // empty without unread messages
        QRectF closeRect; // empty when not closable
        bool closable = false;
        bool showDivider = false;
    };

    const QList<Entry> &entries() const { return m_entries; }
    // What the window added to the entry at index; none without a decoration.
    std::optional<TabDecoration> decorationAt(int index) const
    {
        return m_decorations.value(index);
    }
    double offset() const { return m_offset; }
    double contentWidth() const;
    double maxScroll() const;
    int hoveredIndex() const { return m_hovered; }
    // The keys of the tabs less than three quarters visible.
    const QStringList &invisibleTabKeys() const { return m_invisible; }
    // The label shown for a tab (through the label getter, translated in the main window).
    QString shownLabel(const TabInfo &tab) const;
    // The label shown for key (its label, the key when no tab has it).
    QString shownLabel(const QString &key) const;
    // The tab entry at a point of the widget, -1 for free space.
    int entryAt(const QPointF &point) const;
    // Re-reads labels and decorations and redraws.
    void rebuild();
    // Re-reads only the decorations (a connection type or unread count changed) and redraws.
    void refreshDecorations();
    // Scrolls by the least distance that shows item index fully; animated.
    void bringIntoView(int index);
    void setOffset(double offset);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, 28); }

signals:
    void invisibleTabKeysChanged(const QStringList &keys);
    // A secondary press on a tab asks for its menu at a global position (the frame decides
    // whether there is one).
    void tabMenuRequested(const QString &key, QPoint globalPos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void layoutEntries();
    void updateVisibility();
    void animateTo(double target, int durationMs);
    void applyWheel();
    bool isMainWithOneTab() const;

    DesktopTabController &m_controller;
    Options m_options;
    QList<Entry> m_entries;
    QList<std::optional<TabDecoration>> m_decorations;
    double m_offset = 0;
    int m_hovered = -1;
    bool m_closeHovered = false;
    int m_pressed = -1;
    bool m_pressedClose = false;
    QStringList m_invisible;
    QVariantAnimation m_animation;
    std::unique_ptr<reactive::Debouncer> m_scrollDebounce;
    double m_lastWheelDelta = 0;
};

} // namespace lv
