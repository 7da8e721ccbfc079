// The subsystem's reads of the platform, with the conversions the detection and the listings
// rely on: lower-case names and paths, start times, Steam's registry values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/proc/process_source.h"
#include "platform/steam/steam_registry.h"

namespace quorl::games {

struct ProcessEntry {
    std::string exe;  // lower case
    std::uint32_t pid = 0;
};

struct ProcessInfo {
    std::string path;  // lower case
    std::int64_t start_ms = 0;
};

// Every process with its lower-case executable name; empty when the snapshot fails.
std::vector<ProcessEntry> process_snapshot(proc::ProcessSource& source);

// The lower-case image path and start time of a process; `now_ms` stands for an unknown start
// time. None when the process cannot be looked at.
std::optional<ProcessInfo> process_info(proc::ProcessSource& source, std::uint32_t pid, std::int64_t now_ms);

// The per-user registry key of Steam: QUORL_DESKTOP_TEST_STEAM_KEY when it is set and valid
// Unicode (even empty), else "Software\Valve\Steam".
std::string steam_registry_key();

// A text value of at most 511 UTF-16 units, cut at its first NUL; an empty text is none.
std::optional<std::string> read_registry_string(steam::SteamRegistry& registry, std::string_view key_path,
                                                std::string_view value);

// Drops control characters (U+0000..U+001F, U+007F..U+009F) and keeps at most `max_chars`
// characters of what remains.
std::string without_controls(std::string_view text, std::size_t max_chars);

}  // namespace quorl::games
