// Reader of Valve's text key-value files (".vdf"): nested blocks of quoted or bare keys, each
// holding a text value or a block in braces. Lookups ignore ASCII case, as the files' own
// readers do; when a key is repeated, the first one counts.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorl::steam {

struct VdfNode;

struct VdfEntry {
    std::string key;
    std::optional<std::string> text;  // set for a text value
    std::unique_ptr<VdfNode> block;   // set for a block
};

struct VdfNode {
    std::vector<VdfEntry> entries;

    // The first entry of `key` (ASCII case ignored), or null.
    const VdfEntry* find(std::string_view key) const;
    // The block of `key`, or null when it is absent or a text.
    const VdfNode* child(std::string_view key) const;
    // The text of `key`, or none when it is absent or a block.
    std::optional<std::string> text(std::string_view key) const;
};

// Parses a whole file's text. Quoted strings take the escapes \n \t \\ \" (any other backslash
// stays as it is); "//" starts a comment to the end of the line; a bracketed condition such as
// [$WIN32] after a key or value is skipped. Any structural fault (an unclosed quote or block, a
// stray '}', a key without a value) makes the whole text unreadable: none. Nesting deeper than
// 64 levels is refused as well.
std::optional<VdfNode> parse_vdf(std::string_view text);

}  // namespace quorl::steam
