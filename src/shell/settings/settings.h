// The user's settings: one small JSON file that every user of a setting reads afresh and writes
// back whole. There is no cache in memory and no lock; when two load-change-save sequences
// overlap, the later save wins.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/record.h"
#include "core/result.h"

namespace quorl {

struct CustomGame {
    std::string exe;                  // executable file name
    std::optional<std::string> path;  // image path
    std::string name;                 // display name
};

struct GamesSettings {
    bool show_activity = true;
    std::vector<std::string> hidden;  // activity keys that are never reported
    std::vector<CustomGame> custom;
    bool dota_gsi = false;
    std::string gsi_token;
};

struct Settings {
    bool close_to_tray = true;
    GamesSettings games;
    std::optional<std::string> endpoint_pref;
    bool light = false;
    std::optional<std::string> endpoint_last;
};

template <>
struct RecordSpec<CustomGame> {
    static constexpr const char* name = "CustomGame";
    static auto fields() {
        return std::tuple{field("exe", &CustomGame::exe), field("path", &CustomGame::path),
                          field("name", &CustomGame::name)};
    }
};

template <>
struct RecordSpec<GamesSettings> {
    static constexpr const char* name = "GamesSettings";
    static auto fields() {
        return std::tuple{field("show_activity", &GamesSettings::show_activity, Presence::defaulted),
                          field("hidden", &GamesSettings::hidden, Presence::defaulted),
                          field("custom", &GamesSettings::custom, Presence::defaulted),
                          field("dota_gsi", &GamesSettings::dota_gsi, Presence::defaulted),
                          field("gsi_token", &GamesSettings::gsi_token, Presence::defaulted)};
    }
};

template <>
struct RecordSpec<Settings> {
    static constexpr const char* name = "Settings";
    static auto fields() {
        return std::tuple{field("close_to_tray", &Settings::close_to_tray, Presence::defaulted),
                          field("games", &Settings::games, Presence::defaulted),
                          field("endpoint_pref", &Settings::endpoint_pref, Presence::defaulted),
                          field("light", &Settings::light, Presence::defaulted),
                          field("endpoint_last", &Settings::endpoint_last, Presence::defaulted)};
    }
};

bool operator==(const CustomGame& a, const CustomGame& b);
bool operator==(const GamesSettings& a, const GamesSettings& b);
bool operator==(const Settings& a, const Settings& b);

// The profile named by QUORL_DESKTOP_PROFILE: its value when it is valid Unicode, not empty and
// made only of ASCII letters, digits and '-'; otherwise no profile. Read on every call.
std::optional<std::string> profile_name();

// The settings file: <config dir>/settings.json, or with profile P
// <local data dir>/profiles/P.settings.json. Stops the program ("config dir" or
// "local data dir") when the folder cannot be resolved.
std::filesystem::path settings_path();

// The settings from the file; the defaults when the file is missing, unreadable or not exactly
// one well-formed Settings value. Never reports an error.
Settings load_settings();

// Replaces the file's content with `settings` (creating its folder). Returns the system's
// description of an I/O failure; the old file stays whole when saving fails. A record whose text
// exceeds kMaxSmallFile fails as too large ("File too large") and writes nothing.
Status save_settings(const Settings& settings);

// The file text for `settings`: indented JSON, members in declaration order.
std::string settings_file_text(const Settings& settings);

// Replaces the file at `path` with `bytes` so that a reader, or the file after a crash, sees
// either the old content or the new one, never a mix or an empty file.
// Creates the file with owner-only access; replacing keeps the file's current permission bits.
Status write_file_bytes(std::filesystem::path path, std::string bytes);
Status write_file_bytes(std::filesystem::path path, std::vector<std::uint8_t> bytes);

// The bound on the files of the program that are small by nature (settings, session): a larger
// file is not the program's and counts as unreadable.
inline constexpr std::size_t kMaxSmallFile = std::size_t{1} << 20;

// The whole content of a regular file of at most `max_bytes`; none on any failure, a larger file
// included (nothing of it is read). Opened without blocking so that a FIFO or device placed at the
// path cannot hang the caller.
std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes = kMaxSmallFile);

}  // namespace quorl
