// The public half of the key with which the service signs its update manifests (Ed25519, 32
// bytes, standard Base64). A manifest whose signature this key does not confirm is refused.
#pragma once

#include <string_view>

namespace quorl::update {

inline constexpr std::string_view update_public_key = "6WIkVM3xGuKFHMxMdJ1hAm92CsHl5pAloNDW+o5EwSQ=";

}  // namespace quorl::update
