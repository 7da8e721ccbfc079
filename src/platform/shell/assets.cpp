/*
 * Looks up compiled-in assets by exact path with a linear scan, and decompresses a found asset's
 * brotli body into a string presized to its recorded size, failing when decoding fails or yields
 * another length.
 */
#include "platform/shell/assets.h"

#include <brotli/decode.h>

namespace quorl::shell {

const Asset* find_asset(AssetTable table, std::string_view path) {
    for (const auto& a : table)
        if (a.path == path) return &a;
    return nullptr;
}

Result<std::string> asset_body(const Asset& asset) {
    std::string out(asset.size, '\0');
    std::size_t out_size = out.size();
    auto rc = BrotliDecoderDecompress(asset.brotli_size, asset.brotli, &out_size,
                                      reinterpret_cast<std::uint8_t*>(out.data()));
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.size)
        return fail("asset " + std::string(asset.path) + " is damaged");
    return out;
}

}  // namespace quorl::shell
