#include "connect/tls_config/endpoint_url.h"

#include "core/text.h"

namespace quorl::tls_config {

std::string url_authority(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    bool https = false;
    while (url.substr(0, scheme.size()) == scheme) {
        url.remove_prefix(scheme.size());
        https = true;
    }
    // An https URL's authority ends at its first '/': an endpoint whose web client lives under a
    // path is still reached at its host and port. Text of any other shape has no known authority
    // and only loses its trailing '/'.
    if (https) url = url.substr(0, url.find('/'));
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    const auto colon = url.rfind(':');
    if (colon != std::string_view::npos && parse_port(url.substr(colon + 1))) return std::string(url);
    return std::string(url) + ":443";
}

std::string url_host(std::string_view url) {
    const std::string authority = url_authority(url);
    const auto colon = authority.rfind(':');
    return colon == std::string::npos ? authority : authority.substr(0, colon);
}

}  // namespace quorl::tls_config
