// Game detection: pass after pass, decides which game the user is playing (catalog executables,
// custom games, the app Steam reports as running) and reports changes as "game-activity".
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "games/games_context.h"
#include "platform/app_handle/app_handle.h"

namespace quorl::games {

// The two clocks as one pass reads them.
struct PassTime {
    std::int64_t unix_ms = 0;  // wall clock, ms since 1970
    Instant mono{};            // monotonic clock
};

struct PassOutcome {
    std::chrono::milliseconds next_wait{15000};
    bool stored = false;  // `current` changed and "game-activity" was emitted
};

// The wait before the first pass, and the longest wait between passes.
inline constexpr std::chrono::milliseconds kFirstPassWait{3000};
inline constexpr std::chrono::milliseconds kLongestPassWait{15000};

// The result of one pass before it is compared with `current` (steps up to the Dota 2 details).
std::optional<GameActivity> detect_activity(GamesContext& ctx, const PassTime& t,
                                            std::optional<std::chrono::milliseconds>& pending_wait);

// One whole pass: detect, compare with `current`, store and emit on a change.
PassOutcome detection_pass(GamesContext& ctx, AppHandle& app, const PassTime& t);

// The body of the thread "quorl-games": waits (3 s at first, then what each pass asks) or until
// woken, runs a pass, and ends only when the wake channel is disconnected.
void game_detection_thread(GamesContext& ctx, AppHandle& app, WakeReceiver wake);

// The details of a Dota 2 activity from a game-state snapshot that is fresh enough.
void apply_dota_details(GameActivity& activity, const GsiSnapshot& snapshot);

}  // namespace quorl::games
