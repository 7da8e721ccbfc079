// The share log: one "share.log" in the application's log folder that screen sharing and the
// self-update write their events and failures to, so that a user's problem can be read afterwards.
//
// Lines written before the first share start of a process reach no file (only the debug echo on
// standard error); every share start rotates and reopens the file with open_share_log().
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorl::share {

// Size above which a share start moves "share.log" aside to "share.old.log".
inline constexpr std::uintmax_t share_log_rotate_above = 1024 * 1024;

// The label of the software encoder, answered by screen_start for the software path.
inline constexpr std::string_view cpu_encoder_label = "Процессор · OpenH264 (до 720p30)";

// Writes one time-stamped line; never fails towards the caller. Safe from any thread.
void share_log(std::string text);
void share_log_str(std::string_view text);

// The line as stored, without its line feed: "HH:MM:SS.mmm UTC  text" (UTC time of day,
// milliseconds truncated; a time before 1970 reads as all zeros).
std::string share_log_line(std::chrono::system_clock::time_point at, std::string_view text);

// Rotates and reopens the log in the application log folder; a share start runs it before its
// first line. Every failure is silent: without a log folder nothing changes, and a failed open
// leaves no file open.
void open_share_log();

// The same steps for a given folder (created with its parents when missing).
void open_share_log_in(const std::filesystem::path& dir);

}  // namespace quorl::share
