/*
 * Table-driven test of the directory resolver. Each case unsets all five variables and then sets
 * its own, with "{T}" replaced by the temporary folder. It then checks the config, local data, log
 * and temp directories, where "(none)" means no path is expected. The cases show that relative or
 * empty XDG values fall back to HOME, that an unusable runtime folder falls back to the cache
 * folder, and that a relative or empty HOME gives nothing without an absolute XDG value.
 */
#include "platform/paths/paths.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "test_support/env_guard.h"
#include "test_support/file_text.h"
#include "test_support/temp_dir.h"

namespace quorl {
namespace {

namespace fs = std::filesystem;

// Every case unsets all of these first, so nothing from the runner's environment or from an
// earlier case carries over.
const char* const kVars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};

// Sets the variables the resolver reads; they are put back afterwards.
class PathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The "xdg set" case points XDG_RUNTIME_DIR here, and the expected temp directory is
        // inside it, so the folder must exist.
        fs::create_directories(root_ / "run");
        // A plain file, so that "runtime dir is a file" sees a runtime path that is not a folder
        // passed over for XDG_CACHE_HOME.
        test_support::write_text(root_ / "file", "x");
    }

    // "{T}" stands for the temporary folder.
    std::string expand(std::string s) const {
        auto pos = s.find("{T}");
        // Only the first "{T}" is replaced, and each table value holds at most one; "{T}/h"
        // becomes the temporary folder followed by "/h".
        if (pos != std::string::npos) s.replace(pos, 3, root_.string());
        return s;
    }

    // Declared before root_, so temp_ is constructed when root_ is initialised from its path.
    test_support::TempDir temp_{"quorl-paths"};
    const fs::path root_ = temp_.path();
    test_support::EnvGuard env_;
};

// Turning an empty result into "(none)" lets the table hold expected values as strings and prints
// a mismatch readably.
std::string text(const std::optional<fs::path>& p) { return p ? p->string() : "(none)"; }

TEST_F(PathsTest, ResolvesFromXdgAndHome) {
    struct Case {
        const char* name;
        std::map<std::string, const char*> env;  // nullptr: unset
        const char* config;
        const char* data;
        const char* temp;
    };
    const char* const none = "(none)";
    const Case cases[] = {
        {"home only", {{"HOME", "{T}/h"}},
         "{T}/h/.config/app.quorl.desktop", "{T}/h/.local/share/app.quorl.desktop", "{T}/h/.cache/app.quorl.desktop"},
        {"xdg set",
         {{"HOME", "{T}/h"}, {"XDG_CONFIG_HOME", "{T}/c"}, {"XDG_DATA_HOME", "{T}/d"}, {"XDG_CACHE_HOME", "{T}/k"},
          {"XDG_RUNTIME_DIR", "{T}/run"}},
         "{T}/c/app.quorl.desktop", "{T}/d/app.quorl.desktop", "{T}/run/app.quorl.desktop"},
        {"relative xdg ignored",
         {{"HOME", "{T}/h"}, {"XDG_CONFIG_HOME", "c"}, {"XDG_DATA_HOME", "./d"}, {"XDG_CACHE_HOME", "k"},
          {"XDG_RUNTIME_DIR", "run"}},
         "{T}/h/.config/app.quorl.desktop", "{T}/h/.local/share/app.quorl.desktop", "{T}/h/.cache/app.quorl.desktop"},
        {"empty xdg ignored",
         {{"HOME", "{T}/h"}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""}, {"XDG_CACHE_HOME", ""},
          {"XDG_RUNTIME_DIR", ""}},
         "{T}/h/.config/app.quorl.desktop", "{T}/h/.local/share/app.quorl.desktop", "{T}/h/.cache/app.quorl.desktop"},
        {"runtime dir missing", {{"HOME", "{T}/h"}, {"XDG_RUNTIME_DIR", "{T}/gone"}},
         "{T}/h/.config/app.quorl.desktop", "{T}/h/.local/share/app.quorl.desktop", "{T}/h/.cache/app.quorl.desktop"},
        {"runtime dir is a file", {{"HOME", "{T}/h"}, {"XDG_RUNTIME_DIR", "{T}/file"}, {"XDG_CACHE_HOME", "{T}/k"}},
         "{T}/h/.config/app.quorl.desktop", "{T}/h/.local/share/app.quorl.desktop", "{T}/k/app.quorl.desktop"},
        {"no home, xdg set",
         {{"XDG_CONFIG_HOME", "{T}/c"}, {"XDG_DATA_HOME", "{T}/d"}, {"XDG_CACHE_HOME", "{T}/k"}},
         "{T}/c/app.quorl.desktop", "{T}/d/app.quorl.desktop", "{T}/k/app.quorl.desktop"},
        {"nothing usable", {}, none, none, none},
        {"relative home", {{"HOME", "h"}, {"XDG_CONFIG_HOME", "c"}}, none, none, none},
        {"empty home", {{"HOME", ""}}, none, none, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* v : kVars) env_.unset(v);
        for (const auto& [k, v] : c.env) env_.set(k, expand(v));

        EXPECT_EQ(text(app_config_dir()), expand(c.config));
        EXPECT_EQ(text(app_local_data_dir()), expand(c.data));
        // The log folder is the data folder plus "/logs", e.g.
        // "{T}/h/.local/share/app.quorl.desktop/logs" in "home only", and "(none)" whenever the
        // data folder is.
        EXPECT_EQ(text(app_log_dir()), c.data == none ? none : expand(c.data) + "/logs");
        // In "xdg set" the runtime folder wins over XDG_CACHE_HOME ({T}/k); in the runtime-dir
        // cases that fall back, the cache folder is used instead.
        EXPECT_EQ(text(user_temp_dir()), expand(c.temp));
    }
}

}  // namespace
}  // namespace quorl
