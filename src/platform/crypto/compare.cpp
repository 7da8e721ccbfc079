/*
 * Checks the sizes first, then compares the bytes with OpenSSL's CRYPTO_memcmp, whose time depends
 * only on the length.
 */
#include "platform/crypto/compare.h"

#include <openssl/crypto.h>

namespace quorl::crypto {

bool constant_time_equal(ByteView a, ByteView b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace quorl::crypto
