// Whole files for tests, as bytes, and the messages of time-stamped logs.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::test_support {

// Replaces the file's content, creating its folders; throws std::runtime_error when it cannot,
// which fails the test.
void write_text(const std::filesystem::path& p, std::string_view bytes);

// The whole file; empty when it cannot be read.
std::string read_text(const std::filesystem::path& p);

// The lines of a time-stamped log file ("HH:MM:SS.mmm UTC  text", as the share log writes them)
// without their stamps; a line without a stamp as it is.
std::vector<std::string> read_log_messages(const std::filesystem::path& p);

}  // namespace quorl::test_support
