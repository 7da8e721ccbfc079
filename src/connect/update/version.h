// Version texts of releases: numbers separated by '.', compared number by number.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "shell/description/app_identity.h"

namespace quorl::update {

// The running application's version: compared against, and sent in the User-Agent.
inline std::string_view app_version() { return kAppVersion.text; }

// The numbers of a version text, split at every '.'. A piece that is not an unsigned 64-bit
// decimal number (an optional leading '+', then digits only) counts as 0.
std::vector<std::uint64_t> version_parts(std::string_view version);

// True when `offered` is newer than `running`: the first unequal number decides, and when one
// list is a prefix of the other the longer one is newer ("0.15.0.0" is newer than "0.15.0").
bool is_newer_version(std::string_view offered, std::string_view running);

}  // namespace quorl::update
