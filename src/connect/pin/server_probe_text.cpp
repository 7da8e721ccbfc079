// The probe's text handling: URL to target, request bytes, reply check, latency.
#include <limits>
#include <optional>

#include "core/text.h"
#include "connect/pin/server_probe.h"

namespace quorl::pin {
namespace {

constexpr std::string_view kScheme = "https://";

}  // namespace

Result<ProbeTarget> probe_target(std::string_view url) {
    if (url.size() < kScheme.size() || url.substr(0, kScheme.size()) != kScheme)
        return fail("Адрес должен начинаться с https://");
    std::string_view rest = url.substr(kScheme.size());
    std::string_view authority = rest.substr(0, rest.find('/'));

    ProbeTarget target;
    target.authority = std::string(authority);
    // The last ':' splits host from port: "[::1]:8443" ends with "]" before the colon and starts
    // with "[", so the host is "::1" and the port 8443.
    const std::size_t colon = authority.rfind(':');
    std::string_view before = colon == std::string_view::npos ? authority : authority.substr(0, colon);
    // "h]:1" with no opening bracket is not split: the whole authority is the host.
    const bool split = colon != std::string_view::npos &&
                       !(before.ends_with(']') && !authority.starts_with('['));
    if (!split) {
        // With no ':' at all, the authority is the host and the port is the default 443.
        target.host = std::string(authority);
        target.port = 443;
        return target;
    }
    while (before.starts_with('[')) before.remove_prefix(1);
    while (before.ends_with(']')) before.remove_suffix(1);
    auto port = parse_port(authority.substr(colon + 1));
    // A port that parse_port refuses fails the whole target rather than falling back to 443.
    if (!port) return fail("Неверный порт");
    target.host = std::string(before);
    target.port = *port;
    return target;
}

std::string probe_request(std::string_view authority) {
    // The request asks for Connection: close, so the server may end the reply by closing, which
    // read_reply treats as the end.
    std::string request = "GET /api/me HTTP/1.1\r\nHost: ";
    request += authority;
    request += "\r\nConnection: close\r\nUser-Agent: QuorlDesktop\r\n\r\n";
    return request;
}

bool reply_is_api(std::string_view reply) {
    // Only the first twelve bytes are matched as the status, and the quoted "error" may appear
    // anywhere in the reply, headers included.
    return reply.size() >= 12 && reply.substr(0, 12) == "HTTP/1.1 401" &&
           reply.find("\"error\"") != std::string_view::npos;
}

std::uint32_t latency_ms_of(std::chrono::nanoseconds elapsed) {
    using namespace std::chrono;
    // Negative durations count as zero.
    if (elapsed.count() < 0) return 0;
    const auto secs = duration_cast<seconds>(elapsed);
    // Splitting into whole seconds and the sub-second rest keeps the arithmetic in 64-bit unsigned
    // values. Example: 3.0025 s gives 3 * 1000 + 2500000 / 1000000 = 3002.
    const auto sub_ns = (elapsed - secs).count();
    const unsigned long long ms =
        static_cast<unsigned long long>(secs.count()) * 1000ull + static_cast<unsigned long long>(sub_ns / 1000000);
    constexpr auto max = std::numeric_limits<std::uint32_t>::max();
    // Saturates at the largest uint32 value, about 49.7 days.
    return ms > max ? max : static_cast<std::uint32_t>(ms);
}

}  // namespace quorl::pin
