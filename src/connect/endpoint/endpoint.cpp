#include "connect/endpoint/endpoint.h"

#include <arpa/inet.h>

#include "core/text.h"
#include "connect/endpoint/builtin_endpoints.h"

namespace quorl::endpoint {
namespace {

constexpr std::string_view kHttps = "https://";

// inet_pton returns 1 only for a valid literal; the 16-byte buffer fits an IPv6 address.
bool is_ip_address(std::string_view host) {
    const std::string h(host);
    unsigned char buf[16];
    return inet_pton(AF_INET, h.c_str(), buf) == 1 || inet_pton(AF_INET6, h.c_str(), buf) == 1;
}

struct CurrentSlot {
    std::mutex mu;
    std::optional<Endpoint> endpoint;
};

CurrentSlot& current_slot() {
    static CurrentSlot slot;
    return slot;
}

}  // namespace

std::optional<Endpoint> parse_endpoint_entry(std::string_view piece) {
    const std::string_view entry = trim_unicode_space(piece);
    const auto eq = entry.find('=');
    // Rejects an entry with no '=' and one with an empty id; the entry is trimmed first, so " =…"
    // is rejected too.
    if (eq == std::string_view::npos || eq == 0) return std::nullopt;
    const std::string_view rest = trim_unicode_space(entry.substr(eq + 1));
    const auto hash = rest.find('#');
    // Blanks before the first '#' stay part of the URL.
    const std::string_view url_part = rest.substr(0, hash);

    Endpoint ep;
    if (hash != std::string_view::npos) {
        std::string_view flags = rest.substr(hash + 1);
        for (;;) {
            const auto next = flags.find('#');
            const std::string_view flag = flags.substr(0, next);
            if (flag == "pin") ep.pin = true;
            else if (flag == "fallback") ep.fallback = true;
            else return std::nullopt;
            if (next == std::string_view::npos) break;
            flags.remove_prefix(next + 1);
        }
    }
    if (!url_part.starts_with(kHttps)) return std::nullopt;

    ep.id = std::string(trim_unicode_space(entry.substr(0, eq)));
    std::string_view url = url_part;
    while (url.ends_with('/')) url.remove_suffix(1);
    ep.url = std::string(url);
    return ep;
}

std::vector<Endpoint> parse_endpoint_list(std::string_view text) {
    std::vector<Endpoint> list;
    for (;;) {
        const auto comma = text.find(',');
        if (auto ep = parse_endpoint_entry(text.substr(0, comma))) list.push_back(std::move(*ep));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return list;
}

Endpoint coded_main_endpoint(std::string_view address) {
    std::string_view host = address;
    while (host.starts_with(kHttps)) host.remove_prefix(kHttps.size());
    host = host.substr(0, host.find_first_of(":/"));
    return Endpoint{"main", std::string(address), is_ip_address(host), false};
}

// A variable whose list parses to nothing falls through to the built-in list. The result is never
// empty, so front() in current_endpoint always has an element.
std::vector<Endpoint> endpoint_list() {
    if (auto text = env_text(kTestEndpointsVar)) {
        auto list = parse_endpoint_list(*text);
        if (!list.empty()) return list;
    }
    auto list = parse_endpoint_list(kBuiltinEndpointList);
    if (!list.empty()) return list;
    return {coded_main_endpoint(kMainAddress)};
}

// The returned lock holds the slot's mutex for as long as the caller keeps it, and gives access to
// the slot.
CurrentEndpointLock lock_current_endpoint() {
    auto& s = current_slot();
    return CurrentEndpointLock(s.mu, s.endpoint);
}

Endpoint current_endpoint() {
    auto lock = lock_current_endpoint();
    if (lock.slot()) return *lock.slot();
    // Built under the lock, so that an endpoint applied meanwhile is not overtaken.
    return endpoint_list().front();
}

// Overwrites any earlier endpoint under the same mutex that current_endpoint reads under.
void set_current_endpoint(Endpoint endpoint) {
    auto lock = lock_current_endpoint();
    lock.slot() = std::move(endpoint);
}

}  // namespace quorl::endpoint
