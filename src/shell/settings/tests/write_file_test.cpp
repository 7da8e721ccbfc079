/*
 * Tests write_file_bytes in the home_ folder of the SettingsEnv fixture. It checks that a rewrite
 * replaces the whole content, whether binary or empty, and that a new file is owner-only while an
 * existing file's mode is kept. It also checks that a symbolic link is followed and stays a link.
 * Failures must return the system's message text and leave the folder listing as it was.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "shell/settings/settings.h"
#include "settings_env.h"

namespace quorl {
namespace {

namespace fs = std::filesystem;
using WriteFile = settings_test::SettingsEnv;

// Sorted so that listings compare regardless of directory order; hidden names are listed too, so a
// leftover ".name.XXXXXX" temporary shows up.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Only the permission bits; the file-type bits are masked off. EXPECT rather than ASSERT because
// gtest's ASSERT cannot be used in a function that returns a value.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
}

TEST_F(WriteFile, ReplacesWholeContentAndLeavesNothingBehind) {
    fs::path f = home_ / "session.bin";
    ASSERT_TRUE(write_file_bytes(f, std::string(100000, 'x')).ok());
    EXPECT_EQ(mode_of(f), 0600u);  // may hold a protected session: owner only

    // Embedded zero bytes and 0xff check that the write is byte-exact; the expected string is
    // given length 5 because the literal holds NULs.
    std::vector<std::uint8_t> bin{0, 1, 2, 0xff, 0};
    ASSERT_TRUE(write_file_bytes(f, bin).ok());
    EXPECT_EQ(test_support::read_text(f), std::string("\0\1\2\xff\0", 5));
    EXPECT_EQ(names_in(home_), std::vector<std::string>{"session.bin"});

    // A mode the user chose survives a rewrite.
    fs::permissions(f, fs::perms(0644));
    ASSERT_TRUE(write_file_bytes(f, std::string()).ok());
    EXPECT_EQ(test_support::read_text(f), "");
    EXPECT_EQ(mode_of(f), 0644u);
}

TEST_F(WriteFile, FollowsASymbolicLink) {
    fs::create_directories(home_ / "dotfiles");
    test_support::write_text(home_ / "dotfiles/settings.json", "old");
    // A relative link target, which follow_links resolves against the link's own folder.
    fs::create_symlink("dotfiles/settings.json", home_ / "link.json");
    ASSERT_TRUE(write_file_bytes(home_ / "link.json", std::string("new")).ok());
    EXPECT_TRUE(fs::is_symlink(home_ / "link.json"));
    EXPECT_EQ(test_support::read_text(home_ / "dotfiles/settings.json"), "new");
}

TEST_F(WriteFile, FailuresReturnTheSystemTextAndKeepTheOldState) {
    struct Case {
        const char* name;
        fs::path target;
        const char* error;
    };
    fs::create_directories(home_ / "dir/sub");
    test_support::write_text(home_ / "dir/sub/keep", "kept");
    // "missing folder" fails in mkostemp with ENOENT; "target is a folder" gets its temporary made
    // in home_ and fails at rename with EISDIR.
    const Case cases[] = {
        {"missing folder", home_ / "nowhere/f", "No such file or directory"},
        {"target is a folder", home_ / "dir", "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = names_in(home_);
        auto r = write_file_bytes(c.target, std::string("data"));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error);
        // The temporary made for the folder case must have been unlinked on failure.
        EXPECT_EQ(names_in(home_), before);  // no temporary file left
    }
    EXPECT_EQ(test_support::read_text(home_ / "dir/sub/keep"), "kept");
}

}  // namespace
}  // namespace quorl
