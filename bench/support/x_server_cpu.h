// CPU time of the X server that serves $DISPLAY, read from /proc, for benchmarks that count the
// server's share of the work beside their own.
#pragma once

#include <sys/types.h>

namespace quorl::bench {

// The process id of the X server (Xvfb or Xorg) whose command line names $DISPLAY; -1 when none.
pid_t server_pid();

// User and system CPU time of a process in milliseconds; negative when it cannot be read.
double process_cpu_ms(pid_t pid);

}  // namespace quorl::bench
