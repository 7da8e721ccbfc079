// The end of a share on the desktop side, told to the pages at most once per share.
#pragma once

#include <atomic>

#include "platform/app_handle/app_handle.h"

namespace quorl::share {

// Turns `ended` to true; only the call that found it false sends "screen_ended" (no payload) to
// every webview, so the capture thread, the back end and the room can race without a second
// event. A failure to deliver is ignored.
void emit_screen_ended(AppHandle& app, std::atomic<bool>& ended);

}  // namespace quorl::share
