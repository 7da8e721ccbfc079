// Names the calling thread as tools (top, gdb, /proc/PID/task/TID/comm) show it. Names longer
// than the system allows (15 bytes) are cut.
#pragma once

#include <string>
#include <string_view>
#include <thread>

namespace quorl::threads {

void set_current_thread_name(std::string_view name);

// Names another thread (from its starter, so the name is there before the thread runs).
void set_thread_name(std::thread& thread, std::string_view name);

// The calling thread's name as the system keeps it.
std::string current_thread_name();

}  // namespace quorl::threads
