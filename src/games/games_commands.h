// Start of the games subsystem, hand-over of changed settings, and the games commands that keep
// the settings and the catalog.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "games/games_snapshot.h"
#include "platform/app_handle/app_handle.h"

namespace quorl::games {

struct GamesContext;

// Called once by set-up: reads the catalog file from `local_data_dir` (empty: the working
// folder), takes the settings, starts the listener when the integration is on, and starts the
// detection thread "quorl-games". The thread keeps `app` for the life of the process.
void start_games(GamesContext& ctx, AppHandle& app, const GamesSettings& settings,
                 const std::filesystem::path& local_data_dir);
// The same for the program's own context.
void start_games(AppHandle& app, const GamesSettings& settings, const std::filesystem::path& local_data_dir);

// Hands a saved settings record to the running parts: starts or quiets the listener and wakes
// detection.
void apply_games_settings(GamesContext& ctx, GamesSettings settings);

// Removes every custom game whose exe equals `exe` exactly, keeping the others' order.
void remove_custom_game(std::vector<CustomGame>& custom, const std::string& exe);

inline constexpr std::size_t kMaxHiddenKeys = 500;
inline constexpr std::size_t kMaxHiddenKeyBytes = 300;
inline constexpr std::size_t kMaxCustomNameChars = 100;

GamesSnapshot games_get(GamesContext& ctx);
Result<GamesSnapshot> games_set(GamesContext& ctx, std::optional<bool> show_activity,
                                std::optional<std::vector<std::string>> hidden);
void games_set_catalog(GamesContext& ctx, std::vector<CatalogGame> games);
Result<GamesSnapshot> games_add_custom(GamesContext& ctx, const std::string& exe,
                                       const std::optional<std::string>& path, const std::string& name);
Result<GamesSnapshot> games_remove_custom(GamesContext& ctx, const std::string& exe);

}  // namespace quorl::games
