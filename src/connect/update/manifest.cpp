/*
 * Parses manifest text as strict JSON and decodes it into a Manifest; a JSON error and a decoding
 * error give the same broken-manifest text.
 */
#include "connect/update/manifest.h"

#include "core/json_text.h"

namespace quorl::update {

Result<Manifest> parse_manifest(std::string_view text) {
    auto value = parse_json_strict(text);
    if (!value) return fail(std::string(manifest_broken_text));
    auto manifest = decode<Manifest>(*value);
    if (!manifest) return fail(std::string(manifest_broken_text));
    return std::move(manifest).value();
}

}  // namespace quorl::update
