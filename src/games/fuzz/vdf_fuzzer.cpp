// Feeds arbitrary text to the VDF reader and walks what it returns.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/steam/vdf.h"

namespace {

// Adds up the sizes of every key and text down through nested blocks, and runs find, child and
// text on each key, so the lookups also meet repeated keys.
std::size_t walk(const quorl::steam::VdfNode& node, int depth) {
    std::size_t n = 0;
    for (const auto& e : node.entries) {
        n += e.key.size();
        if (e.text) n += e.text->size();
        if (e.block) n += walk(*e.block, depth + 1);
        (void)node.find(e.key);
        (void)node.child(e.key);
        (void)node.text(e.key);
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Only a root the reader returns is walked; input it refuses ends the run with nothing more to
    // check.
    auto root = quorl::steam::parse_vdf(std::string_view(reinterpret_cast<const char*>(data), size));
    if (root) (void)walk(*root, 0);
    return 0;
}
