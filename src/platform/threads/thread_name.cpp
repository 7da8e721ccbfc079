/*
 * Sets and reads thread names through pthread's _np calls; names are cut by bytes to 15, so a
 * multi-byte character at the cut can be split.
 */
#include "platform/threads/thread_name.h"

#include <pthread.h>

namespace quorl::threads {

void set_current_thread_name(std::string_view name) {
    std::string cut(name.substr(0, 15));
    pthread_setname_np(pthread_self(), cut.c_str());
}

void set_thread_name(std::thread& thread, std::string_view name) {
    std::string cut(name.substr(0, 15));
    pthread_setname_np(thread.native_handle(), cut.c_str());
}

std::string current_thread_name() {
    char buf[64] = {};
    if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) return {};
    return buf;
}

}  // namespace quorl::threads
