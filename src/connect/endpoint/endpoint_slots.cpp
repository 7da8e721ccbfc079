/*
 * Keeps the pin slot and the resume slot behind function-local statics, and builds each lock from
 * its slot's mutex and value. Every helper holds its lock only for the one copy, assignment or
 * move it does.
 */
#include "connect/endpoint/endpoint_slots.h"

namespace quorl::endpoint {
namespace {

struct PinSlot {
    std::mutex mu;
    std::string text;
};
struct ResumeSlot {
    std::mutex mu;
    std::optional<quorl::json> value;
};

// Leaked on purpose: tasks may still touch the slots while static destructors run.
PinSlot& pin_slot() {
    static auto* s = new PinSlot();
    return *s;
}
ResumeSlot& resume_slot() {
    static auto* s = new ResumeSlot();
    return *s;
}

}  // namespace

CurrentPinLock lock_current_pin() { return CurrentPinLock(pin_slot().mu, pin_slot().text); }
ResumeSlotLock lock_resume_slot() { return ResumeSlotLock(resume_slot().mu, resume_slot().value); }

std::string current_pin() {
    auto lock = lock_current_pin();
    return lock.text();
}

std::optional<quorl::json> take_resume() {
    auto lock = lock_resume_slot();
    std::optional<quorl::json> out = std::move(lock.value());
    // A moved-from optional stays engaged, so reset is what empties the slot; a second take then
    // answers nothing.
    lock.value().reset();
    return out;
}

void put_resume(std::optional<quorl::json> value) {
    auto lock = lock_resume_slot();
    lock.value() = std::move(value);
}

}  // namespace quorl::endpoint
