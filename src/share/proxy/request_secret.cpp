/*
 * Creates the listener's request secret and checks every request line against it. The checked line
 * comes back with the secret's path segment taken out, so the server only ever sees the path
 * behind it.
 */
#include "share/proxy/request_secret.h"

#include "platform/crypto/compare.h"
#include "platform/crypto/hex.h"
#include "platform/crypto/random.h"

namespace quorl::share_proxy {

namespace {
// 32 random bytes become 64 hexadecimal characters, so the secret segment of the URL is 65
// characters including its '/'.
constexpr std::size_t secret_bytes = 32;
}

Result<std::string> new_request_secret() {
    auto bytes = crypto::random_bytes(secret_bytes);
    if (!bytes) return std::move(bytes).take_error();
    return crypto::hex_lower(*bytes);
}

std::optional<std::string> admit_request_line(std::string_view line, std::string_view secret) {
    if (secret.empty()) return std::nullopt;
    const auto blank = line.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    // The target runs from just after the first blank to the end of the line, so it still holds "
    // HTTP/1.1". That trailing blank is what lets a bare secret end the segment.
    const std::string_view target = line.substr(blank + 1);
    // '/', the secret, and the character that ends the segment.
    if (target.size() < secret.size() + 2 || target[0] != '/') return std::nullopt;
    const bool same = crypto::constant_time_equal(as_bytes(target.substr(1, secret.size())), as_bytes(secret));
    const char after = target[secret.size() + 1];
    if (!same || (after != '/' && after != '?' && after != ' ')) return std::nullopt;
    std::string out(line.substr(0, blank + 1));
    // Only a '?' or a blank can follow the secret here, so adding a '/' keeps the target a path
    // that starts with '/'.
    if (after != '/') out += '/';
    out += target.substr(secret.size() + 1);
    return out;
}

}  // namespace quorl::share_proxy
