// The request head of a signalling connection as the server should see it: the Host line names
// the server instead of the local proxy. Works on bytes: nothing but the Host lines changes, so a
// header that is not UTF-8 reaches the server as the client wrote it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorl::share_proxy {

// The size of the head a proxy looks for the end in: beyond it the bytes are passed on unchanged.
inline constexpr std::size_t max_head_search = 32767;

// The offset of the first CR LF CR LF, when there is one.
std::optional<std::size_t> find_head_end(std::string_view buffer);

// `buffer` holds a whole head (the first CR LF CR LF at `head_end`) and whatever followed it.
// Every line after the request line whose text before its first ':', trimmed of white space at
// both ends, is "host" in any letter case becomes "Host: " and `host_value`; all other bytes,
// the blank line and what follows it included, stay as they are. No Host line is added.
std::string rewrite_head(std::string_view buffer, std::size_t head_end, std::string_view host_value);

}  // namespace quorl::share_proxy
