/*
 * Defines the abstract code input's destructor out of line.
 */
#include "common/widgets/validation_field.h"

namespace lv {

ValidationField::~ValidationField() = default;

} // namespace lv
