// The running processes of this system: a snapshot of every process with the file name of its
// executable, and for one process its image path and start time. Linux reads them from /proc;
// unit tests use FakeProcessSource.
//
// Windows programs run through Wine or Proton show up under the name of the Windows executable
// (the ".exe" file of their command line) and with that Windows path as their image, so a
// catalog entry such as "dota2.exe" names the same game on this system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorl::proc {

struct ProcessEntry {
    std::uint32_t pid = 0;
    std::string exe_name;  // UTF-8 (malformed bytes as U+FFFD), case as the system shows it
};

struct ProcessImage {
    std::string path;                     // UTF-8, case as the system shows it
    std::optional<std::int64_t> start_ms;  // milliseconds since 1970-01-01 UTC, when known
};

class ProcessSource {
public:
    virtual ~ProcessSource() = default;

    // Every process in ascending id order; none when the process table cannot be read.
    virtual std::optional<std::vector<ProcessEntry>> snapshot() = 0;

    // The image of one process; none when it is gone or its executable cannot be looked at
    // (a process of another user, a kernel thread).
    virtual std::optional<ProcessImage> image(std::uint32_t pid) = 0;

    // The process's parent as it is now (a process whose parent ended has been adopted by another
    // one); 0 for the roots of the process table; none when the process is gone.
    virtual std::optional<std::uint32_t> parent(std::uint32_t pid) = 0;
};

// Reads a /proc file system (the real one by default).
class ProcfsProcessSource : public ProcessSource {
public:
    explicit ProcfsProcessSource(std::filesystem::path root = "/proc");

    std::optional<std::vector<ProcessEntry>> snapshot() override;
    std::optional<ProcessImage> image(std::uint32_t pid) override;
    std::optional<std::uint32_t> parent(std::uint32_t pid) override;

private:
    std::filesystem::path root_;
};

// True when `pid` is `root` itself or one of its descendants, by the parent chain as it is now.
// No process is in the tree of 0.
bool in_process_tree(ProcessSource& source, std::uint32_t root, std::uint32_t pid);

// The process source of this system.
ProcessSource& system_processes();

// The file name (no folder) of the process's executable as this system runs it, with no look at
// a Windows program's command line; nothing when the process is gone or its image cannot be read
// (another user's process). An image replaced on disk keeps its old name.
std::optional<std::string> image_file_name(std::uint32_t pid);

// The Windows executable named by a command line's first argument: its last path component
// (after '\' or '/') when that ends with ".exe" in any case; empty otherwise.
std::string windows_exe_of_argv0(const std::string& argv0);

}  // namespace quorl::proc
