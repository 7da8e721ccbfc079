// A helper process of a test (a stand-in server written in Python or Node) started with pipes on
// its standard input and output, which the test owns afterwards.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace quorl::test_support {

struct PipedChild {
    pid_t pid = -1;
    int stdin_fd = -1;   // the child's standard input, for writing
    int stdout_fd = -1;  // the child's standard output, for reading
};

// Starts args[0] (looked up on PATH) with `args`; none when the pipes or the process cannot be made.
std::optional<PipedChild> spawn_piped(std::vector<std::string> args);

}  // namespace quorl::test_support
