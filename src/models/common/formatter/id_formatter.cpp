#include "models/common/formatter/id_formatter.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace lv {

namespace {

int hexDigit(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    return -1;
}

// Whether text reads as a whole number to a standard integer parser: an optional sign, then
// decimal digits within 64 signed bits, or hexadecimal digits after "0x" within 64 bits.
bool isWholeNumber(const QString &text)
{
    int pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == QLatin1Char('+') || text[pos] == QLatin1Char('-'))) {
        negative = text[pos] == QLatin1Char('-');
        ++pos;
    }
    const bool hex = text.mid(pos, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0;
    if (hex)
        pos += 2;
    if (pos >= text.size())
        return false;
    const quint64 base = hex ? 16 : 10;
    const quint64 limit = hex ? std::numeric_limits<quint64>::max()
                              : quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
    quint64 value = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = hexDigit(text[pos]);
        if (digit < 0 || quint64(digit) >= base)
            return false;
        if (value > (limit - quint64(digit)) / base)
            return false;
        value = value * base + quint64(digit);
    }
    return true;
}

// The text an edit put in at the caret, without the whitespace around it, when it is what a key
// cannot type: more than one character at once (a paste, a drop) or a control character, such as
// the line end a copied ID often carries. A typed character, a space included, stays as typed; a
// line end inside the inserted text stays too, for the ID check to refuse.
TextEditingValue withoutSurroundingWhitespace(const QString &oldText, const TextEditingValue &edit)
{
    const QString &text = edit.text;
    const int caret = edit.selectionBase;
    if (caret < 0 || caret > text.size() || edit.selectionExtent != caret)
        return edit;
    // What follows the caret was there before the edit; what precedes the insertion too.
    const int after = int(text.size()) - caret;
    if (after > oldText.size() ||
        QStringView(oldText).last(after) != QStringView(text).sliced(caret))
        return edit;
    int start = 0;
    const int startLimit = std::min(caret, int(oldText.size()) - after);
    while (start < startLimit && text[start] == oldText[start])
        ++start;
    const QStringView inserted = QStringView(text).mid(start, caret - start);
    if (inserted.isEmpty() ||
        (inserted.size() == 1 && inserted.front().category() != QChar::Other_Control))
        return edit;
    const QStringView kept = inserted.trimmed();
    if (kept.size() == inserted.size())
        return edit;
    TextEditingValue trimmed = edit;
    trimmed.text = text.left(start) + kept.toString() + text.mid(caret);
    trimmed.selectionBase = start + int(kept.size());
    trimmed.selectionExtent = trimmed.selectionBase;
    return trimmed;
}

} // namespace

QString formatID(const QString &id)
{
    QString rest = trimID(id);
    QString suffix;
    if (rest.endsWith(QLatin1String("\\r")) || rest.endsWith(QLatin1String("/r"))) {
        suffix = rest.right(2);
        rest.chop(2);
    }
    if (!isWholeNumber(rest))
        return id;
    if (rest.size() <= 3)
        return rest + suffix;
    QStringList groups;
    int first = rest.size() % 3;
    if (first == 0)
        first = 3;
    groups << rest.left(first);
    for (int i = first; i < rest.size(); i += 3)
        groups << rest.mid(i, 3);
    return groups.join(QLatin1Char(' ')) + suffix;
}

QString trimID(const QString &id)
{
    QString trimmed = id;
    trimmed.remove(QLatin1Char(' '));
    return trimmed;
}

TextEditingValue IDTextInputFormatter::formatEditUpdate(const TextEditingValue &oldValue,
                                                        const TextEditingValue &newValue) const
{
    if (newValue.text.isEmpty()) {
        TextEditingValue cleared = newValue;
        cleared.text.clear();
        return cleared;
    }
    if (newValue.text == oldValue.text)
        return newValue;
    const TextEditingValue edited = withoutSurroundingWhitespace(oldValue.text, newValue);
    TextEditingValue formatted = edited;
    formatted.text = formatID(edited.text);
    // Removing spaces can shorten the text by more than the caret's distance from its start; the
    // caret then stays at the start instead of pointing before the text.
    const int caret =
        std::clamp(int(formatted.text.size()) + edited.selectionBase - int(edited.text.size()), 0,
                   int(formatted.text.size()));
    formatted.selectionBase = caret;
    formatted.selectionExtent = caret;
    return formatted;
}

} // namespace lv
