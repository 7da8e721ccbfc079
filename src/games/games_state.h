// What the games subsystem shares between its commands, the detection thread and the game-state
// listener: the state record behind one lock and the few cells that are set once or atomically.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "games/activity.h"
#include "games/catalog.h"
#include "games/gsi_snapshot.h"
#include "games/wake_channel.h"
#include "shell/settings/settings.h"

namespace quorl::games {

struct GamesState {
    std::optional<GsiSnapshot> gsi;
    GamesSettings settings;
    std::vector<CatalogGame> catalog;
    std::optional<GameActivity> current;
    std::optional<Instant> last_emit;
    std::map<std::uint32_t, std::int64_t> steam_first_seen;  // app id → first seen (ms since 1970)
};

// A value that is set at most once and then read without a lock.
template <class T>
class SetOnce {
public:
    SetOnce() = default;
    SetOnce(const SetOnce&) = delete;
    SetOnce& operator=(const SetOnce&) = delete;
    ~SetOnce() { delete p_.load(); }

    // Stores the value unless one is already stored (then the new one is dropped).
    void set(T value) {
        T* fresh = new T(std::move(value));
        T* expected = nullptr;
        if (!p_.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) delete fresh;
    }
    const T* get() const { return p_.load(std::memory_order_acquire); }

private:
    std::atomic<T*> p_{nullptr};
};

struct GamesCells {
    std::mutex mu;  // guards `state`
    GamesState state;

    SetOnce<std::filesystem::path> catalog_path;
    SetOnce<WakeSender> games_wake;
    std::atomic<bool> gsi_started{false};
    std::atomic<bool> gsi_bound{false};

    std::mutex last_wake_mu;  // guards `gsi_last_wake`
    std::optional<Instant> gsi_last_wake;
};

// Sends one wake-up to the detection thread when its channel exists; otherwise does nothing.
void wake_detection(GamesCells& cells);

}  // namespace quorl::games
