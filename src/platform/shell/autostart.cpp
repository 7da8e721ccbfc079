/*
 * Manages one XDG autostart desktop entry for the application. entry_path picks the folder from
 * XDG_CONFIG_HOME or HOME, entry_text builds the file's text with each Exec word quoted by
 * desktop_exec_arg, and enable writes that text for the running executable. is_enabled reads the
 * entry back, and disable removes it. No state is kept between calls: each method works the path
 * out again from the environment, so changing those variables between enable and disable makes
 * them act on different files.
 */
#include "platform/shell/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace quorl::shell {
namespace fs = std::filesystem;
namespace {

// The largest entry file is_enabled will scan is 1 MiB; a larger file gives an error instead.
constexpr std::uintmax_t kMaxEntryFile = 1u << 20;

// Formats an errno value as its system message followed by its number, for every failure text
// here.
std::string sys_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

Result<std::string> own_executable() {
    std::error_code ec;
    // Resolves the link the kernel keeps to the running program's file; enable fails when this
    // cannot be read.
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail("cannot find the program file: " + sys_text(ec.value()));
    return p.string();
}

}  // namespace

std::string desktop_exec_arg(std::string_view arg) {
    // An empty argument never counts as plain, so it becomes "" rather than vanishing from the
    // Exec line.
    bool plain = !arg.empty();
    for (char c : arg) {
        if (std::strchr(" \t\n\"'\\><~|&;$*?#()`%=", c)) plain = false;
    }
    std::string q;
    if (plain) {
        q = arg;
    } else {
        q = "\"";
        for (char c : arg) {
            // Inside double quotes only these four characters take a backslash: a"b becomes "a\"b"
            // here and "a\\"b" after the loop below.
            if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
            q += c;
        }
        q += '"';
    }
    // The file format then escapes backslashes once more, and '%' starts field codes.
    std::string out;
    // For example 50% holds '%', so it is quoted above and comes out as "50%%".
    for (char c : q) {
        if (c == '\\') out += "\\\\";
        else if (c == '%') out += "%%";
        else out += c;
    }
    return out;
}

Autostart::Autostart(std::string app_id, std::string app_name, std::vector<std::string> launch_args)
    : app_id_(std::move(app_id)), app_name_(std::move(app_name)), args_(std::move(launch_args)) {}

Result<fs::path> Autostart::entry_path() const {
    fs::path base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // XDG_CONFIG_HOME is used only when it is absolute; otherwise HOME/.config is used, and only
    // when HOME is absolute too.
    if (xdg && fs::path(xdg).is_absolute()) base = xdg;
    else if (home && fs::path(home).is_absolute()) base = fs::path(home) / ".config";
    else return fail("cannot find the configuration folder (neither XDG_CONFIG_HOME nor HOME is set)");
    return base / "autostart" / (app_id_ + ".desktop");
}

std::string Autostart::entry_text(const std::string& exe) const {
    std::ostringstream t;
    // Name is written as given, without escaping; only the executable and each stored argument go
    // through desktop_exec_arg, separated by single spaces.
    t << "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" << app_name_ << "\nExec=" << desktop_exec_arg(exe);
    for (const auto& a : args_) t << ' ' << desktop_exec_arg(a);
    t << "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    return t.str();
}

Result<bool> Autostart::is_enabled() const {
    auto path = entry_path();
    if (!path) return std::move(path).take_error();
    std::ifstream in(*path);
    if (!in) {
        // The standard does not promise that a failed ifstream sets errno, so fs::exists also
        // decides whether the file is simply absent.
        if (errno == ENOENT || !fs::exists(*path)) return false;
        return fail("cannot read " + path->string() + ": " + sys_text(errno));
    }
    // A desktop entry is a few lines; a huge file (a sparse one, say) is not read line by line
    // into memory.
    std::error_code size_ec;
    // When the size cannot be read, the file is scanned anyway.
    if (const auto size = fs::file_size(*path, size_ec); !size_ec && size > kMaxEntryFile)
        return fail("cannot read " + path->string() + ": " + sys_text(EFBIG));
    std::string line;
    while (std::getline(in, line)) {
        // Lines must match exactly, so " Hidden=true" or "Hidden=True" leaves the entry counted as
        // enabled.
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
    }
    return true;
}

Status Autostart::enable() const {
    auto path = entry_path();
    if (!path) return std::move(path).take_error();
    auto exe = own_executable();
    if (!exe) return std::move(exe).take_error();
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    if (ec) return fail("cannot create " + path->parent_path().string() + ": " + sys_text(ec.value()));
    // Writes a sibling .tmp file and renames it over the entry, so a reader sees the old entry or
    // the whole new one, never a partial file.
    fs::path tmp = path->string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << entry_text(*exe);
        out.flush();
        if (!out) return fail("cannot write " + tmp.string() + ": " + sys_text(errno));
    }
    fs::rename(tmp, *path, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return fail("cannot write " + path->string() + ": " + sys_text(ec.value()));
    }
    return {};
}

Status Autostart::disable() const {
    auto path = entry_path();
    if (!path) return std::move(path).take_error();
    std::error_code ec;
    // With an error_code, fs::remove reports no error for a missing file, so disabling an absent
    // entry succeeds.
    fs::remove(*path, ec);
    if (ec) return fail("cannot remove " + path->string() + ": " + sys_text(ec.value()));
    return {};
}

}  // namespace quorl::shell
