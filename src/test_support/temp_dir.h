// Temporary folders for tests, made under the system's temporary folder. Both kinds throw
// std::runtime_error when the folder cannot be made, which fails the test that asked.
#pragma once

#include <filesystem>
#include <string_view>

namespace quorl::test_support {

// A new empty folder "<prefix>-XXXXXX"; removed with everything in it when the process ends.
std::filesystem::path fresh_dir(std::string_view prefix);

// A new empty folder "<prefix>-XXXXXX", removed with everything in it when the object goes (a
// folder the test made unreadable included).
class TempDir {
public:
    explicit TempDir(std::string_view prefix);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace quorl::test_support
