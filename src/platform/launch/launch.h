// Starting another program that outlives this one: the process is started in a session of its
// own and is never waited for (it is re-parented at once, so no zombie is left behind).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace quorl::launch {

// Variables set in the started program's environment (NAME, value), replacing any of the same
// name; the rest is this process's environment as it was given (own_environment.h): what it set
// for itself stays with it.
using EnvOverrides = std::vector<std::pair<std::string, std::string>>;

// Starts `program` with `args` (argv[0] is the program's path) and returns once it has been
// executed. Fails with the system's text when the program cannot be started (missing, not
// executable, not a valid executable file). The program gets the file-creation mask this
// process had before keep_created_files_private().
Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const EnvOverrides& env = {});

// The descriptor number under which a program started by start_detached_with_ready_line holds
// the write end of its ready pipe (small enough for any shell's redirections).
inline constexpr int ready_line_fd = 3;

// What a started program did about its ready line within the time it was given.
enum class ReadyOutcome {
    ready,      // it wrote a line
    exited,     // every holder of the pipe's write end closed it first: the program ended
    timed_out,  // neither happened in time
};

// The read end of the pipe on which a started program reports that it runs.
class ReadyLine {
public:
    explicit ReadyLine(int fd) : fd_(fd) {}
    ReadyLine(ReadyLine&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    ReadyLine& operator=(ReadyLine&&) = delete;
    ~ReadyLine();

    // Waits at most `timeout` for a whole line (ending in '\n') or for the end of the pipe.
    ReadyOutcome wait(std::chrono::milliseconds timeout);

private:
    int fd_;
};

// Starts the program as start_detached does, handing it the write end of a pipe as descriptor
// `ready_line_fd`, whose number is also put in the environment variable `fd_variable`. The
// program writes a line there once it is under way. Dropping the ReadyLine closes the read end:
// a program that writes later then finds nobody listening (EPIPE).
Result<ReadyLine> start_detached_with_ready_line(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args, const EnvOverrides& env,
                                                 std::string_view fd_variable);

// Makes every file and folder this process creates from now on the user's alone (mask 077), and
// those of the helper processes it starts without start_detached, which inherit the mask: the
// webview's network and web processes write cookies, storage and caches at times of their own,
// so only a mask set before they exist covers all of them. Call once, first thing in main,
// before any other thread runs (the mask is process-wide).
void keep_created_files_private();

// The file-creation mask this process had before keep_created_files_private(), for programs the
// desktop starts on our behalf by other means (none when the mask was never changed).
std::optional<unsigned> user_file_mask();

}  // namespace quorl::launch
