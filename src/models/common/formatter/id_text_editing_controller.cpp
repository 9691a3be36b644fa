/*
 * Converts a peer ID between the grouped text of its field and the spaceless form.
 */
#include "models/common/formatter/id_text_editing_controller.h"

#include "models/common/formatter/id_formatter.h"

namespace lv {

QString IDTextEditingController::id() const
{
    return trimID(text());
}

void IDTextEditingController::setId(const QString &id)
{
    setText(formatID(id));
}

} // namespace lv
