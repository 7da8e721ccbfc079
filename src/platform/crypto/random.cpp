/*
 * Fills a buffer of the asked length from OpenSSL's generator, in chunks because RAND_bytes takes
 * an int length; any failed chunk fails the whole call.
 */
#include "platform/crypto/random.h"

#include <algorithm>
#include <climits>

#include <openssl/rand.h>

#include "platform/crypto/openssl_error.h"

namespace quorl::crypto {

Result<Bytes> random_bytes(std::size_t count) {
    Bytes out(count);
    std::size_t done = 0;
    while (done < count) {
        // A count above INT_MAX is split: INT_MAX + 5 bytes take two calls, of INT_MAX and then 5.
        const std::size_t chunk = std::min<std::size_t>(count - done, INT_MAX);
        ossl::clear_errors();
        if (RAND_bytes(out.data() + done, static_cast<int>(chunk)) != 1)
            return fail(ossl::take_error_text("random source unavailable"));
        done += chunk;
    }
    return out;
}

}  // namespace quorl::crypto
