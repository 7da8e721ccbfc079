// The small picture of one share source.
#pragma once

#include <optional>
#include <string>

#include "platform/desktop/desktop.h"
#include "share/session/share_source.h"

namespace quorl::share {

// Captures the source named by the entry's id and sets its thumbnail; any failure leaves the
// thumbnail null. A window that the listing found minimised is not captured at all; the others
// are captured in their even client size (client_rect) as the listing read it.
void grab_thumbnail(ShareSource& entry, desktop::Desktop& desktop);

// The picture as a PNG data URL ("data:image/png;base64,..."), fitted into 400 x 225; nothing
// when it cannot be encoded.
std::optional<std::string> thumbnail_data_url(const desktop::ImageView& picture);

}  // namespace quorl::share
