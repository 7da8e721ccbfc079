// Whole files for tests, as bytes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorl::test_support {

// Replaces the file's content, creating its folders; throws std::runtime_error when it cannot,
// which fails the test.
void write_text(const std::filesystem::path& p, std::string_view bytes);

// The whole file; empty when it cannot be read.
std::string read_text(const std::filesystem::path& p);

}  // namespace quorl::test_support
