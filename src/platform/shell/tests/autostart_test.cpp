/*
 * Checks that Autostart writes and removes the desktop entry under XDG_CONFIG_HOME's autostart
 * directory, that is_enabled reads it back, and how command arguments are quoted for the entry's
 * Exec line. Each fixture test points XDG_CONFIG_HOME at a fresh temporary directory and removes
 * it afterwards.
 */
#include "platform/shell/autostart.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

namespace quorl::shell {
namespace {
namespace fs = std::filesystem;

class AutostartTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the six X characters in place, so the template must be a writable
        // array, not a literal.
        char tmpl[] = "/tmp/quorl-autostart-XXXXXX";
        dir_ = mkdtemp(tmpl);
        // Overwriting the variable sends every entry into the temporary directory.
        setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(AutostartTest, EnableWritesTheEntryAndDisableRemovesIt) {
    Autostart a("app.quorl.desktop", "Quorl", {"--minimized"});
    EXPECT_EQ(a.is_enabled().value(), false);
    ASSERT_TRUE(a.enable().ok());
    // The file name is the identifier given to Autostart with ".desktop" added.
    fs::path entry = dir_ / "autostart" / "app.quorl.desktop.desktop";
    ASSERT_TRUE(fs::exists(entry));
    std::ifstream in(entry);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The extra argument must close the Exec line.
    EXPECT_NE(text.find("\nExec="), std::string::npos);
    EXPECT_NE(text.find(" --minimized\n"), std::string::npos);
    EXPECT_EQ(a.is_enabled().value(), true);
    ASSERT_TRUE(a.disable().ok());
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(a.is_enabled().value(), false);
    // Disabling with no entry present still succeeds.
    EXPECT_TRUE(a.disable().ok());  // already off
}

TEST_F(AutostartTest, HiddenEntryCountsAsOff) {
    Autostart a("app.quorl.desktop", "Quorl", {"--minimized"});
    fs::create_directories(dir_ / "autostart");
    // An entry marked Hidden=true reads as off even though the file exists.
    std::ofstream(dir_ / "autostart" / "app.quorl.desktop.desktop") << "[Desktop Entry]\nHidden=true\n";
    EXPECT_EQ(a.is_enabled().value(), false);
}

TEST_F(AutostartTest, HugeEntryIsAnErrorNotReadWhole) {
    Autostart a("app.quorl.desktop", "Quorl", {"--minimized"});
    const fs::path entry = dir_ / "autostart" / "app.quorl.desktop.desktop";
    fs::create_directories(entry.parent_path());
    std::ofstream(entry) << "[Desktop Entry]\n";
    fs::resize_file(entry, std::uintmax_t{64} << 30);  // sparse: no line end for 64 GiB
    auto enabled = a.is_enabled();
    ASSERT_FALSE(enabled.ok());
    // A first line that never ends must give an error naming the file instead of reading it whole.
    EXPECT_EQ(enabled.error(), "cannot read " + entry.string() + ": File too large (os error 27)");
}

TEST(DesktopExecArg, QuotesWhatTheRulesReserve) {
    EXPECT_EQ(desktop_exec_arg("/usr/bin/quorl"), "/usr/bin/quorl");
    EXPECT_EQ(desktop_exec_arg("--minimized"), "--minimized");
    EXPECT_EQ(desktop_exec_arg("/opt/my apps/quorl"), "\"/opt/my apps/quorl\"");
    // A $ is escaped with a backslash inside quotes, and the backslash itself is escaped again,
    // giving two.
    EXPECT_EQ(desktop_exec_arg("/a$b"), "\"/a\\\\$b\"");
    // A percent sign is doubled so the entry does not read it as a field code.
    EXPECT_EQ(desktop_exec_arg("/100%"), "\"/100%%\"");
}

}  // namespace
}  // namespace quorl::shell
