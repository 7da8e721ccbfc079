#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <vector>

#include "core/text.h"
#include "platform/proc/process_source.h"

namespace quorl::proc {
namespace {

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// A whole small /proc file; none when it cannot be read.
std::optional<std::string> read_small_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return data;
}

std::optional<std::string> read_link(const std::filesystem::path& p) {
    std::string buf(4096, '\0');
    for (;;) {
        ssize_t n = readlink(p.c_str(), buf.data(), buf.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            return buf;
        }
        if (buf.size() >= (1u << 20)) return std::nullopt;
        buf.resize(buf.size() * 2);
    }
}

// The target of /proc/PID/exe; a deleted executable keeps its old path.
std::optional<std::string> exe_target(const std::filesystem::path& dir) {
    auto t = read_link(dir / "exe");
    if (!t) return std::nullopt;
    constexpr std::string_view deleted = " (deleted)";
    if (t->size() > deleted.size() && t->compare(t->size() - deleted.size(), deleted.size(), deleted) == 0)
        t->resize(t->size() - deleted.size());
    return t;
}

std::string argv0_of(const std::filesystem::path& dir) {
    auto cmd = read_small_file(dir / "cmdline");
    if (!cmd) return {};
    auto nul = cmd->find('\0');
    return nul == std::string::npos ? *cmd : cmd->substr(0, nul);
}

std::string last_component(const std::string& path) {
    auto cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::int64_t clock_ms(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The fields of /proc/PID/stat from field 3 on, counted from the fields after the last ')'
// because the command name in parentheses may hold blanks and parentheses.
std::optional<std::vector<std::string>> stat_fields(const std::filesystem::path& dir, int last_field) {
    auto stat = read_small_file(dir / "stat");
    if (!stat) return std::nullopt;
    auto close = stat->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(stat->substr(close + 1));
    std::vector<std::string> fields;
    std::string tok;
    for (int field = 3; field <= last_field; ++field) {
        if (!(rest >> tok)) return std::nullopt;
        fields.push_back(std::move(tok));
    }
    return fields;
}

std::optional<std::uint64_t> decimal(const std::string& tok) {
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(tok.c_str(), &end, 10);
    if (errno != 0 || end == tok.c_str() || *end != '\0' || tok[0] == '-' || tok[0] == '+') return std::nullopt;
    return v;
}

// Start time from field 22 of /proc/PID/stat (clock ticks since boot).
std::optional<std::int64_t> start_ms_of(const std::filesystem::path& dir) {
    auto fields = stat_fields(dir, 22);
    if (!fields) return std::nullopt;
    auto ticks = decimal(fields->back());
    if (!ticks) return std::nullopt;
    const long hz = sysconf(_SC_CLK_TCK);
    if (hz <= 0) return std::nullopt;
    // Boot instant on the wall clock, to the millisecond (the kernel's btime is whole seconds).
    // Taken once, so that a process's start time reads the same on every call.
    static const std::int64_t boot_ms = clock_ms(CLOCK_REALTIME) - clock_ms(CLOCK_BOOTTIME);
    const auto per_s = static_cast<std::uint64_t>(hz);
    return boot_ms + static_cast<std::int64_t>(*ticks / per_s) * 1000 +
           static_cast<std::int64_t>((*ticks % per_s) * 1000 / per_s);
}

bool all_digits(const char* s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

}  // namespace

std::string windows_exe_of_argv0(const std::string& argv0) {
    auto cut = argv0.find_last_of("\\/");
    std::string name = cut == std::string::npos ? argv0 : argv0.substr(cut + 1);
    if (name.size() < 4) return {};
    return ascii_iequals(std::string_view(name).substr(name.size() - 4), ".exe") ? name : std::string();
}

ProcfsProcessSource::ProcfsProcessSource(std::filesystem::path root) : root_(std::move(root)) {}

std::optional<std::vector<ProcessEntry>> ProcfsProcessSource::snapshot() {
    DirHandle dir(opendir(root_.c_str()));
    if (!dir) return std::nullopt;
    std::vector<ProcessEntry> out;
    while (dirent* e = readdir(dir.get())) {
        if (!all_digits(e->d_name)) continue;
        errno = 0;
        unsigned long pid = std::strtoul(e->d_name, nullptr, 10);
        if (errno != 0 || pid == 0 || pid > 0xFFFFFFFFul) continue;
        const auto pdir = root_ / e->d_name;
        std::string name = windows_exe_of_argv0(argv0_of(pdir));
        if (name.empty()) {
            if (auto target = exe_target(pdir)) {
                name = last_component(*target);
            } else if (auto comm = read_small_file(pdir / "comm")) {
                // Kernel threads and processes of other users: the short name the kernel keeps.
                name = *comm;
                while (!name.empty() && name.back() == '\n') name.pop_back();
            }
        }
        if (name.empty()) continue;  // gone while we looked
        out.push_back({static_cast<std::uint32_t>(pid), quorl::utf8_lossy(name)});
    }
    std::sort(out.begin(), out.end(), [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return out;
}

std::optional<ProcessImage> ProcfsProcessSource::image(std::uint32_t pid) {
    const auto pdir = root_ / std::to_string(pid);
    // Like opening the process for a limited query: only a process whose executable we may look
    // at has an image.
    auto target = exe_target(pdir);
    if (!target || target->empty()) return std::nullopt;
    std::string argv0 = argv0_of(pdir);
    ProcessImage img;
    img.path = quorl::utf8_lossy(windows_exe_of_argv0(argv0).empty() ? *target : argv0);
    img.start_ms = start_ms_of(pdir);
    return img;
}

std::optional<std::uint32_t> ProcfsProcessSource::parent(std::uint32_t pid) {
    // Field 4 of /proc/PID/stat.
    auto fields = stat_fields(root_ / std::to_string(pid), 4);
    if (!fields) return std::nullopt;
    auto ppid = decimal(fields->back());
    if (!ppid || *ppid > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(*ppid);
}

bool in_process_tree(ProcessSource& source, std::uint32_t root, std::uint32_t pid) {
    if (root == 0) return false;
    // Parent chains are short; the bound only guards against a table that changes under us.
    for (int depth = 0; depth < 4096 && pid != 0; ++depth) {
        if (pid == root) return true;
        auto up = source.parent(pid);
        if (!up || *up == pid) return false;
        pid = *up;
    }
    return false;
}

ProcessSource& system_processes() {
    static ProcfsProcessSource source;
    return source;
}

std::optional<std::string> image_file_name(std::uint32_t pid) {
    if (pid == 0) return std::nullopt;
    auto target = exe_target(std::filesystem::path("/proc") / std::to_string(pid));
    if (!target) return std::nullopt;
    std::string name = last_component(*target);
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace quorl::proc
