/*
 * Builds the wording of decode failures. describe_unexpected names a JSON value by its kind and,
 * for scalars, by its text. The two detail helpers wrap that name into the "invalid type" and
 * "invalid value" messages that decode in record.h returns.
 */
#include "core/record.h"

#include <cstdio>

namespace quorl {

std::string describe_unexpected(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case json::value_t::number_float: {
            // The shortest text that reads back as the same number, like the JSON writer's.
            std::string s = json(v.get<double>()).dump();
            return "floating point `" + s + "`";
        }
        // Dumping the string through json quotes and escapes it, so "yes" reads as string "yes" in
        // the message.
        case json::value_t::string: return "string " + json(v.get<std::string>()).dump();
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        case json::value_t::binary: return "byte array";
        case json::value_t::discarded: return "discarded value";
    }
    // Reached only when the type matches none of the cases above, so every path still returns a
    // text.
    return "value";
}

namespace detail {

// Used when the JSON kind is wrong for the target, e.g. a string "3" read as u32.
std::string invalid_type(const json& v, const std::string& expected) {
    return "invalid type: " + describe_unexpected(v) + ", expected " + expected;
}

// Used when the kind fits but the number is out of range, e.g. -1 for u32 gives "invalid value:
// integer `-1`, expected u32".
std::string invalid_value(const json& v, const std::string& expected) {
    return "invalid value: " + describe_unexpected(v) + ", expected " + expected;
}

}  // namespace detail
}  // namespace quorl
