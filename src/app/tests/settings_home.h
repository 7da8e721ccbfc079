// A private settings folder for the tests of this folder.
#pragma once

#include <stdlib.h>

#include <filesystem>

namespace quorl::app::testing {

class SettingsHome {
public:
    SettingsHome() {
        char tmpl[] = "/tmp/quorl-app-test-XXXXXX";
        dir_ = mkdtemp(tmpl);
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        unsetenv("QUORL_DESKTOP_PROFILE");
    }
    ~SettingsHome() { std::filesystem::remove_all(dir_); }
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
};

}  // namespace quorl::app::testing
