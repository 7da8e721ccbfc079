#include "platform/crypto/openssl_error.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

namespace quorl::ossl {
namespace {

// The runtime's workers are detached and may still finish a TLS connection while the process
// exits. OpenSSL's own exit handler would free its tables under them, and an SSL object freed
// afterwards no longer finds the callbacks that free what we attached to it. The process's end
// frees everything anyway, so OpenSSL keeps its tables until then. This has to be the first call
// into OpenSSL to take effect, hence a static initializer in the file every OpenSSL user links.
[[maybe_unused]] const bool kept_until_exit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

}  // namespace

std::string take_error_text(std::string_view fallback) {
    unsigned long last = 0;
    while (unsigned long e = ERR_get_error()) last = e;
    if (last == 0) return std::string(fallback);
    if (const char* reason = ERR_reason_error_string(last)) return reason;
    char buf[256];
    ERR_error_string_n(last, buf, sizeof buf);
    return buf;
}

void clear_errors() { ERR_clear_error(); }

}  // namespace quorl::ossl
