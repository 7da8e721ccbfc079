// Strict JSON text reading: one value, then only JSON whitespace. Unlike a plain DOM parse, a
// key given twice in one object is kept visible, so record decoders can refuse duplicates.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/result.h"

namespace quorl {

// Objects keep their members in insertion order: answers, events and files are written with
// members in the order their records declare them.
using json = nlohmann::ordered_json;

// Arrays and objects nested deeper than this are refused: the library's copy, comparison and
// output recurse once per level.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Parses `text` as exactly one JSON value followed only by blank, tab, line feed or carriage
// return. A repeated key inside one object is stored under duplicate_key_marker(key) (the first
// occurrence keeps the plain key), so that a later record decode can report it. Takes
// O(n log n) time in the length of the text whatever its keys. Values nested deeper than
// kMaxJsonDepth fail with "JSON nested deeper than 128 levels".
Result<json> parse_json_strict(std::string_view text);

// The member name under which a repeated key is stored. It starts with a NUL, which no record
// field name has.
std::string duplicate_key_marker(std::string_view key);

// The original key when `member` is a duplicate marker, else empty.
std::string_view duplicate_key_of(std::string_view member);

// Compact JSON text (no blanks), with non-ASCII characters written as UTF-8.
std::string to_compact_json(const json& value);

}  // namespace quorl
