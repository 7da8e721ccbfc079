#include "share/session/thumbnail.h"

#include "platform/crypto/base64.h"
#include "platform/image/png.h"
#include "platform/image/stretch.h"
#include "share/session/client_rect.h"
#include "share/session/source_id.h"
#include "share/session/thumbnail_fit.h"

namespace quorl::share {

std::optional<std::string> thumbnail_data_url(const desktop::ImageView& picture) {
    // Scale to the thumbnail's size with area averaging first; the box average then works pixel
    // for pixel (its factor is 1) and only drops alpha.
    const ThumbnailFit fit = thumbnail_fit(picture.width, picture.height);
    const desktop::Image scaled = image::stretch_area_average(picture, fit.width, fit.height);
    auto png = image::encode_png(box_average_fit(scaled));
    if (!png) return std::nullopt;
    return "data:image/png;base64," + crypto::base64_encode(*png);
}

void grab_thumbnail(ShareSource& entry, desktop::Desktop& desktop) {
    auto id = parse_source_id(entry.id);
    if (!id) return;
    Result<desktop::ImageView> picture = fail("");
    if (id->kind == "m") {
        picture = desktop.capture_monitor(id->handle);
    } else {
        // The window as the listing found it a moment ago: its state is not asked again.
        if (entry.minimised) return;
        picture = desktop.capture_window(id->handle, client_rect(entry.client));
    }
    if (!picture) return;
    entry.thumb = thumbnail_data_url(*picture);
}

}  // namespace quorl::share
