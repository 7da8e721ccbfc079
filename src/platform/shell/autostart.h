// Start with the user's session: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/<application id>.desktop) that launches this executable with the
// registered arguments. Registering only records how the program is to be launched; the entry
// is written or removed only by enable() and disable().
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorl::shell {

class Autostart {
public:
    Autostart(std::string app_id, std::string app_name, std::vector<std::string> launch_args);

    Result<bool> is_enabled() const;
    Status enable() const;
    Status disable() const;

    // The entry's path; fails when neither XDG_CONFIG_HOME nor HOME gives an absolute folder.
    Result<std::filesystem::path> entry_path() const;
    // The entry's text for the executable `exe`.
    std::string entry_text(const std::string& exe) const;

private:
    std::string app_id_;
    std::string app_name_;
    std::vector<std::string> args_;
};

// One argument of a desktop entry's Exec key, quoted as the desktop entry rules ask (and with
// the string-value escaping of the file format applied on top).
std::string desktop_exec_arg(std::string_view arg);

}  // namespace quorl::shell
