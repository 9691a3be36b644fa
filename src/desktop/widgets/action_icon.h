#pragma once

// A square icon button of the tab bar: a glyph, a hover background and a translated tooltip.

#include "desktop/widgets/tabbar_glyphs.h"

#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace lv {

class ActionIcon : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kIconSize = 12;
    static constexpr int kBoxSize = 27;
    // The hover background of a close-style button.
    static constexpr quint32 kCloseHover = 0xFFC42B1C;

    ActionIcon(const QString &tooltip, TabbarGlyph glyph, QWidget *parent = nullptr,
               bool isClose = false, int iconSize = kIconSize, int boxSize = kBoxSize);

    void setGlyph(TabbarGlyph glyph);
    TabbarGlyph glyph() const { return m_glyph; }
    // The untranslated tooltip text; empty for none.
    void setTooltipText(const QString &text) { m_tooltip = text; }
    const QString &tooltipText() const { return m_tooltip; }
    bool isHovered() const { return m_hover; }
    bool isCloseStyle() const { return m_isClose; }

    QSize sizeHint() const override { return QSize(m_boxSize, m_boxSize); }

signals:
    // A press started, at the pointer's global position.
    void pressStarted(QPoint globalPos);
    // A press was released over the button.
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void showTooltip();

    QString m_tooltip;
    TabbarGlyph m_glyph;
    bool m_isClose;
    int m_iconSize;
    int m_boxSize;
    bool m_hover = false;
    bool m_pressed = false;
    QTimer m_tooltipTimer;
};

} // namespace lv
