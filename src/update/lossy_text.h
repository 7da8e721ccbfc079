// Text made from bytes that a server sent: invalid UTF-8 becomes U+FFFD, so the text is always
// valid and can be split at Unicode white space.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorl::update {

// The bytes as UTF-8, each maximal invalid subsequence replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The pieces of valid UTF-8 text between runs of Unicode White_Space characters (no empty pieces).
std::vector<std::string_view> split_unicode_space(std::string_view text);

}  // namespace quorl::update
