// A private HOME for tests that touch the settings file: HOME points at a fresh temporary
// folder, the XDG folder variables and the profile variable are unset, and everything is put
// back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support/file_text.h"
#include "test_support/test_home.h"

namespace quorl::settings_test {

class SettingsEnv : public ::testing::Test {
protected:
    std::filesystem::path config_dir() const { return home_ / ".config/app.quorl.desktop"; }
    std::filesystem::path data_dir() const { return home_ / ".local/share/app.quorl.desktop"; }

    test_support::TestHome test_home_;
    const std::filesystem::path home_ = test_home_.home();
};

}  // namespace quorl::settings_test
