#pragma once

// The view of a terminal emulator: paints its cells (colours, bold, underline, wide characters),
// the cursor and the selection, scrolls back through the kept lines with the wheel, selects with
// the left button, turns keys into the emulator's key input, and lays the emulator out to the
// columns and rows that fit (reported through the emulator's resize). Repaints are coalesced to
// the screen's refresh: however much output arrives, the view paints at most once a frame.

#include <QColor>
#include <QFont>
#include <QList>
#include <QMarginsF>
#include <QPointer>
#include <QRgb>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace lv {

class TerminalController;
class TerminalEmulator;

class TerminalView : public QWidget
{
    Q_OBJECT
public:
    struct Theme
    {
        QRgb cursor = 0xAAAEAFAD;
        QRgb selection = 0xAAAEAFAD;
        QRgb foreground = 0xFFCCCCCC;
        QRgb background = 0xFF1E1E1E;
        // black, red, green, yellow, blue, magenta, cyan, white, then the bright ones.
        QList<QRgb> colours;
    };

    // Neither is owned; both must outlive the view or the view must be told (setTerminal).
    TerminalView(TerminalEmulator *terminal, TerminalController *controller,
                 QWidget *parent = nullptr);
    ~TerminalView() override;

    void setTerminal(TerminalEmulator *terminal, TerminalController *controller);
    void setTheme(const Theme &theme);
    // The font's families in order of preference, its pixel size and the line height factor.
    void setTextStyle(const QStringList &families, int pixelSize, double lineHeight);
    void setPadding(const QMarginsF &padding);
    QMarginsF padding() const { return m_padding; }
    void setBackgroundOpacity(double opacity);

    QSize cellSize() const;
    // The text of the selection, empty when there is none.
    QString selectedText() const;
    // How many lines the view is scrolled back from the bottom.
    int scrollOffset() const { return m_scrollOffset; }
    // How many repaints ran; for tests and benchmarks of the coalescing.
    int paintCount() const { return m_paintCount; }

signals:
    // The right button went down over the view.
    void secondaryPressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void scheduleRepaint();
    void relayout();
    void onTerminalChanged();
    // The buffer position (line, column) under a point of the view.
    std::pair<qint64, int> positionAt(QPointF pos) const;
    qint64 topLine() const;

    TerminalEmulator *m_terminal = nullptr;
    QPointer<TerminalController> m_controller;
    Theme m_theme;
    QFont m_font;
    QFont m_boldFont;
    double m_lineHeight = 1.2;
    QMarginsF m_padding{5, 2, 5, 2};
    double m_backgroundOpacity = 1.0;
    qreal m_cellWidth = 8;
    qreal m_cellHeight = 16;
    qreal m_ascent = 12;
    int m_scrollOffset = 0;
    QTimer m_repaintTimer;
    int m_paintCount = 0;
    std::optional<std::pair<qint64, int>> m_dragAnchor;
};

} // namespace lv
