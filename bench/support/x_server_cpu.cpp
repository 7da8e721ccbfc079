/*
 * Finds the X server that serves $DISPLAY and reads a process's CPU time, both from /proc.
 * server_pid looks for a process named Xvfb or Xorg with an argument equal to $DISPLAY, and its
 * pid is what process_cpu_ms takes.
 */
#include "x_server_cpu.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quorl::bench {

pid_t server_pid() {
    const char* display = std::getenv("DISPLAY");
    if (!display) return -1;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        std::ifstream comm(e.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "Xvfb" && name != "Xorg") continue;
        std::ifstream cmd(e.path() / "cmdline");
        std::string arg;
        // Arguments in cmdline are split by NUL bytes, and the match must be exact: ":99" matches
        // only an argument ":99".
        while (std::getline(cmd, arg, '\0'))
            if (arg == display) return static_cast<pid_t>(std::atoi(e.path().filename().c_str()));
    }
    return -1;
}

double process_cpu_ms(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (pid <= 0 || !std::getline(stat, line)) return -1;
    // Cutting after the last ')' skips a command name that may hold spaces, so the stream starts
    // at field 3.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    // Fields 14 and 15 are in clock ticks: 250 ticks at 100 per second give 2500 ms.
    return (utime + stime) * 1000.0 / sysconf(_SC_CLK_TCK);
}

}  // namespace quorl::bench
