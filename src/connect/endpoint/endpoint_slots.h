// The pin in force and the value handed across an endpoint switch: two process-wide slots, each
// under its own lock, held only to copy, replace or take the value.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "core/json_text.h"

namespace quorl::endpoint {

// The current-pin slot: the pin of the current endpoint's server when that endpoint is pinned,
// empty otherwise (and before any endpoint was applied).
class CurrentPinLock {
public:
    std::string& text() { return *text_; }

private:
    CurrentPinLock(std::mutex& mu, std::string& text) : lock_(mu), text_(&text) {}
    friend CurrentPinLock lock_current_pin();
    std::unique_lock<std::mutex> lock_;
    std::string* text_;
};
CurrentPinLock lock_current_pin();

// The resume slot: one JSON value that a switching endpoint_prefer or endpoint_failover leaves
// for the page the switch loads; session_get takes it out, so it is delivered at most once.
class ResumeSlotLock {
public:
    std::optional<quorl::json>& value() { return *value_; }

private:
    ResumeSlotLock(std::mutex& mu, std::optional<quorl::json>& value) : lock_(mu), value_(&value) {}
    friend ResumeSlotLock lock_resume_slot();
    std::unique_lock<std::mutex> lock_;
    std::optional<quorl::json>* value_;
};
ResumeSlotLock lock_resume_slot();

// Conveniences over the two locks.
std::string current_pin();
std::optional<quorl::json> take_resume();
void put_resume(std::optional<quorl::json> value);

}  // namespace quorl::endpoint
