// The share-log lines a polling back end writes, recorded for a test.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "share/legacy/duplication_thread.h"

namespace quorl::legacy {

struct RecordedLines {
    std::mutex mu;
    std::vector<std::string> lines;

    LogLine sink() {
        return [this](std::string l) {
            std::lock_guard g(mu);
            lines.push_back(std::move(l));
        };
    }
    // How many lines start with `prefix`.
    int count_of(const std::string& prefix) {
        std::lock_guard g(mu);
        int n = 0;
        for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
        return n;
    }
    bool has(const std::string& prefix, const std::string& suffix = {}) {
        std::lock_guard g(mu);
        for (const auto& l : lines)
            if (l.rfind(prefix, 0) == 0 && l.size() >= suffix.size() &&
                l.compare(l.size() - suffix.size(), suffix.size(), suffix) == 0)
                return true;
        return false;
    }
    // Waits (at most 5 s) for a line.
    bool wait_for(const std::string& prefix, const std::string& suffix = {}) {
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
             std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(10)))
            if (has(prefix, suffix)) return true;
        return false;
    }
};

}  // namespace quorl::legacy
