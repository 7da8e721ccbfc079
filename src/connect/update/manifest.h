// The update manifest "latest.json": the newest release, its installer and its signature.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/record.h"
#include "core/result.h"

namespace quorl::update {

struct Manifest {
    std::string version;  // numbers separated by '.'
    std::string file;     // installer file name, in the manifest's folder
    std::string sha256;   // 64 lower-case hexadecimal digits
    std::uint64_t size = 0;
    std::string notes;    // may be missing in the object form
    std::string sig;      // standard Base64 of the 64-byte Ed25519 signature
};

// The one text every unreadable manifest (and a refused installer name) answers.
inline constexpr std::string_view manifest_broken_text = "манифест обновления повреждён";

// Reads the manifest as a JSON object or as the six-element array in field order.
Result<Manifest> parse_manifest(std::string_view text);

}  // namespace quorl::update

namespace quorl {

template <>
struct RecordSpec<update::Manifest> {
    static constexpr const char* name = "Manifest";
    static auto fields() {
        using update::Manifest;
        return std::tuple{field("version", &Manifest::version), field("file", &Manifest::file),
                          field("sha256", &Manifest::sha256), field("size", &Manifest::size),
                          field("notes", &Manifest::notes, Presence::defaulted), field("sig", &Manifest::sig)};
    }
};

}  // namespace quorl
