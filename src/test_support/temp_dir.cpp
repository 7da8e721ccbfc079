/*
 * Makes uniquely named folders with mkdtemp under the system temporary folder. TempDir removes its
 * folder in its destructor. fresh_dir records each folder in a function-local static list, guarded
 * by a mutex, that is removed when static objects are destroyed at process exit.
 */
#include "test_support/temp_dir.h"

#include <stdlib.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorl::test_support {
namespace {

namespace fs = std::filesystem;

fs::path make_dir(std::string_view prefix) {
    std::string tmpl = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder " + tmpl);
    // mkdtemp has replaced the XXXXXX in tmpl in place, so this is the real name.
    return tmpl;
}

void remove_tree(const fs::path& dir) {
    std::error_code ec;
    // Restores owner rights on the top folder so remove_all can unlink its entries even if a test
    // made it read-only. Errors are ignored, so removal is best effort.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
}

// The folders fresh_dir made in this process, removed when it ends.
struct MadeDirs {
    std::mutex mu;
    std::vector<fs::path> dirs;
    ~MadeDirs() {
        for (const auto& d : dirs) remove_tree(d);
    }
};

}  // namespace

fs::path fresh_dir(std::string_view prefix) {
    // Made on the first call and destroyed at normal exit, which is when the recorded folders go.
    static MadeDirs made;
    fs::path dir = make_dir(prefix);
    std::lock_guard lock(made.mu);
    made.dirs.push_back(dir);
    return dir;
}

TempDir::TempDir(std::string_view prefix) : path_(make_dir(prefix)) {}

TempDir::~TempDir() { remove_tree(path_); }

}  // namespace quorl::test_support
