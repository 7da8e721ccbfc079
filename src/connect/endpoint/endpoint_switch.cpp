/*
 * Applies an endpoint in a fixed order: the current-endpoint slot, then the pin slot, then the
 * settings' last id, then navigation, so the main window loads only once the slots name the new
 * endpoint.
 */
#include "connect/endpoint/endpoint_switch.h"

#include "connect/endpoint/endpoint_slots.h"
#include "platform/url/url.h"
#include "shell/settings/settings.h"

namespace quorl::endpoint {

void apply_endpoint(AppHandle& app, const Endpoint& endpoint, const std::string& fingerprint) {
    set_current_endpoint(endpoint);
    {
        auto lock = lock_current_pin();
        // An endpoint without the pin flag clears any earlier pin.
        lock.text() = endpoint.pin ? fingerprint : std::string();
    }
    Settings settings = load_settings();
    if (settings.endpoint_last != endpoint.id) {
        settings.endpoint_last = endpoint.id;
        (void)save_settings(settings);
    }
    // The shell ignores the request while the main window does not exist.
    if (url::is_absolute_url(endpoint.url)) app.navigate_main(endpoint.url);
}

}  // namespace quorl::endpoint
