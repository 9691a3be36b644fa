#pragma once

// The display form of peer IDs: digits in groups of three, the first group taking the remainder.
// IDs are stored and sent without spaces.

#include <QString>

namespace lv {

// The display form of an ID. Text that is not a whole number (after removing spaces and a
// trailing relay marker "/r" or "\r") is returned unchanged.
QString formatID(const QString &id);
// The ID without any space: the form that is stored and sent.
QString trimID(const QString &id);

// A text field's text with its selection and composing range (-1 when there is none).
struct TextEditingValue
{
    QString text;
    int selectionBase = -1;
    int selectionExtent = -1;
    int composingBase = -1;
    int composingExtent = -1;

    bool operator==(const TextEditingValue &other) const = default;
};

// Formats an ID field while the user types; the caret keeps its distance from the end of the
// text. Text put in at once (pasted or dropped) loses the whitespace and line ends around it;
// what is typed key by key stays as typed.
class IDTextInputFormatter
{
public:
    TextEditingValue formatEditUpdate(const TextEditingValue &oldValue,
                                      const TextEditingValue &newValue) const;
};

} // namespace lv
