// OpenSSL's own description of a failure, taken from the thread's error queue.
#pragma once

#include <string>
#include <string_view>

namespace quorl::ossl {

// Empties the thread's OpenSSL error queue and returns the reason of its most recent entry
// (for example "certificate verify failed"), or `fallback` when the queue held nothing.
std::string take_error_text(std::string_view fallback);

// Empties the thread's error queue without reading it.
void clear_errors();

}  // namespace quorl::ossl
