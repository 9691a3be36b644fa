/*
 * Stores the text and ignores equal values, so a field that writes back what it was just sent
 * causes no further signal.
 */
#include "models/common/text_editing_controller.h"

namespace lv {

void TextEditingController::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged(m_text);
}

} // namespace lv
