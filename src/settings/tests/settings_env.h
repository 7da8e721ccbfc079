// A private HOME for tests that touch the settings file: HOME points at a fresh temporary
// folder, the XDG folder variables and the profile variable are unset, and everything is put
// back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace quorl::settings_test {

class SettingsEnv : public ::testing::Test {
protected:
    static constexpr const char* kVars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "QUORL_DESKTOP_PROFILE"};

    void SetUp() override {
        for (const char* v : kVars) {
            if (const char* old = std::getenv(v)) saved_[v] = old;
            unsetenv(v);
        }
        char tmpl[] = "/tmp/quorl-settings-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home_ = tmpl;
        setenv("HOME", tmpl, 1);
    }
    void TearDown() override {
        for (const char* v : kVars) {
            auto it = saved_.find(v);
            if (it == saved_.end()) unsetenv(v);
            else setenv(v, it->second.c_str(), 1);
        }
        std::filesystem::remove_all(home_);
    }

    std::filesystem::path config_dir() const { return home_ / ".config/app.quorl.desktop"; }
    std::filesystem::path data_dir() const { return home_ / ".local/share/app.quorl.desktop"; }

    static std::string read_file(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void write_raw(const std::filesystem::path& p, const std::string& bytes) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }

    std::map<std::string, std::string> saved_;
    std::filesystem::path home_;
};

}  // namespace quorl::settings_test
