/*
 * Defines the code input's virtual destructor, which has no work of its own.
 */
#include "ui/dialogs/validation_field.h"

namespace lv {

ValidationField::~ValidationField() = default;

} // namespace lv
