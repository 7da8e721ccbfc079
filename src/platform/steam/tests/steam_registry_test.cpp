/*
 * Checks VdfSteamRegistry against real files in a temporary home folder. The fixture creates
 * home/.steam, and each test writes registry.vdf text or a ~/.steam/steam link before reading.
 * Together the tests cover case-blind key paths, the limits of number parsing, the SteamPath link
 * fallback, and files that cannot be parsed or are gone.
 */
#include <gtest/gtest.h>

#include "platform/steam/steam_registry.h"
#include "test_support/file_text.h"
#include "test_support/temp_dir.h"

namespace fs = std::filesystem;
using namespace quorl::steam;

namespace {

class SteamHome : public ::testing::Test {
protected:
    // Only the .steam folder exists at first; registry.vdf appears only once write_registry is
    // called.
    void SetUp() override { fs::create_directories(home_ / ".steam"); }
    void write_registry(const std::string& text) { quorl::test_support::write_text(home_ / ".steam" / "registry.vdf", text); }

    quorl::test_support::TempDir temp_{"quorl-steamreg"};
    // Members are initialised in declaration order, so temp_ must stay declared above home_, which
    // reads its path.
    const fs::path home_ = temp_.path();
};

const char* kRegistry = R"("Registry"
{
	"HKCU"
	{
		"Software"
		{
			"Valve"
			{
				"Steam"
				{
					"SteamPath"		"/srv/steam"
					"RunningAppID"		"730"
					"Big"		"4294967296"
					"Neg"		"-1"
					"Apps"
					{
						"730"
						{
							"name"		"Counter-Strike 2"
						}
					}
				}
			}
			"Other"
			{
				"RunningAppID"		"570"
			}
		}
	}
}
)";

}  // namespace

TEST_F(SteamHome, ReadsValuesUnderTheKeyPath) {
    write_registry(kRegistry);
    VdfSteamRegistry reg(home_);
    EXPECT_EQ(reg.read_string("Software\\Valve\\Steam", "SteamPath"), "/srv/steam");
    // The key path and value name differ in case from the file and still match.
    EXPECT_EQ(reg.read_string("software\\valve\\steam\\Apps\\730", "Name"), "Counter-Strike 2");
    EXPECT_EQ(reg.read_dword("Software\\Valve\\Steam", "RunningAppID"), 730u);
    EXPECT_EQ(reg.read_dword("Software\\Other", "RunningAppID"), 570u);
    // "Big" is 2^32, one past the 32-bit range; "Neg" has a sign; "SteamPath" below is not digits.
    EXPECT_FALSE(reg.read_dword("Software\\Valve\\Steam", "Big"));
    EXPECT_FALSE(reg.read_dword("Software\\Valve\\Steam", "Neg"));
    EXPECT_FALSE(reg.read_dword("Software\\Valve\\Steam", "SteamPath"));
    // "Apps" holds no "Name" of its own; only its child "730" does.
    EXPECT_FALSE(reg.read_string("Software\\Valve\\Steam\\Apps", "Name"));
    EXPECT_FALSE(reg.read_string("Software\\Valve\\Missing", "SteamPath"));
    EXPECT_FALSE(reg.read_string("", "SteamPath"));
}

TEST_F(SteamHome, SteamPathFallsBackToTheSteamLink) {
    fs::create_directories(home_ / "data" / "Steam");
    // ~/.steam/steam points at data/Steam, so the fallback returns that folder's canonical path.
    fs::create_directory_symlink(home_ / "data" / "Steam", home_ / ".steam" / "steam");
    VdfSteamRegistry reg(home_);
    // No registry file at all.
    EXPECT_EQ(reg.read_string("Software\\Valve\\Steam", "SteamPath"), (home_ / "data" / "Steam").string());
    EXPECT_FALSE(reg.read_string("Software\\Test\\Steam", "SteamPath"));  // another key: no link
    // A file that names the folder wins over the link.
    write_registry(kRegistry);
    EXPECT_EQ(reg.read_string("Software\\Valve\\Steam", "SteamPath"), "/srv/steam");
    // A dangling link is no Steam folder.
    write_registry("\"Registry\" { }");
    fs::remove_all(home_ / "data");
    EXPECT_FALSE(reg.read_string("Software\\Valve\\Steam", "SteamPath"));
}

TEST_F(SteamHome, UnreadableFileGivesNothing) {
    // An unclosed block makes parse_vdf give none, so the read gives none rather than a partial
    // result.
    write_registry("\"Registry\" { \"HKCU\" { ");
    VdfSteamRegistry reg(home_);
    EXPECT_FALSE(reg.read_dword("Software\\Valve\\Steam", "RunningAppID"));
    fs::remove_all(home_ / ".steam");
    EXPECT_FALSE(reg.read_dword("Software\\Valve\\Steam", "RunningAppID"));
}
