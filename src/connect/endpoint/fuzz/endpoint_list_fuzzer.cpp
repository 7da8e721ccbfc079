// Feeds arbitrary text to the endpoint list parser, then every entry's URL to what the update
// client and the probe make of it (connect address, server name, probe target). Each entry must
// keep the list syntax's promises: a non-empty id without ',' or '=', an "https:" URL without
// ',', '#' or a trailing '/'.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "connect/endpoint/endpoint.h"
#include "connect/pin/server_probe.h"
#include "connect/tls_config/endpoint_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorl;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& e : endpoint::parse_endpoint_list(text)) {
        if (e.id.empty() || e.id.find_first_of(",=") != std::string::npos) std::abort();
        if (!e.url.starts_with("https:") || e.url.find_first_of(",#") != std::string::npos) std::abort();
        if (e.url.ends_with('/')) std::abort();
        (void)tls_config::url_authority(e.url);
        (void)tls_config::url_host(e.url);
        (void)pin::probe_target(e.url);
    }
    return 0;
}
