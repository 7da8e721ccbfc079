// The signature of an update manifest: Ed25519 over "quorl-update\n{version}\n{file}\n{sha256}".
#pragma once

#include <string>
#include <string_view>

#include "connect/update/manifest.h"

namespace quorl::update {

// The signed text: the fixed word, then the manifest's version, file and digest exactly as
// received, joined by line feeds, without a final line feed.
std::string signed_text(const Manifest& manifest);

// True when the manifest's `sig` (standard Base64 of 64 bytes) is a valid signature of
// signed_text() under `public_key` (standard Base64 of 32 bytes).
bool manifest_signature_holds(const Manifest& manifest, std::string_view public_key);

}  // namespace quorl::update
