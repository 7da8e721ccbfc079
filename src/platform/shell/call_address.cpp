/*
 * Reads the query strings of call and events requests into checked values, and works out how a
 * call's arguments are split into parts. query_values splits the query on '&' and '=',
 * percent-decodes each value and demands each listed key exactly once. parse_call_address then
 * checks the form of every field and that the part numbers agree with call_parts for the declared
 * size. call_parts and part_args_length share the limits in call_limits.h, so a request's expected
 * Base64 length follows from its address alone.
 */
#include "platform/shell/call_address.h"

#include <algorithm>
#include <map>

#include "core/text.h"
#include "platform/shell/call_limits.h"

namespace quorl::shell {
namespace {

// A document's token is the 32 hex digits its channel draws; a little more room than that.
constexpr std::size_t kMaxTokenLength = 64;

// None for a '%' that is not followed by two hex digits.
std::optional<std::string> percent_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // high is -1 unless two characters follow the '%', so text[i + 2] is read only when it
        // exists.
        const int high = i + 2 < text.size() ? hex_digit_value(text[i + 1]) : -1;
        const int low = high >= 0 ? hex_digit_value(text[i + 2]) : -1;
        if (low < 0) return std::nullopt;
        // For example %2F gives 2 * 16 + 15 = 47; i then skips the two digits.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// The query's values by key; none when a key comes twice or is not one of `keys`.
std::optional<std::map<std::string, std::string, std::less<>>> query_values(std::string_view query,
                                                                           std::initializer_list<std::string_view> keys) {
    std::map<std::string, std::string, std::less<>> values;
    // Looping while from <= size makes an empty query or a trailing '&' yield one empty item,
    // which has no '=' and fails the parse.
    for (std::size_t from = 0; from <= query.size();) {
        const auto end = std::min(query.find('&', from), query.size());
        const std::string_view item = query.substr(from, end - from);
        from = end + 1;
        const auto eq = item.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        const std::string_view key = item.substr(0, eq);
        // An unknown key or a repeated key rejects the whole query; the transparent comparator
        // lets count take the string_view directly.
        if (std::find(keys.begin(), keys.end(), key) == keys.end() || values.count(key)) return std::nullopt;
        auto value = percent_decoded(item.substr(eq + 1));
        if (!value) return std::nullopt;
        values.emplace(std::string(key), std::move(*value));
    }
    // With only listed keys and no repeats, equal sizes mean every listed key came exactly once.
    if (values.size() != keys.size()) return std::nullopt;
    return values;
}

std::optional<std::uint64_t> decimal(std::string_view text) {
    // Any 19 digits fit in 64 bits, so parse_u64 cannot overflow; a 20-digit value is refused even
    // when it would fit.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return parse_u64(text);
}

bool is_token(std::string_view text) {
    return !text.empty() && text.size() <= kMaxTokenLength &&
           std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
           });
}

}  // namespace

unsigned call_parts(std::uint64_t size) {
    if (size > kMaxCallArgsBytes) return 1;
    // Rounds up: with 1 MiB parts, 2.5 MiB gives 3 parts, and an empty call still gives 1.
    return static_cast<unsigned>(std::max<std::uint64_t>(1, (size + kCallPartBytes - 1) / kCallPartBytes));
}

std::uint64_t part_args_length(const CallAddress& address) {
    // A call over the bound carries no arguments, so its expected length is 0.
    if (address.size > kMaxCallArgsBytes) return 0;
    const std::uint64_t before = std::uint64_t(address.part) * kCallPartBytes;
    // For part 2 of a 2.5 MiB call, before is 2 MiB, which leaves 0.5 MiB for this part.
    const std::uint64_t bytes = address.size > before ? std::min(kCallPartBytes, address.size - before) : 0;
    // Base64 with padding turns every started group of 3 bytes into 4 characters: 4 bytes give 8,
    // and 0 bytes give 0.
    return (bytes + 2) / 3 * 4;
}

std::optional<CallAddress> parse_call_address(std::string_view query) {
    auto values = query_values(query, {"doc", "name", "id", "kind", "size", "part", "parts"});
    if (!values) return std::nullopt;
    auto& v = *values;
    const auto size = decimal(v["size"]);
    const auto part = decimal(v["part"]);
    const auto parts = decimal(v["parts"]);
    const std::string& kind = v["kind"];
    // id must be decimal but is kept as text; parts must equal call_parts(size), so a 3 MiB call
    // must claim exactly 3 parts.
    if (!is_token(v["doc"]) || v["name"].empty() || !decimal(v["id"]) || (kind != "json" && kind != "bytes") ||
        !size || !part || !parts || *parts != call_parts(*size) || *part >= *parts)
        return std::nullopt;
    // parts equals call_parts(size), which is at most 8 with the shown limits, so the casts to
    // unsigned lose nothing.
    return CallAddress{std::move(v["doc"]), std::move(v["name"]), std::move(v["id"]), kind == "bytes", *size,
                       static_cast<unsigned>(*part), static_cast<unsigned>(*parts)};
}

std::optional<std::string> parse_events_address(std::string_view query) {
    auto values = query_values(query, {"doc"});
    // An events address takes exactly one key, doc, checked by the same token rules as a call.
    if (!values || !is_token((*values)["doc"])) return std::nullopt;
    return std::move((*values)["doc"]);
}

}  // namespace quorl::shell
