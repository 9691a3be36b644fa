#include "ui/widgets/terminal_view.h"

#include "models/terminal/terminal_emulator.h"
#include "models/terminal/terminal_model.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>

#include <cmath>

namespace lv {

namespace {

constexpr int kWheelLines = 3;

int terminalModifiers(Qt::KeyboardModifiers mods)
{
    int out = TerminalEmulator::none;
    if (mods & Qt::ShiftModifier)
        out |= TerminalEmulator::shift;
    if (mods & Qt::AltModifier)
        out |= TerminalEmulator::alt;
    if (mods & Qt::ControlModifier)
        out |= TerminalEmulator::ctrl;
    return out;
}

std::optional<TerminalEmulator::Key> terminalKey(int key)
{
    using K = TerminalEmulator::Key;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return K::enter;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return K::tab;
    case Qt::Key_Backspace:
        return K::backspace;
    case Qt::Key_Escape:
        return K::escape;
    case Qt::Key_Up:
        return K::up;
    case Qt::Key_Down:
        return K::down;
    case Qt::Key_Left:
        return K::left;
    case Qt::Key_Right:
        return K::right;
    case Qt::Key_Insert:
        return K::insert;
    case Qt::Key_Delete:
        return K::del;
    case Qt::Key_Home:
        return K::home;
    case Qt::Key_End:
        return K::end;
    case Qt::Key_PageUp:
        return K::pageUp;
    case Qt::Key_PageDown:
        return K::pageDown;
    default:
        break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return K::function;
    return std::nullopt;
}

// Whether (line, column) lies in the selection [from, to).
bool inSelection(const TerminalSelection &s, qint64 line, int column)
{
    const auto before = [](qint64 l1, int c1, qint64 l2, int c2) {
        return l1 < l2 || (l1 == l2 && c1 < c2);
    };
    return !before(line, column, s.fromLine, s.fromColumn) &&
           before(line, column, s.toLine, s.toColumn);
}

QColor withOpacity(QRgb rgb, double opacity)
{
    QColor c = QColor::fromRgba(rgb);
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}

} // namespace

TerminalView::TerminalView(TerminalEmulator *terminal, TerminalController *controller,
                           QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TerminalView"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAttribute(Qt::WA_InputMethodEnabled);
    setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::NoFocus);
    m_repaintTimer.setSingleShot(true);
    connect(&m_repaintTimer, &QTimer::timeout, this, [this] { update(); });
    setTextStyle({QStringLiteral("monospace")}, 13, 1.2);
    setTerminal(terminal, controller);
}

TerminalView::~TerminalView()
{
    if (m_terminal)
        m_terminal->onChanged = nullptr;
}

void TerminalView::setTerminal(TerminalEmulator *terminal, TerminalController *controller)
{
    if (m_terminal)
        m_terminal->onChanged = nullptr;
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    m_terminal = terminal;
    m_controller = controller;
    if (m_terminal) {
        m_terminal->onChanged = [this] {
            onTerminalChanged();
        };
        m_terminal->setColours(m_theme.colours, m_theme.foreground, m_theme.background);
    }
    if (m_controller)
        connect(m_controller, &TerminalController::selectionChanged, this,
                &TerminalView::scheduleRepaint);
    relayout();
}

void TerminalView::setTheme(const Theme &theme)
{
    m_theme = theme;
    if (m_terminal)
        m_terminal->setColours(m_theme.colours, m_theme.foreground, m_theme.background);
    scheduleRepaint();
}

void TerminalView::setTextStyle(const QStringList &families, int pixelSize, double lineHeight)
{
    m_font = QFont();
    m_font.setFamilies(families);
    m_font.setStyleHint(QFont::Monospace);
    m_font.setFixedPitch(true);
    m_font.setPixelSize(pixelSize);
    m_boldFont = m_font;
    m_boldFont.setBold(true);
    m_lineHeight = lineHeight;
    const QFontMetricsF metrics(m_font);
    m_cellWidth = std::max<qreal>(1, std::ceil(metrics.horizontalAdvance(QLatin1Char('M'))));
    m_cellHeight = std::max<qreal>(1, std::ceil(pixelSize * lineHeight));
    m_ascent = (m_cellHeight - metrics.height()) / 2 + metrics.ascent();
    relayout();
}

void TerminalView::setPadding(const QMarginsF &padding)
{
    if (padding == m_padding)
        return;
    m_padding = padding;
    relayout();
    update();
}

void TerminalView::setBackgroundOpacity(double opacity)
{
    m_backgroundOpacity = opacity;
    update();
}

QSize TerminalView::cellSize() const
{
    return QSize(int(m_cellWidth), int(m_cellHeight));
}

QString TerminalView::selectedText() const
{
    if (!m_terminal || !m_controller || !m_controller->selection())
        return {};
    const TerminalSelection &s = *m_controller->selection();
    return m_terminal->text(s.fromLine, s.fromColumn, s.toLine, s.toColumn);
}

void TerminalView::onTerminalChanged()
{
    scheduleRepaint();
}

void TerminalView::scheduleRepaint()
{
    if (m_repaintTimer.isActive())
        return;
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const qreal rate = screen && screen->refreshRate() > 1 ? screen->refreshRate() : 60;
    m_repaintTimer.start(std::max(1, int(1000 / rate)));
}

void TerminalView::relayout()
{
    if (!m_terminal)
        return;
    const QRectF area = QRectF(rect()).marginsRemoved(m_padding);
    const int columns = int(std::floor(area.width() / m_cellWidth));
    const int rows = int(std::floor(area.height() / m_cellHeight));
    m_terminal->resize(columns, rows, int(m_cellWidth), int(m_cellHeight));
}

void TerminalView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

qint64 TerminalView::topLine() const
{
    return m_terminal ? m_terminal->screenTop() - m_scrollOffset : 0;
}

std::pair<qint64, int> TerminalView::positionAt(QPointF pos) const
{
    const int rows = m_terminal ? m_terminal->height() : 0;
    const int columns = m_terminal ? m_terminal->width() : 0;
    const int row = std::clamp(int(std::floor((pos.y() - m_padding.top()) / m_cellHeight)), 0,
                               std::max(0, rows - 1));
    const int column =
        std::clamp(int(std::round((pos.x() - m_padding.left()) / m_cellWidth)), 0, columns);
    return {topLine() + row, column};
}

void TerminalView::paintEvent(QPaintEvent *)
{
    ++m_paintCount;
    QPainter p(this);
    p.fillRect(rect(), withOpacity(m_theme.background, m_backgroundOpacity));
    if (!m_terminal)
        return;
    const int rows = m_terminal->height();
    const int columns = m_terminal->width();
    const qint64 top = topLine();
    // A plain value and a flag: GCC 12 at -O2 takes the fields of an optional read in the loop
    // below for uninitialised.
    TerminalSelection selection;
    bool hasSelection = false;
    if (m_controller) {
        if (const std::optional<TerminalSelection> current = m_controller->selection()) {
            selection = *current;
            hasSelection = true;
        }
    }
    const QColor selectionColour = QColor::fromRgba(m_theme.selection);
    const qreal x0 = m_padding.left();
    const qreal y0 = m_padding.top();

    for (int r = 0; r < rows; ++r) {
        const qint64 line = top + r;
        const qreal y = y0 + r * m_cellHeight;
        // Runs of cells with the same look are drawn as one text.
        int runStart = 0;
        QString run;
        TerminalEmulator::Cell runCell;
        const auto flush = [&](int end) {
            if (run.trimmed().isEmpty() && !runCell.underline && !runCell.strike) {
                run.clear();
                return;
            }
            p.setFont(runCell.bold ? m_boldFont : m_font);
            p.setPen(QColor::fromRgb(runCell.fg));
            const QRectF box(x0 + runStart * m_cellWidth, y, (end - runStart) * m_cellWidth,
                             m_cellHeight);
            p.drawText(QPointF(box.left(), y + m_ascent), run);
            if (runCell.underline)
                p.drawLine(QPointF(box.left(), y + m_ascent + 2),
                           QPointF(box.right(), y + m_ascent + 2));
            if (runCell.strike)
                p.drawLine(QPointF(box.left(), y + m_cellHeight / 2),
                           QPointF(box.right(), y + m_cellHeight / 2));
            run.clear();
        };
        for (int c = 0; c < columns; ++c) {
            const TerminalEmulator::Cell cell = m_terminal->cell(line, c);
            if (cell.width == 0)
                continue;
            const int span = std::max(1, cell.width);
            if (!cell.defaultBg)
                p.fillRect(QRectF(x0 + c * m_cellWidth, y, span * m_cellWidth, m_cellHeight),
                           QColor::fromRgb(cell.bg));
            const bool sameLook = cell.fg == runCell.fg && cell.bold == runCell.bold &&
                                  cell.underline == runCell.underline &&
                                  cell.strike == runCell.strike && span == 1 && !run.isEmpty();
            if (!sameLook) {
                flush(c);
                runStart = c;
                runCell = cell;
            }
            if (!cell.chars[0]) {
                run += QLatin1Char(' ');
            } else {
                for (int i = 0; i < 6 && cell.chars[i]; ++i)
                    run += QString::fromUcs4(&cell.chars[i], 1);
            }
            if (span > 1) {
                // A wide character stands alone so that the next cell starts in its column.
                flush(c + span);
                runStart = c + span;
            }
            if (hasSelection && inSelection(selection, line, c))
                p.fillRect(QRectF(x0 + c * m_cellWidth, y, span * m_cellWidth, m_cellHeight),
                           selectionColour);
        }
        flush(columns);
    }

    if (m_terminal->cursorVisible() && m_scrollOffset == 0) {
        const QPoint cur = m_terminal->cursor();
        const QRectF box(x0 + cur.x() * m_cellWidth, y0 + cur.y() * m_cellHeight, m_cellWidth,
                         m_cellHeight);
        if (hasFocus()) {
            p.fillRect(box, QColor::fromRgba(m_theme.cursor));
        } else {
            p.setPen(QColor::fromRgba(m_theme.cursor));
            p.setBrush(Qt::NoBrush);
            p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }
}

void TerminalView::keyPressEvent(QKeyEvent *event)
{
    if (!m_terminal) {
        QWidget::keyPressEvent(event);
        return;
    }
    const int mods = terminalModifiers(event->modifiers());
    m_scrollOffset = 0;
    if (const auto key = terminalKey(event->key())) {
        const int fn = event->key() >= Qt::Key_F1 && event->key() <= Qt::Key_F12
                           ? event->key() - Qt::Key_F1 + 1
                           : 0;
        m_terminal->typeKey(
            *key, event->key() == Qt::Key_Backtab ? mods | TerminalEmulator::shift : mods, fn);
        event->accept();
        return;
    }
    if ((mods & TerminalEmulator::ctrl) && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z) {
        m_terminal->typeCharacter(char32_t('a' + (event->key() - Qt::Key_A)), mods);
        event->accept();
        return;
    }
    const QString text = event->text();
    if (text.isEmpty() || (text.size() == 1 && text.at(0).unicode() < 0x20)) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The character carries what Shift did already.
    const int rest = mods & ~TerminalEmulator::shift;
    for (const char32_t c : text.toUcs4())
        m_terminal->typeCharacter(c, rest);
    event->accept();
}

void TerminalView::inputMethodEvent(QInputMethodEvent *event)
{
    if (m_terminal && !event->commitString().isEmpty()) {
        for (const char32_t c : event->commitString().toUcs4())
            m_terminal->typeCharacter(c);
    }
    event->accept();
}

bool TerminalView::event(QEvent *event)
{
    // Tab and Shift+Tab belong to the shell, not to the focus chain.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::event(event);
}

void TerminalView::wheelEvent(QWheelEvent *event)
{
    if (!m_terminal)
        return;
    const int steps = event->angleDelta().y() / 120;
    const int kept = int(m_terminal->screenTop() - m_terminal->firstLine());
    m_scrollOffset = std::clamp(m_scrollOffset + steps * kWheelLines, 0, kept);
    scheduleRepaint();
    event->accept();
}

void TerminalView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        emit secondaryPressed();
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        if (focusPolicy() != Qt::NoFocus)
            setFocus(Qt::MouseFocusReason);
        m_dragAnchor = positionAt(event->position());
        if (m_controller)
            m_controller->clearSelection();
        event->accept();
    }
}

void TerminalView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragAnchor || !m_controller || !(event->buttons() & Qt::LeftButton))
        return;
    auto a = *m_dragAnchor;
    auto b = positionAt(event->position());
    if (b < a)
        std::swap(a, b);
    if (a == b)
        m_controller->clearSelection();
    else
        m_controller->setSelection({a.first, a.second, b.first, b.second});
}

void TerminalView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragAnchor.reset();
}

} // namespace lv
