// The background update check: 15 seconds after start, then every 6 hours.
#pragma once

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without including it

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>

#include "platform/app_handle/app_handle.h"

namespace quorl::update {

struct UpdateTaskTimings {
    std::chrono::steady_clock::duration first_check = std::chrono::seconds(15);
    std::chrono::steady_clock::duration interval = std::chrono::hours(6);  // counted from the end of a check
};

// Deletes every file in the folder (left-over installers of earlier runs); sub-folders and files
// that cannot be deleted stay, and a missing folder is no error.
void clear_update_dir(const std::filesystem::path& dir);

// Clears the update folder, then checks for ever; a failed check is written to the share log.
boost::asio::awaitable<void> update_task(AppHandle& app, UpdateTaskTimings timings = {});

// Starts update_task on the shared task runtime and returns at once (the setup step calls it).
// `app` must live as long as the process.
void start_update_task(AppHandle& app);

}  // namespace quorl::update
