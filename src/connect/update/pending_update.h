// The downloaded and verified update waiting to be installed, and what the page learns of it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/json_text.h"

#include "platform/app_handle/app_handle.h"

namespace quorl::update {

// What the page learns about a downloaded update.
struct UpdateInfo {
    std::string version;
    std::string notes;
    bool operator==(const UpdateInfo&) const = default;
};

struct PendingUpdate {
    std::string version;
    std::string notes;
    std::filesystem::path installer;
};

// A copy of the pending update's version and notes, or none.
std::optional<UpdateInfo> pending_update();

// Fills the slot, replacing what it held.
void put_pending_update(PendingUpdate update);

// Empties the slot and returns what it held.
std::optional<PendingUpdate> take_pending_update();

// {"version":…,"notes":…}, or null without an update.
quorl::json update_info_json(const std::optional<UpdateInfo>& info);

// Sends the event "update_ready" with the update's JSON to every webview.
void emit_update_ready(AppHandle& app, const UpdateInfo& info);

}  // namespace quorl::update
