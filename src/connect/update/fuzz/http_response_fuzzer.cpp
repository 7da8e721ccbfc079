// Feeds arbitrary bytes to the update client's response reader, as one piece and again in pieces
// whose size comes from the first byte: where the bytes are split must change nothing. A second
// pass with a small bound on the body exercises the sink's refusal.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "connect/update/http_response.h"

namespace {

using namespace quorl;
using namespace quorl::update;

std::string outcome(ByteView response, std::size_t piece, std::uint64_t bound) {
    MemorySink sink(bound, "too long");
    ResponseReader reader(sink);
    Status st;
    while (st && !response.empty()) {
        const std::size_t n = std::min(piece, response.size());
        st = reader.feed(response.first(n));
        response = response.subspan(n);
    }
    if (st) st = reader.finish();
    if (!st) return "err:" + st.error();
    if (sink.body().size() > bound) std::abort();
    return "ok:" + std::string(as_text(sink.body()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 32;
    const ByteView response(data + 1, size - 1);
    if (outcome(response, response.size() + 1, UINT64_MAX) != outcome(response, piece, UINT64_MAX)) std::abort();
    (void)outcome(response, piece, data[0]);
    (void)find_header(as_text(response), "transfer-encoding");
    return 0;
}
