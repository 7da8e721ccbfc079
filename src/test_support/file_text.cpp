/*
 * Byte-exact file helpers for tests. write_text creates the parent folders, then writes in binary
 * mode. read_text returns the whole file. read_log_messages splits that text into lines and strips
 * each line's stamp.
 */
#include "test_support/file_text.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quorl::test_support {

void write_text(const std::filesystem::path& p, std::string_view bytes) {
    std::error_code ec;
    // The error is ignored here; a missing folder instead makes the stream fail and the check
    // below throw.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the check so that a failed final flush also counts.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened leaves the stream failed, so the range is empty and "" is
    // returned.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> read_log_messages(const std::filesystem::path& p) {
    std::vector<std::string> out;
    const std::string text = read_text(p);
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto nl = text.find('\n', pos);
        // When no newline is left, nl is npos, so nl - pos is huge and substr takes the rest of
        // the text. A trailing newline ends the loop without adding an empty line.
        auto line = text.substr(pos, nl - pos);
        auto mark = line.find("UTC  ");
        // Only the first "UTC  " counts and its 5 characters are skipped: "12:00:00.000 UTC
        // hello" gives "hello".
        out.push_back(mark == std::string::npos ? line : line.substr(mark + 5));
        pos = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
}

}  // namespace quorl::test_support
