/*
 * Gives a test its own home: a fresh temporary folder with .config and .local/share, with HOME and
 * the XDG variables pointed into it. Each variable's earlier value is saved on the first change
 * and restored on destruction, and then the folder is deleted.
 */
#include "test_home.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quorl::games::testing {

TestHome::TestHome() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quorl-games-home.XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place with a unique name and creates the folder.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    home_ = tmpl;
    std::filesystem::create_directories(config_dir());
    std::filesystem::create_directories(data_dir());
    set_env("HOME", home_.string());
    set_env("XDG_CONFIG_HOME", config_dir().string());
    set_env("XDG_DATA_HOME", data_dir().string());
    // Unset so that values from the surrounding environment do not reach the test.
    set_env("QUORL_DESKTOP_PROFILE", std::nullopt);
    set_env("QUORL_DESKTOP_TEST_STEAM_KEY", std::nullopt);
}

TestHome::~TestHome() {
    for (const auto& [name, value] : saved_) {
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
    std::error_code ec;
    // Owner permissions are added back first, so a folder that a test locked can still be removed.
    // The error_code forms keep the destructor from throwing.
    std::filesystem::permissions(home_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(home_, ec);
}

void TestHome::set_env(const std::string& name, const std::optional<std::string>& value) {
    // Only the first change records the old value, so the destructor restores what was there
    // before the test, however often a name is set.
    if (!saved_.count(name)) {
        const char* old = getenv(name.c_str());
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
}

void write_text(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace quorl::games::testing
