// Reading one complete HTTP/1.1 response that a server sent before closing its connection: the
// status must be 200; the body is undone from a chunked coding or cut to its Content-Length.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/crypto/bytes.h"

namespace quorl::update {

inline constexpr std::string_view incomplete_response_text = "неполный ответ сервера";
inline constexpr std::string_view status_text_prefix = "сервер ответил ";
inline constexpr std::string_view broken_response_text = "битый ответ сервера";
inline constexpr std::string_view cut_short_text = "обрыв загрузки";

// The value of the first header line named `name` (ASCII case ignored, Unicode white space
// trimmed around name and value); lines without ':' are skipped.
std::optional<std::string> find_header(std::string_view head, std::string_view name);

// The body of a 200 response, given every byte received. The buffer is reused for the body (the
// head is dropped and a chunked coding is undone in place), so an installer is held only once.
Result<Bytes> http_response_body(Bytes received);

}  // namespace quorl::update
