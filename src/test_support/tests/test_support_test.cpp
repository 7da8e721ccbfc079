/*
 * Tests the helpers. TempDir must remove its folder even after it was made read-only, and
 * fresh_dir must give distinct empty folders. EnvGuard must restore the first saved value, and
 * TestHome must isolate and then restore. write_text and read_text must round-trip bytes.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <stdexcept>

#include "test_support/env_guard.h"
#include "test_support/file_text.h"
#include "test_support/temp_dir.h"
#include "test_support/test_home.h"

namespace quorl::test_support {
namespace {

namespace fs = std::filesystem;

// Tells an unset variable (nullopt) from one set to "" so that both states can be checked.
std::optional<std::string> env(const char* name) {
    const char* v = ::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

TEST(TestSupport, TempDirGoesWithEverythingInIt) {
    fs::path kept;
    {
        TempDir dir("quorl-support");
        kept = dir.path();
        ASSERT_TRUE(fs::is_directory(kept));
        // rfind with position 0 is a starts-with test on the folder name.
        EXPECT_EQ(kept.filename().string().rfind("quorl-support-", 0), 0u);
        write_text(kept / "locked/inner/file", "x");
        // Without write permission on the top folder, removal works only if TempDir restores the
        // owner's rights first.
        fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_exec);  // no more writes into it
    }
    EXPECT_FALSE(fs::exists(kept));

    // These folders are removed only at process exit, so their removal is not checked here.
    const fs::path a = fresh_dir("quorl-support"), b = fresh_dir("quorl-support");
    EXPECT_NE(a, b);
    EXPECT_TRUE(fs::is_directory(a) && fs::is_empty(a));
}

TEST(TestSupport, EnvGuardPutsBackWhatItTouched) {
    ::setenv("QUORL_SUPPORT_SET", "before", 1);
    ::unsetenv("QUORL_SUPPORT_UNSET");
    {
        EnvGuard guard;
        guard.set("QUORL_SUPPORT_SET", "first");
        guard.set("QUORL_SUPPORT_SET", "second");  // the value before the first change is kept
        guard.set("QUORL_SUPPORT_UNSET", "");
        EXPECT_EQ(env("QUORL_SUPPORT_SET"), "second");
        EXPECT_EQ(env("QUORL_SUPPORT_UNSET"), "");
        // Unsetting after two sets must still restore "before", the value saved at the first
        // change.
        guard.unset("QUORL_SUPPORT_SET");
        EXPECT_EQ(env("QUORL_SUPPORT_SET"), std::nullopt);
    }
    EXPECT_EQ(env("QUORL_SUPPORT_SET"), "before");
    // A variable that was unset beforehand must be unset again, not left empty.
    EXPECT_EQ(env("QUORL_SUPPORT_UNSET"), std::nullopt);
    ::unsetenv("QUORL_SUPPORT_SET");
}

TEST(TestSupport, TestHomeIsPrivateUntilItGoes) {
    // The outer guard puts the real values back after the test; these values only need to differ
    // from what TestHome sets.
    EnvGuard outer;
    outer.set("HOME", "/home/someone");
    outer.set("XDG_CONFIG_HOME", "/elsewhere/config");
    outer.set("QUORL_DESKTOP_PROFILE", "dev");
    fs::path home;
    {
        TestHome h;
        home = h.home();
        EXPECT_EQ(env("HOME"), home.string());
        EXPECT_TRUE(fs::is_directory(home));
        EXPECT_EQ(env("XDG_CONFIG_HOME"), std::nullopt);
        EXPECT_EQ(env("QUORL_DESKTOP_PROFILE"), std::nullopt);
        EXPECT_EQ(h.config_dir(), home / ".config");
        h.set_env("QUORL_DESKTOP_PROFILE", "test");
        EXPECT_EQ(env("QUORL_DESKTOP_PROFILE"), "test");
    }
    // By now env_ has been destroyed before dir_, so the variables are restored and the folder is
    // removed.
    EXPECT_FALSE(fs::exists(home));
    EXPECT_EQ(env("HOME"), "/home/someone");
    EXPECT_EQ(env("XDG_CONFIG_HOME"), "/elsewhere/config");
    EXPECT_EQ(env("QUORL_DESKTOP_PROFILE"), "dev");
}

TEST(TestSupport, WholeFiles) {
    TempDir dir("quorl-support");
    const std::string bytes("a\0b\xff\n", 5);
    write_text(dir.path() / "new/folders/f.bin", bytes);
    EXPECT_EQ(read_text(dir.path() / "new/folders/f.bin"), bytes);
    // A shorter write must truncate, leaving no tail of the longer content.
    write_text(dir.path() / "new/folders/f.bin", "shorter");
    EXPECT_EQ(read_text(dir.path() / "new/folders/f.bin"), "shorter");
    EXPECT_EQ(read_text(dir.path() / "missing"), "");
    // The parent path is a file, so create_directories fails silently, the open fails and
    // write_text throws.
    EXPECT_THROW(write_text(dir.path() / "new/folders/f.bin/below", "x"), std::runtime_error);  // a file is in the way
}

}  // namespace
}  // namespace quorl::test_support
