// Compiled-in files (the start page, icons), stored brotli-compressed and decompressed when
// they are asked for. Tables are generated at build time by the embed_assets tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorl::shell {

struct Asset {
    std::string_view path;        // "/index.html"
    std::string_view mime;        // "text/html; charset=utf-8"
    const std::uint8_t* brotli;   // compressed body
    std::size_t brotli_size;
    std::size_t size;             // body size after decompression
};

using AssetTable = std::span<const Asset>;

// The entry for `path` (exact match), or null.
const Asset* find_asset(AssetTable table, std::string_view path);

// The decompressed body. Fails when the stored bytes are not a complete brotli stream of the
// recorded size.
Result<std::string> asset_body(const Asset& asset);

}  // namespace quorl::shell
