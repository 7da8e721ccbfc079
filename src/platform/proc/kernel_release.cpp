/*
 * Returns the kernel release from uname, or empty when uname fails.
 */
#include "platform/proc/kernel_release.h"

#include <sys/utsname.h>

namespace quorl::proc {

std::string kernel_release() {
    utsname u{};
    if (uname(&u) != 0) return {};
    return u.release;
}

}  // namespace quorl::proc
