// A process table held in memory, for unit tests of the code that reads processes.
#pragma once

#include <map>
#include <mutex>

#include "platform/proc/process_source.h"

namespace quorl::proc {

class FakeProcessSource : public ProcessSource {
public:
    // Adds (or replaces) a process; without an image it cannot be looked at.
    void add(std::uint32_t pid, std::string exe_name, std::optional<ProcessImage> image = std::nullopt) {
        std::lock_guard l(mu_);
        procs_[pid] = {std::move(exe_name), std::move(image)};
    }
    // Sets a process's parent; a process without one set is a root (parent 0).
    void set_parent(std::uint32_t pid, std::uint32_t parent) {
        std::lock_guard l(mu_);
        parents_[pid] = parent;
    }
    void remove(std::uint32_t pid) {
        std::lock_guard l(mu_);
        procs_.erase(pid);
        parents_.erase(pid);
    }
    void clear() {
        std::lock_guard l(mu_);
        procs_.clear();
        parents_.clear();
    }
    // The next snapshots fail (as when the process table cannot be read).
    void set_snapshot_fails(bool fails) {
        std::lock_guard l(mu_);
        snapshot_fails_ = fails;
    }
    int image_calls() {
        std::lock_guard l(mu_);
        return image_calls_;
    }

    std::optional<std::vector<ProcessEntry>> snapshot() override {
        std::lock_guard l(mu_);
        if (snapshot_fails_) return std::nullopt;
        std::vector<ProcessEntry> out;
        for (const auto& [pid, p] : procs_) out.push_back({pid, p.name});
        return out;
    }
    std::optional<ProcessImage> image(std::uint32_t pid) override {
        std::lock_guard l(mu_);
        ++image_calls_;
        auto it = procs_.find(pid);
        if (it == procs_.end()) return std::nullopt;
        return it->second.image;
    }
    std::optional<std::uint32_t> parent(std::uint32_t pid) override {
        std::lock_guard l(mu_);
        if (!procs_.count(pid)) return std::nullopt;
        auto it = parents_.find(pid);
        return it == parents_.end() ? 0u : it->second;
    }

private:
    struct Proc {
        std::string name;
        std::optional<ProcessImage> image;
    };
    std::mutex mu_;
    std::map<std::uint32_t, Proc> procs_;
    std::map<std::uint32_t, std::uint32_t> parents_;
    bool snapshot_fails_ = false;
    int image_calls_ = 0;
};

}  // namespace quorl::proc
