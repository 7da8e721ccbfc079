// Feeds arbitrary bytes to the server probe's text handling: the reply check over the lossily
// decoded reply, and the same bytes read as an endpoint URL into the probe's connect target.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/text.h"
#include "connect/pin/server_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorl;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string reply = utf8_lossy(bytes.substr(0, pin::kProbeReplyLimit));
    if (!is_valid_utf8(reply)) std::abort();
    (void)pin::reply_is_api(reply);

    if (auto target = pin::probe_target(bytes)) {
        // The Host line is the authority as written, and the host comes out of it.
        if (bytes.substr(8, target->authority.size()) != target->authority) std::abort();
        (void)pin::probe_request(target->authority);
    }
    return 0;
}
