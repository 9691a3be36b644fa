/*
 * Wraps a libvterm terminal: bytes go in through write, libvterm parses them and calls back into
 * Private, which records the cursor, keeps the lines that leave the top of the screen and reports
 * changes. Keys go the other way: libvterm encodes them and its output callback hands the text to
 * onOutput, so typing changes the screen only when the other side echoes it. Line numbers rest on
 * m_dropped plus the scrollback's size, so a line lost from the scrollback must raise m_dropped by
 * one. cell() and text() read scrollback and screen as one range.
 */
#include "models/terminal/terminal_emulator.h"

#include <vterm.h>

#include <QByteArray>

#include <algorithm>
#include <deque>
#include <vector>

namespace lv {

// Declared public in the header so that the callback table below can name its static functions.
// libvterm carries a Private pointer as user data, which the callbacks cast back.
struct TerminalEmulator::Private
{
    VTerm *vt = nullptr;
    VTermScreen *screen = nullptr;
    // Lines kept in all, the screen's included.
    int maxLines = 0;
    // The oldest line is at the front. A line keeps the width it had when it scrolled off, which
    // may differ from m_cols after a resize.
    std::deque<std::vector<VTermScreenCell>> scrollback;
    TerminalEmulator *q = nullptr;

    static int damage(VTermRect, void *user)
    {
        static_cast<Private *>(user)->q->changed();
        return 1;
    }
    static int moveCursor(VTermPos pos, VTermPos, int visible, void *user)
    {
        auto *self = static_cast<Private *>(user);
        self->q->m_cursor = QPoint(pos.col, pos.row);
        self->q->m_cursorVisible = visible;
        self->q->changed();
        return 1;
    }
    static int setTermProp(VTermProp prop, VTermValue *val, void *user)
    {
        auto *self = static_cast<Private *>(user);
        // Other properties are accepted without any effect here.
        if (prop == VTERM_PROP_CURSORVISIBLE) {
            self->q->m_cursorVisible = val->boolean;
            self->q->changed();
        }
        return 1;
    }
    static int pushLine(int cols, const VTermScreenCell *cells, void *user)
    {
        auto *self = static_cast<Private *>(user);
        // The screen's rows count towards maxLines: with 10000 lines and 24 rows the scrollback
        // holds at most 9976. A screen as tall as maxLines or taller leaves 0.
        const size_t bound = size_t(std::max(0, self->maxLines - self->q->m_rows));
        // The bound shrinks when the screen grows taller, so several lines may have to go at once.
        while (self->scrollback.size() > bound) {
            self->scrollback.pop_front();
            ++self->q->m_dropped;
        }
        // Without room for history the line is lost at once but still counted, because screenTop()
        // has to move on by one.
        if (bound == 0) {
            ++self->q->m_dropped;
            return 1;
        }
        if (self->scrollback.size() >= bound) {
            // Reuse the oldest line's storage for the newest.
            std::vector<VTermScreenCell> line = std::move(self->scrollback.front());
            self->scrollback.pop_front();
            ++self->q->m_dropped;
            line.assign(cells, cells + cols);
            self->scrollback.push_back(std::move(line));
        } else {
            self->scrollback.emplace_back(cells, cells + cols);
        }
        return 1;
    }
    static int popLine(int cols, VTermScreenCell *cells, void *user)
    {
        // The line keeps its number without a change to m_dropped: screenTop() falls by one as the
        // line becomes the top row again.
        auto *self = static_cast<Private *>(user);
        if (self->scrollback.empty())
            return 0;
        const std::vector<VTermScreenCell> &line = self->scrollback.back();
        const int n = std::min(cols, int(line.size()));
        std::copy(line.begin(), line.begin() + n, cells);
        // A line narrower than the screen is filled up in the colours of its last cell: 80 kept
        // cells on 100 columns leave columns 80 to 99 to fill.
        VTermScreenCell blank{};
        blank.width = 1;
        if (n > 0) {
            blank.fg = line[n - 1].fg;
            blank.bg = line[n - 1].bg;
        }
        for (int i = n; i < cols; ++i)
            cells[i] = blank;
        self->scrollback.pop_back();
        return 1;
    }
    static void output(const char *s, size_t len, void *user)
    {
        auto *self = static_cast<Private *>(user);
        if (self->q->onOutput)
            self->q->onOutput(QString::fromUtf8(s, qsizetype(len)));
    }
};

namespace {

// The order is that of libvterm's struct, and a null entry leaves that event unhandled. libvterm
// keeps only the table's address, so the table has to outlive the emulators.
const VTermScreenCallbacks kCallbacks = {
    &TerminalEmulator::Private::damage,
    nullptr,
    &TerminalEmulator::Private::moveCursor,
    &TerminalEmulator::Private::setTermProp,
    nullptr,
    nullptr,
    &TerminalEmulator::Private::pushLine,
    &TerminalEmulator::Private::popLine,
};

VTermColor rgbColour(QRgb c)
{
    VTermColor out;
    vterm_color_rgb(&out, qRed(c), qGreen(c), qBlue(c));
    return out;
}

VTermModifier vtermModifier(int modifiers)
{
    int out = VTERM_MOD_NONE;
    if (modifiers & TerminalEmulator::shift)
        out |= VTERM_MOD_SHIFT;
    if (modifiers & TerminalEmulator::alt)
        out |= VTERM_MOD_ALT;
    if (modifiers & TerminalEmulator::ctrl)
        out |= VTERM_MOD_CTRL;
    return VTermModifier(out);
}

} // namespace

TerminalEmulator::TerminalEmulator(int maxLines)
    : d(std::make_unique<Private>())
{
    // Set before anything else because the reset below already runs callbacks that go through q.
    d->q = this;
    d->maxLines = maxLines;
    d->vt = vterm_new(m_rows, m_cols);
    vterm_set_utf8(d->vt, 1);
    vterm_output_set_callback(d->vt, &Private::output, d.get());
    d->screen = vterm_obtain_screen(d->vt);
    vterm_screen_set_callbacks(d->screen, &kCallbacks, d.get());
    // Whole rows are enough for a view that repaints at most once a frame.
    vterm_screen_set_damage_merge(d->screen, VTERM_DAMAGE_SCROLL);
    vterm_screen_enable_altscreen(d->screen, 1);
    vterm_screen_reset(d->screen, 1);
    // The empty list leaves libvterm's own 16 colours in place; only the two defaults are set.
    setColours({}, m_fg, m_bg);
}

TerminalEmulator::~TerminalEmulator()
{
    vterm_free(d->vt);
}

// Within a write this only sets a flag, and writeUtf8 sends the notice at its end.
void TerminalEmulator::changed()
{
    if (m_inWrite) {
        m_changedInWrite = true;
        return;
    }
    if (onChanged)
        onChanged();
}

void TerminalEmulator::write(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    writeUtf8(bytes.constData(), size_t(bytes.size()));
}

void TerminalEmulator::writeUtf8(const char *bytes, size_t length)
{
    if (length == 0)
        return;
    // One change notice per write, however many cells it touched.
    m_inWrite = true;
    vterm_input_write(d->vt, bytes, length);
    // libvterm holds merged damage back until it is flushed. This has to happen while m_inWrite is
    // set, so that the callbacks it causes count towards the same notice.
    vterm_screen_flush_damage(d->screen);
    m_inWrite = false;
    m_bytesParsed += length;
    // The flag is cleared before the call, so a listener may write again from within it.
    if (std::exchange(m_changedInWrite, false) && onChanged)
        onChanged();
}

void TerminalEmulator::resize(int columns, int rows, int cellWidth, int cellHeight)
{
    if (columns >= 1 && rows >= 1 && (columns != m_cols || rows != m_rows)) {
        // The new size is stored first because vterm_set_size may push lines into the scrollback,
        // and pushLine takes its bound from m_rows.
        m_cols = columns;
        m_rows = rows;
        vterm_set_size(d->vt, rows, columns);
        vterm_screen_flush_damage(d->screen);
        changed();
    }
    // Sent for an unchanged grid too, since the cell size in pixels may differ. Sizes below 1 are
    // passed on as well, and TerminalModel::onResize turns them away.
    if (onResize)
        onResize(columns, rows, cellWidth, cellHeight);
}

void TerminalEmulator::typeCharacter(char32_t c, int modifiers)
{
    vterm_keyboard_unichar(d->vt, uint32_t(c), vtermModifier(modifiers));
}

void TerminalEmulator::typeKey(Key key, int modifiers, int functionNumber)
{
    VTermKey k = VTERM_KEY_NONE;
    switch (key) {
    case Key::enter:
        k = VTERM_KEY_ENTER;
        break;
    case Key::tab:
        k = VTERM_KEY_TAB;
        break;
    case Key::backspace:
        k = VTERM_KEY_BACKSPACE;
        break;
    case Key::escape:
        k = VTERM_KEY_ESCAPE;
        break;
    case Key::up:
        k = VTERM_KEY_UP;
        break;
    case Key::down:
        k = VTERM_KEY_DOWN;
        break;
    case Key::left:
        k = VTERM_KEY_LEFT;
        break;
    case Key::right:
        k = VTERM_KEY_RIGHT;
        break;
    case Key::insert:
        k = VTERM_KEY_INS;
        break;
    case Key::del:
        k = VTERM_KEY_DEL;
        break;
    case Key::home:
        k = VTERM_KEY_HOME;
        break;
    case Key::end:
        k = VTERM_KEY_END;
        break;
    case Key::pageUp:
        k = VTERM_KEY_PAGEUP;
        break;
    case Key::pageDown:
        k = VTERM_KEY_PAGEDOWN;
        break;
    case Key::function:
        // F1 to F12 are sent; another number, the default 0 included, sends nothing.
        if (functionNumber < 1 || functionNumber > 12)
            return;
        k = VTermKey(VTERM_KEY_FUNCTION(functionNumber));
        break;
    }
    // The bytes depend on modes the program has set, such as application cursor keys, which
    // libvterm keeps track of.
    vterm_keyboard_key(d->vt, k, vtermModifier(modifiers));
}

void TerminalEmulator::paste(const QString &text)
{
    vterm_keyboard_start_paste(d->vt);
    // Line breaks go as Enter does.
    QString normalised = text;
    // The pair goes first, or "\r\n" would end up as two returns. "a\r\nb\nc" is sent as
    // "a\rb\rc".
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    normalised.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    if (onOutput && !normalised.isEmpty())
        onOutput(normalised);
    vterm_keyboard_end_paste(d->vt);
}

void TerminalEmulator::setColours(const QList<QRgb> &sixteen, QRgb foreground, QRgb background)
{
    m_fg = foreground;
    m_bg = background;
    VTermState *state = vterm_obtain_state(d->vt);
    const VTermColor fg = rgbColour(foreground);
    const VTermColor bg = rgbColour(background);
    vterm_state_set_default_colors(state, &fg, &bg);
    // Entries past the sixteenth are ignored, and a shorter list leaves the remaining colours as
    // they are.
    for (int i = 0; i < std::min(16, int(sixteen.size())); ++i) {
        const VTermColor c = rgbColour(sixteen[i]);
        vterm_state_set_palette_color(state, i, &c);
    }
    changed();
}

size_t TerminalEmulator::scrollbackSize() const
{
    return d->scrollback.size();
}

TerminalEmulator::Cell TerminalEmulator::cell(qint64 line, int column) const
{
    Cell out;
    out.fg = m_fg;
    out.bg = m_bg;
    if (column < 0 || column >= m_cols || line < m_dropped)
        return out;
    const qint64 index = line - m_dropped;
    VTermScreenCell c{};
    if (index < qint64(d->scrollback.size())) {
        const std::vector<VTermScreenCell> &row = d->scrollback[size_t(index)];
        // A line kept from a narrower screen has no cell here.
        if (column >= int(row.size()))
            return out;
        c = row[size_t(column)];
    } else {
        const qint64 row = index - qint64(d->scrollback.size());
        if (row >= m_rows)
            return out;
        if (!vterm_screen_get_cell(d->screen, VTermPos{int(row), column}, &c))
            return out;
    }
    for (int i = 0; i < 6 && c.chars[i]; ++i)
        out.chars[i] = char32_t(c.chars[i]);
    out.width = c.width;
    out.bold = c.attrs.bold;
    out.italic = c.attrs.italic;
    out.underline = c.attrs.underline != 0;
    out.strike = c.attrs.strike;
    out.defaultBg = VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
    VTermColor fg = c.fg;
    VTermColor bg = c.bg;
    vterm_screen_convert_color_to_rgb(d->screen, &fg);
    vterm_screen_convert_color_to_rgb(d->screen, &bg);
    out.fg = qRgb(fg.rgb.red, fg.rgb.green, fg.rgb.blue);
    out.bg = qRgb(bg.rgb.red, bg.rgb.green, bg.rgb.blue);
    // After the swap the background is the former text colour, so it has to be painted even where
    // the cell had the default one.
    if (c.attrs.reverse) {
        std::swap(out.fg, out.bg);
        out.defaultBg = false;
    }
    return out;
}

QString TerminalEmulator::text(qint64 fromLine, int fromColumn, qint64 toLine, int toColumn) const
{
    QString out;
    fromLine = std::max(fromLine, m_dropped);
    // A toLine past the end stops at the last kept line, which is then taken to its right edge.
    const qint64 last = std::min(toLine, m_dropped + lineCount() - 1);
    for (qint64 line = fromLine; line <= last; ++line) {
        const int begin = line == fromLine ? std::max(0, fromColumn) : 0;
        const int end = line == toLine ? std::min(toColumn, m_cols) : m_cols;
        QString row;
        for (int col = begin; col < end; ++col) {
            const Cell c = cell(line, col);
            if (c.width == 0)
                continue;
            // A cell without a character still takes up a column, so gaps within a line are kept.
            if (!c.chars[0]) {
                row += QLatin1Char(' ');
                continue;
            }
            for (int i = 0; i < 6 && c.chars[i]; ++i)
                row += QString::fromUcs4(&c.chars[i], 1);
        }
        // Blanks go only from lines taken to their right edge. A last line that ends at column 5
        // of 80 keeps its trailing spaces, since they lie inside the asked range.
        if (line != toLine || end == m_cols) {
            while (row.endsWith(QLatin1Char(' ')))
                row.chop(1);
        }
        out += row;
        if (line != last)
            out += QLatin1Char('\n');
    }
    return out;
}

} // namespace lv
