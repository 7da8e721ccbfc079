// Feeds arbitrary text to the manifest reader (with the signature check and the file-name rule
// behind it) and to the version comparison: the text up to the first line feed is compared with
// the rest, and no two versions may each be newer than the other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "connect/update/manifest.h"
#include "connect/update/update_files.h"
#include "connect/update/update_key.h"
#include "connect/update/update_signature.h"
#include "connect/update/version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorl::update;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto manifest = parse_manifest(text)) {
        (void)manifest_signature_holds(*manifest, update_public_key());
        (void)installer_name_ok(manifest->file);
    }

    const auto cut = text.find('\n');
    const std::string_view a = text.substr(0, cut);
    const std::string_view b = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
    (void)version_parts(a);
    if (is_newer_version(a, b) && is_newer_version(b, a)) std::abort();
    if (is_newer_version(a, a)) std::abort();
    return 0;
}
