// Steam registry values held in memory, for unit tests.
#pragma once

#include <map>
#include <mutex>

#include "platform/steam/steam_registry.h"

namespace quorl::steam {

// Keys and value names are matched exactly, case included, by the map, so tests must spell them
// the same way in the set and read calls.
class FakeSteamRegistry : public SteamRegistry {
public:
    void set_string(std::string key_path, std::string value, std::string text) {
        std::lock_guard l(mu_);
        // Setting the same pair again replaces the earlier text. Strings and numbers live in
        // separate maps, so a pair set with set_dword is not seen by read_string.
        strings_[{std::move(key_path), std::move(value)}] = std::move(text);
    }
    void set_dword(std::string key_path, std::string value, std::uint32_t n) {
        std::lock_guard l(mu_);
        dwords_[{std::move(key_path), std::move(value)}] = n;
    }
    void clear() {
        std::lock_guard l(mu_);
        strings_.clear();
        dwords_.clear();
    }
    std::optional<std::string> read_string(std::string_view key_path, std::string_view value) override {
        std::lock_guard l(mu_);
        auto it = strings_.find({std::string(key_path), std::string(value)});
        if (it == strings_.end()) return std::nullopt;
        return it->second;
    }
    std::optional<std::uint32_t> read_dword(std::string_view key_path, std::string_view value) override {
        std::lock_guard l(mu_);
        auto it = dwords_.find({std::string(key_path), std::string(value)});
        if (it == dwords_.end()) return std::nullopt;
        return it->second;
    }

private:
    // One mutex guards both maps, so sets and reads may come from different threads.
    std::mutex mu_;
    std::map<std::pair<std::string, std::string>, std::string> strings_;
    std::map<std::pair<std::string, std::string>, std::uint32_t> dwords_;
};

}  // namespace quorl::steam
