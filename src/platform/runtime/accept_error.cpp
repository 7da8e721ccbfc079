/*
 * Sorts accept errors into temporary and fatal by errno value within the system category; any
 * other category or value is fatal.
 */
#include "platform/runtime/accept_error.h"

#include <cerrno>

namespace quorl::runtime {

bool accept_error_is_temporary(const boost::system::error_code& ec) {
    // An error from any other category is never temporary, even when its number matches one of
    // these values.
    if (ec.category() != boost::system::system_category()) return false;
    switch (ec.value()) {
        case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM: case ECONNABORTED: case EINTR:
        case EPROTO: case EPERM: case ENETDOWN: case ENOPROTOOPT: case EHOSTDOWN: case ENONET:
        case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH: case ETIMEDOUT:
            return true;
        default:
            return false;
    }
}

}  // namespace quorl::runtime
