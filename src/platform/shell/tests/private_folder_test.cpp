/*
 * Tests empty_private_folder on the path `incoming_`. The call must leave a real directory there
 * that is empty, not a link, and whose mode is exactly owner_all. The fixture places the user's
 * own files in `kept_`, and symlinks inside or at `incoming_` point to them. After each call, the
 * fixture checks the content and the directory mode of those files. This is how the tests show
 * that no link was followed for deletion or for chmod.
 */
#include "platform/shell/private_folder.h"

#include <gtest/gtest.h>

#include <functional>

#include "test_support/file_text.h"
#include "test_support/temp_dir.h"

namespace quorl::shell {
namespace {
namespace fs = std::filesystem;
using test_support::read_text;
using test_support::write_text;

class PrivateFolder : public ::testing::Test {
protected:
    // The user's own files outside the folder, which links in and around it name.
    void SetUp() override {
        // These are written before any test body, so every link the tests create has a real
        // target.
        write_text(kept_ / "report.txt", "the user's report");
        write_text(kept_ / "dir" / "inner.txt", "the user's inner file");
    }

    void expect_user_files_kept() {
        EXPECT_EQ(read_text(kept_ / "report.txt"), "the user's report");
        EXPECT_EQ(read_text(kept_ / "dir" / "inner.txt"), "the user's inner file");
        // The mode is checked as well as the content, because a chmod that followed a link would
        // change kept_/dir.
        EXPECT_EQ(fs::status(kept_ / "dir").permissions() & fs::perms::all, permissions_of_dir_);
    }

    void expect_empty_private_folder() {
        EXPECT_FALSE(fs::is_symlink(incoming_));
        ASSERT_TRUE(fs::is_directory(incoming_));
        EXPECT_TRUE(fs::is_empty(incoming_));
        // fs::perms::all masks out the setuid, setgid and sticky bits before comparing.
        EXPECT_EQ(fs::status(incoming_).permissions() & fs::perms::all, fs::perms::owner_all);
    }

    test_support::TempDir root_{"quorl-private-folder"};
    fs::path kept_ = root_.path() / "kept";
    fs::path incoming_ = root_.path() / "incoming";
    // rwxr-xr-x: this differs from owner_all, so a chmod carried through a link would show up
    // here.
    fs::perms permissions_of_dir_ = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec;
};

// The symlinks point to a file, to a directory at top level, to a directory inside a nested
// folder, and to nowhere.
TEST_F(PrivateFolder, EverythingInsideGoesAndNoLinkIsFollowed) {
    // What an earlier run may have left: its downloads, finished or partial, and anything else.
    write_text(incoming_ / "3.part", "a finished download");
    write_text(incoming_ / "4.part.download", "a partial download");
    write_text(incoming_ / "old" / "deeper" / "file", "a nested file");
    fs::create_symlink(kept_ / "report.txt", incoming_ / "link-to-file");
    fs::create_symlink(kept_ / "dir", incoming_ / "link-to-dir");
    fs::create_symlink(kept_ / "dir", incoming_ / "old" / "link-to-dir");
    fs::create_symlink(root_.path() / "nowhere", incoming_ / "dangling");
    // The mode is set here so that expect_user_files_kept compares against a known value.
    fs::permissions(kept_ / "dir", permissions_of_dir_);

    Status emptied = empty_private_folder(incoming_);
    ASSERT_TRUE(emptied.ok()) << emptied.error();
    expect_empty_private_folder();
    expect_user_files_kept();
}

// Each case places something different at the folder's path: nothing, a world-writable directory,
// a file, or a link to the user's directory or file. Each must end as the empty private folder.
TEST_F(PrivateFolder, WhatStandsInTheFoldersPlaceBecomesTheFolder) {
    struct Case {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"nothing", [] {}},
        {"a folder open to others", [&] {
             fs::create_directory(incoming_);
             fs::permissions(incoming_, fs::perms::all);
         }},
        {"a file", [&] { write_text(incoming_, "a file"); }},
        {"a link to the user's folder", [&] { fs::create_symlink(kept_ / "dir", incoming_); }},
        {"a link to the user's file", [&] { fs::create_symlink(kept_ / "report.txt", incoming_); }},
    };
    fs::permissions(kept_ / "dir", permissions_of_dir_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all does not follow symlinks, so it removes the previous case's link and not its
        // target.
        fs::remove_all(incoming_);
        c.make();
        Status emptied = empty_private_folder(incoming_);
        ASSERT_TRUE(emptied.ok()) << emptied.error();
        expect_empty_private_folder();
        expect_user_files_kept();
    }
}

}  // namespace
}  // namespace quorl::shell
