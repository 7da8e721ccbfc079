/*
 * Tests the settings file inside the private HOME from SettingsEnv. It checks the exact text of a
 * save, a round trip of every member with escapes, the repair of invalid UTF-8, and which file
 * texts load and which fall back wholly to the defaults. It also covers the size bound on loading
 * and saving, the profile's choice of path, and the reporting of failures. Most cases first remove
 * the config folder, so a file from one case never leaks into the next.
 */
#include <gtest/gtest.h>

#include <functional>

#include "shell/settings/settings.h"
#include "settings_env.h"

namespace quorl {
namespace {

namespace fs = std::filesystem;
using SettingsFile = settings_test::SettingsEnv;

// The expected text for Settings{}: two-blank indentation, empty arrays as "[]", absent optionals
// as null, members in declaration order and no trailing line break.
constexpr const char* kDefaultFile = R"({
  "close_to_tray": true,
  "games": {
    "show_activity": true,
    "hidden": [],
    "custom": [],
    "dota_gsi": false,
    "gsi_token": ""
  },
  "endpoint_pref": null,
  "light": false,
  "endpoint_last": null
})";

TEST_F(SettingsFile, FirstSaveWritesTheDefaultFileExactly) {
    // Loading with no file gives the defaults and must not create the file.
    EXPECT_EQ(load_settings(), Settings{});
    EXPECT_FALSE(fs::exists(settings_path()));

    Settings s = load_settings();
    s.close_to_tray = false;
    ASSERT_TRUE(save_settings(s).ok());
    // Without a profile the file sits in the config folder.
    EXPECT_EQ(settings_path(), config_dir() / "settings.json");
    EXPECT_FALSE(load_settings().close_to_tray);

    ASSERT_TRUE(save_settings(Settings{}).ok());
    EXPECT_EQ(test_support::read_text(settings_path()), kDefaultFile);
}

TEST_F(SettingsFile, WritesEveryMemberAndReadsItBack) {
    Settings s;
    s.close_to_tray = false;
    s.games.show_activity = false;
    s.games.hidden = {"steam:570", "Игра \"в кавычках\""};
    s.games.custom = {{"game.exe", std::nullopt, "Моя игра"}, {"b.exe", "C:\\b\\b.png", "tab\there\x01"}};
    s.games.dota_gsi = true;
    s.games.gsi_token = "tok";
    s.endpoint_pref = "ru-1";
    s.light = true;
    ASSERT_TRUE(save_settings(s).ok());
    EXPECT_EQ(test_support::read_text(settings_path()), R"({
  "close_to_tray": false,
  "games": {
    "show_activity": false,
    "hidden": [
      "steam:570",
      "Игра \"в кавычках\""
    ],
    "custom": [
      {
        "exe": "game.exe",
        "path": null,
        "name": "Моя игра"
      },
      {
        "exe": "b.exe",
        "path": "C:\\b\\b.png",
        "name": "tab\there\u0001"
      }
    ],
    "dota_gsi": true,
    "gsi_token": "tok"
  },
  "endpoint_pref": "ru-1",
  "light": true,
  "endpoint_last": null
})");
    EXPECT_EQ(load_settings(), s);
}

// Bytes that are not UTF-8 must not make the whole file unreadable at the next start.
TEST_F(SettingsFile, InvalidUtf8IsWrittenAsReplacementCharacter) {
    Settings s;
    s.light = true;
    // Trace of the first string: 0xff gets length 1 and is invalid, giving one U+FFFD. 0xc3 claims
    // two bytes, but "\xc3(" is invalid, so it gives another U+FFFD and only one byte is skipped;
    // '(' is kept. The second string is valid two-byte UTF-8 and stays as it is.
    s.games.hidden = {"ok\xff\xc3(", "\xd0\xb9"};
    ASSERT_TRUE(save_settings(s).ok());
    Settings back = load_settings();
    // light surviving shows the whole file still parsed.
    EXPECT_TRUE(back.light);
    EXPECT_EQ(back.games.hidden, (std::vector<std::string>{"ok\xEF\xBF\xBD\xEF\xBF\xBD(", "\xd0\xb9"}));
}

TEST_F(SettingsFile, LoadsEachFileFormOrFallsBackToDefaults) {
    using Edit = std::function<void(Settings&)>;
    // A null Edit leaves want as Settings{}.
    const Edit defaults = nullptr;
    struct Case {
        const char* name;
        std::optional<std::string> text;  // none: no file
        Edit want;
    };
    // Object members may come in any order and may be missing, in which case they keep their
    // defaults. Arrays fill members by position in declaration order and may be shorter. Unknown
    // members are skipped. A wrong type, a duplicate, an extra element or trailing text makes the
    // whole file load as the defaults, not only the bad member.
    const Case cases[] = {
        {"missing file", std::nullopt, defaults},
        {"empty file", "", defaults},
        {"empty object", "{}", defaults},
        {"empty array", "[]", defaults},
        {"one member", R"({"light": true})", [](Settings& s) { s.light = true; }},
        {"short array", "[false]", [](Settings& s) { s.close_to_tray = false; }},
        {"unknown member skipped", R"({"extra": {"x": [1, 2.5, null]}, "light": true})",
         [](Settings& s) { s.light = true; }},
        {"members in any order, trailing blanks", "{\"endpoint_last\": \"e\", \"light\": true}\r\n\t ",
         [](Settings& s) { s.light = true; s.endpoint_last = "e"; }},
        {"null optional", R"({"endpoint_pref": null, "light": true})", [](Settings& s) { s.light = true; }},
        {"full array form", R"([false, [false, ["k"], [["a.exe", null, "A"]], true, "t"], "p", true, "l"])",
         [](Settings& s) {
             // Position order: close_to_tray, then games (show_activity, hidden, custom, dota_gsi,
             // gsi_token), then endpoint_pref, light and endpoint_last.
             s = Settings{false, {false, {"k"}, {{"a.exe", std::nullopt, "A"}}, true, "t"}, "p", true, "l"};
         }},
        {"custom game object, path absent", R"({"games": {"custom": [{"name": "A", "exe": "a.exe", "x": 1}]}})",
         [](Settings& s) { s.games.custom = {{"a.exe", std::nullopt, "A"}}; }},
        {"duplicate member", R"({"light": true, "light": true})", defaults},
        {"duplicate nested member", R"({"games": {"dota_gsi": true, "dota_gsi": true}, "light": true})", defaults},
        {"string for bool", R"({"light": "true"})", defaults},
        {"trailing comma", R"({"light": true,})", defaults},
        {"text after the brace", R"({"light": true} x)", defaults},
        {"second value", R"({"light": true}{})", defaults},
        {"array too long", "[true, {}, null, false, null, 1]", defaults},
        {"top-level string", R"("light")", defaults},
        {"games not a record", R"({"games": true, "light": true})", defaults},
        {"hidden not strings", R"({"games": {"hidden": [1]}, "light": true})", defaults},
        {"custom not an array", R"({"games": {"custom": {}}, "light": true})", defaults},
        {"gsi_token null", R"({"games": {"gsi_token": null}, "light": true})", defaults},
        {"custom game without name", R"({"games": {"custom": [{"exe": "a.exe"}]}, "light": true})", defaults},
        {"custom game array of two", R"({"games": {"custom": [["a.exe", "A"]]}, "light": true})", defaults},
        {"custom game array of four", R"({"games": {"custom": [["a.exe", null, "A", 1]]}, "light": true})",
         defaults},
        {"custom game duplicate exe", R"({"games": {"custom": [{"exe": "a", "exe": "b", "name": "A"}]}})",
         defaults},
        {"not UTF-8", "{\"endpoint_pref\": \"\xff\", \"light\": true}", defaults},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(config_dir());
        if (c.text) test_support::write_text(settings_path(), *c.text);
        Settings want;
        if (c.want) c.want(want);
        EXPECT_EQ(load_settings(), want);
    }

    // A folder where the file should be reads as the defaults too.
    fs::remove_all(config_dir());
    // A folder at the file's path fails the regular-file check, so the defaults load.
    fs::create_directories(settings_path());
    EXPECT_EQ(load_settings(), Settings{});
}

// A file far larger than any settings (a sparse 64 GiB one, for instance) reads as unreadable,
// without reading it or reserving room for it; up to 1 MiB still loads.
TEST_F(SettingsFile, FileAboveTheBoundReadsAsDefaults) {
    const std::string member = R"({"light": true})";
    struct Case {
        const char* name;
        std::uintmax_t size;  // the file: the member, then blanks up to this size
        bool loads;
    };
    const Case cases[] = {
        {"exactly 1 MiB", kMaxSmallFile, true},
        {"1 MiB and one byte", kMaxSmallFile + 1, false},
        {"sparse 64 GiB", std::uintmax_t{64} << 30, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(config_dir());
        test_support::write_text(settings_path(), member);
        // Sizes up to 2 MiB are written as real blanks after the member; the 64 GiB case uses a
        // hole instead.
        if (c.size <= 2 * kMaxSmallFile) {
            test_support::write_text(settings_path(), member + std::string(c.size - member.size(), ' '));
        } else {
            fs::resize_file(settings_path(), c.size);  // a hole: no disk space used
        }
        ASSERT_EQ(fs::file_size(settings_path()), c.size);
        // The bound is inclusive: exactly kMaxSmallFile bytes load, and one byte more loads as the
        // defaults.
        EXPECT_EQ(load_settings().light, c.loads);
    }

    // Saving a record that would make such a file fails and leaves the old file as it was.
    fs::remove_all(config_dir());
    Settings small;
    small.light = true;
    ASSERT_TRUE(save_settings(small).ok());
    Settings big = small;
    // Two strings of 512 KiB each already make 1 MiB, and with quotes and indentation the text
    // exceeds the bound, so the save fails with EFBIG's message.
    big.games.hidden.assign(2, std::string(kMaxSmallFile / 2, 'k'));
    auto saved = save_settings(big);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "File too large");
    // The refused save leaves the earlier small file readable.
    EXPECT_EQ(load_settings(), small);
}

TEST_F(SettingsFile, ProfileChoosesTheFile) {
    struct Case {
        const char* value;  // nullptr: unset
        std::optional<std::string> profile;
        bool in_profiles;
    };
    const Case cases[] = {
        {nullptr, std::nullopt, false},
        {"dev-2", "dev-2", true},
        {"Test-1", "Test-1", true},
        {"dev_2", std::nullopt, false},
        {"", std::nullopt, false},
        {"a b", std::nullopt, false},
        {"профиль", std::nullopt, false},
        {"dev\xff", std::nullopt, false},
    };
    // "dev_2", the empty value, a blank, Cyrillic letters and the 0xff byte each fall back to the
    // default path.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value) setenv("QUORL_DESKTOP_PROFILE", c.value, 1);
        else unsetenv("QUORL_DESKTOP_PROFILE");
        EXPECT_EQ(profile_name(), c.profile);
        EXPECT_EQ(settings_path(), c.in_profiles ? data_dir() / "profiles" / (std::string(c.value) + ".settings.json")
                                                 : config_dir() / "settings.json");
    }

    // Profiles keep their settings apart.
    setenv("QUORL_DESKTOP_PROFILE", "dev-2", 1);
    Settings s;
    s.light = true;
    ASSERT_TRUE(save_settings(s).ok());
    EXPECT_TRUE(fs::exists(data_dir() / "profiles/dev-2.settings.json"));
    unsetenv("QUORL_DESKTOP_PROFILE");
    EXPECT_FALSE(load_settings().light);
}

TEST_F(SettingsFile, SaveFailuresReturnTheSystemText) {
    // The configuration folder's parent is a file: the folder cannot be created.
    test_support::write_text(home_ / ".config", "not a folder");
    auto r = save_settings(Settings{});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Not a directory");
}

TEST_F(SettingsFile, UnresolvableFolderStopsTheProgram) {
    // The threadsafe style re-runs the test binary for each death test, so the changed environment
    // must already be in place when EXPECT_EXIT runs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The test expects that without HOME the config folder cannot be resolved, so settings_path
    // stops with exit code 1 and exactly that line on stderr.
    unsetenv("HOME");
    EXPECT_EXIT(settings_path(), ::testing::ExitedWithCode(1), "^config dir\n$");
    // With a valid profile the local data folder is tried instead, which gives the other message.
    setenv("QUORL_DESKTOP_PROFILE", "dev-2", 1);
    EXPECT_EXIT(settings_path(), ::testing::ExitedWithCode(1), "^local data dir\n$");
}

}  // namespace
}  // namespace quorl
