// The running kernel's release ("6.1.0-18-amd64"), the build number the share log records.
#pragma once

#include <string>

namespace quorl::proc {

// Empty when the system does not tell.
std::string kernel_release();

}  // namespace quorl::proc
