// The names of this process's threads as the system shows them (/proc/self/task/*/comm).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quorl::games::testing {

inline std::vector<std::string> thread_names() {
    std::vector<std::string> out;
    for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(t.path() / "comm");
        std::string name;
        std::getline(in, name);
        out.push_back(name);
    }
    return out;
}

inline bool has_thread_named(const std::string& name) {
    for (const auto& n : thread_names())
        if (n == name) return true;
    return false;
}

}  // namespace quorl::games::testing
