// A private home folder for a test: HOME and the XDG folders point into a fresh temporary folder
// (so the settings file, the catalog and Steam's files are the test's own); restored afterwards.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace quorl::games::testing {

class TestHome {
public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    const std::filesystem::path& home() const { return home_; }
    std::filesystem::path config_dir() const { return home_ / ".config"; }
    std::filesystem::path data_dir() const { return home_ / ".local" / "share"; }

    // Sets (or with none, unsets) a variable until the end of the test.
    void set_env(const std::string& name, const std::optional<std::string>& value);

private:
    std::filesystem::path home_;
    std::map<std::string, std::optional<std::string>> saved_;
};

// Writes a whole file, creating its folders.
void write_text(const std::filesystem::path& p, const std::string& text);
std::string read_text(const std::filesystem::path& p);

}  // namespace quorl::games::testing
