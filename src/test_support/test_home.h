// A private home folder for one test: HOME points at a fresh temporary folder, and the variables
// that would send the program's files elsewhere (the XDG base folders, the profile, the test
// Steam registry key) are unset, so the settings, catalog, session and Steam files the program
// finds are the test's own. Everything is put back, and the folder removed, when the object goes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "test_support/env_guard.h"
#include "test_support/temp_dir.h"

namespace quorl::test_support {

class TestHome {
public:
    TestHome();

    const std::filesystem::path& home() const { return dir_.path(); }
    // The base folders the program's configuration and data folders resolve under.
    std::filesystem::path config_dir() const { return home() / ".config"; }
    std::filesystem::path data_dir() const { return home() / ".local" / "share"; }

    // Sets (or with none, unsets) a variable until the object goes.
    void set_env(const std::string& name, const std::optional<std::string>& value) { env_.set(name, value); }

private:
    TempDir dir_;
    EnvGuard env_;  // put back before the folder goes
};

}  // namespace quorl::test_support
