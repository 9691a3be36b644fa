#pragma once

#include <cstdint>
#include <string>

namespace lvsim {

// A number that orders version texts: up to four dot-separated numeric parts, each below 10000
// (larger ones are capped), missing parts 0, anything after a part's digits ignored.
int64_t versionToNumber(const std::string &version);

} // namespace lvsim
