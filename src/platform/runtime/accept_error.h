// Accept errors of a listening socket that say nothing about the listener itself.
#pragma once

#include <boost/system/error_code.hpp>

namespace quorl::runtime {

// Out of descriptors or memory for now, or a connection that broke off before it was accepted:
// accepting again after a pause may succeed, so the listener goes on.
bool accept_error_is_temporary(const boost::system::error_code& ec);

}  // namespace quorl::runtime
