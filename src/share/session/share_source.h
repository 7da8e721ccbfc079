// One screen or window that can be shared, as screen_sources answers it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "core/record.h"
#include "platform/desktop/desktop.h"

namespace quorl::share {

struct ShareSource {
    std::string id;     // "m:{monitor}" or "w:{window}"
    std::string kind;   // "screen" or "window"
    std::string title;
    std::string app;    // a screen's mode size "{w}×{h}"; a window's program name
    std::optional<std::string> thumb;  // "data:image/png;base64,..." or null
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The native monitor or window behind the id, and a window's state as the listing read it,
    // for the thumbnail step; never sent.
    desktop::Handle target = 0;
    bool minimised = false;
    desktop::Size client;
};

}  // namespace quorl::share

namespace quorl {

template <>
struct RecordSpec<share::ShareSource> {
    static constexpr const char* name = "ShareSource";
    static auto fields() {
        using R = share::ShareSource;
        return std::tuple{field("id", &R::id),       field("kind", &R::kind),   field("title", &R::title),
                          field("app", &R::app),     field("thumb", &R::thumb), field("width", &R::width),
                          field("height", &R::height)};
    }
};

}  // namespace quorl
