// The debug statistics of a running share: every 2 seconds, one line per sent video layer on
// standard error, for as long as the share's room exists.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/media/media.h"

namespace quorl::share_stats {

// "[share] слой {rid} {w}x{h} {fps}fps кадров {frames} байт {bytes} цель {kbit/s} кбит/с энкодер {name} огр={reason}\n"
std::string stats_line(const media::OutboundRtpStats& entry);

// Starts the statistics task on the shared runtime and lets it go. It holds only a weak reference
// to the room, so releasing the share releases the room; the task then ends at its next pass
// (within about 2 s). `write` receives each line (standard error when not given).
void spawn_share_stats(std::weak_ptr<media::Room> room, std::function<void(const std::string&)> write = {});

}  // namespace quorl::share_stats
