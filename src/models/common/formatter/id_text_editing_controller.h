#pragma once

#include "models/common/text_editing_controller.h"

namespace lv {

// The text of a peer-ID field: shown grouped, read without spaces.
class IDTextEditingController : public TextEditingController
{
    Q_OBJECT
public:
    using TextEditingController::TextEditingController;

    // The ID as stored and sent (no spaces).
    QString id() const;
    // Shows id in its display form.
    void setId(const QString &id);
};

} // namespace lv
