#pragma once

// The state of one terminal emulator: escape-sequence parsing, the screen, the scrollback (the
// lines scrolled off the top, oldest dropped past a bound), the cursor, key and paste encoding,
// and the colour table its cells resolve to. It knows nothing of painting: a view reads its
// cells and lays it out (resize), and hears of changes through onChanged.
//
// Lines are numbered absolutely: the first line ever written is line 0, and a line keeps its
// number while it scrolls into the scrollback, until it is dropped. firstLine() is the oldest
// kept line, lineCount() the kept lines (scrollback and screen).

#include <QList>
#include <QPoint>
#include <QRgb>
#include <QString>

#include <functional>
#include <memory>

namespace lv {

class TerminalEmulator
{
public:
    static constexpr int kDefaultColumns = 80;
    static constexpr int kDefaultRows = 24;
    static constexpr int kDefaultMaxLines = 10000;

    // One cell as the view paints it; colours resolved through the colour table.
    struct Cell
    {
        char32_t chars[6] = {};
        int width = 1; // 2 for the first half of a wide character, 0 for its second half
        QRgb fg = 0;
        QRgb bg = 0;
        bool bold = false;
        bool italic = false;
        bool underline = false;
        bool strike = false;
        // The cell's background is the default one (the view may let it show through).
        bool defaultBg = true;
    };

    // Key names the view passes, independent of any toolkit.
    enum class Key {
        enter,
        tab,
        backspace,
        escape,
        up,
        down,
        left,
        right,
        insert,
        del,
        home,
        end,
        pageUp,
        pageDown,
        function // with the number in functionNumber
    };
    enum Modifier { none = 0, shift = 1, alt = 2, ctrl = 4 };

    explicit TerminalEmulator(int maxLines = kDefaultMaxLines);
    ~TerminalEmulator();
    TerminalEmulator(const TerminalEmulator &) = delete;
    TerminalEmulator &operator=(const TerminalEmulator &) = delete;

    // Parses text (as UTF-8) into the screen.
    void write(const QString &text);
    void writeUtf8(const char *bytes, size_t length);

    int width() const { return m_cols; }
    int height() const { return m_rows; }

    // The view's layout: the columns and rows that fit and the size of one cell in pixels.
    // Resizes the screen (when columns and rows are at least 1) and reports all four through
    // onResize either way.
    void resize(int columns, int rows, int cellWidth, int cellHeight);

    // What typing, pasting and the emulator's own replies (cursor reports) produce, as text.
    std::function<void(const QString &text)> onOutput;
    std::function<void(int columns, int rows, int cellWidth, int cellHeight)> onResize;
    // The screen, the scrollback or the cursor changed.
    std::function<void()> onChanged;

    void typeCharacter(char32_t c, int modifiers = none);
    void typeKey(Key key, int modifiers = none, int functionNumber = 0);
    // Sends text as a paste (bracketed when the program asked for it).
    void paste(const QString &text);

    // The colour table: 16 colours, then the default foreground and background.
    void setColours(const QList<QRgb> &sixteen, QRgb foreground, QRgb background);
    QRgb defaultForeground() const { return m_fg; }
    QRgb defaultBackground() const { return m_bg; }

    qint64 firstLine() const { return m_dropped; }
    qint64 lineCount() const { return qint64(scrollbackSize()) + m_rows; }
    // The first line of the screen.
    qint64 screenTop() const { return m_dropped + qint64(scrollbackSize()); }
    // A cell of a kept line; a blank cell outside.
    Cell cell(qint64 line, int column) const;
    // The cursor's screen position (column, row).
    QPoint cursor() const { return m_cursor; }
    bool cursorVisible() const { return m_cursorVisible; }
    // The text between two positions (line, column), inclusive of from, exclusive of to, lines
    // joined with '\n' and their trailing blanks dropped.
    QString text(qint64 fromLine, int fromColumn, qint64 toLine, int toColumn) const;

    // How many bytes were parsed since construction.
    quint64 bytesParsed() const { return m_bytesParsed; }

    struct Private;

private:
    size_t scrollbackSize() const;
    void changed();

    std::unique_ptr<Private> d;
    int m_cols = kDefaultColumns;
    int m_rows = kDefaultRows;
    qint64 m_dropped = 0;
    QPoint m_cursor;
    bool m_cursorVisible = true;
    QRgb m_fg = 0xFFCCCCCC;
    QRgb m_bg = 0xFF1E1E1E;
    quint64 m_bytesParsed = 0;
    bool m_inWrite = false;
    bool m_changedInWrite = false;
};

} // namespace lv
