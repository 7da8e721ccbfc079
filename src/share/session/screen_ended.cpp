/*
 * The exchange lets only the first caller send the end event.
 */
#include "share/session/screen_ended.h"

namespace quorl::share {

void emit_screen_ended(AppHandle& app, std::atomic<bool>& ended) {
    if (ended.exchange(true)) return;
    app.emit("screen_ended", nullptr);
}

}  // namespace quorl::share
