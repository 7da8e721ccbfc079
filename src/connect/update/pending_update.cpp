/*
 * Holds at most one pending update in a process-wide slot behind a mutex. Readers get a copy of
 * its version and notes, while take empties the slot, so one installer start consumes it.
 */
#include "connect/update/pending_update.h"

#include <mutex>

namespace quorl::update {
namespace {

struct PendingSlot {
    std::mutex mu;
    std::optional<PendingUpdate> update;
};

PendingSlot& slot() {
    static PendingSlot* s = new PendingSlot();  // outlives the tasks that may still use it at exit
    return *s;
}

}  // namespace

std::optional<UpdateInfo> pending_update() {
    std::lock_guard lock(slot().mu);
    if (!slot().update) return std::nullopt;
    return UpdateInfo{slot().update->version, slot().update->notes};
}

void put_pending_update(PendingUpdate update) {
    std::lock_guard lock(slot().mu);
    slot().update = std::move(update);
}

std::optional<PendingUpdate> take_pending_update() {
    std::lock_guard lock(slot().mu);
    // Swapping in nullopt under the lock means two concurrent takers can never both receive the
    // same update.
    return std::exchange(slot().update, std::nullopt);
}

quorl::json update_info_json(const std::optional<UpdateInfo>& info) {
    if (!info) return nullptr;
    return quorl::json{{"version", info->version}, {"notes", info->notes}};
}

void emit_update_ready(AppHandle& app, const UpdateInfo& info) { app.emit("update_ready", update_info_json(info)); }

}  // namespace quorl::update
