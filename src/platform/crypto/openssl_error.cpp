#include "platform/crypto/openssl_error.h"

#include <openssl/err.h>

namespace quorl::ossl {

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
