// Feeds arbitrary bytes to the DER walk that finds a certificate's public key: every header read
// and the key found must lie inside the bytes given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "connect/pin/der.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorl;
    const ByteView cert(data, size);
    if (auto spki = pin::spki_of_cert(cert)) {
        if (spki->data() < data || spki->data() + spki->size() > data + size || spki->empty() || (*spki)[0] != 0x30)
            std::abort();
        (void)pin::pin_of_spki(*spki);
    }
    for (std::size_t pos = 0; pos < size && pos < 64; ++pos) {
        const auto header = pin::der_header(cert, pos);
        if (header && (header->content_start > size || header->content_length > size - header->content_start))
            std::abort();
    }
    return 0;
}
