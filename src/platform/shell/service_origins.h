// Which documents are the service's own when a document asks for something (the microphone and
// camera, dialogs, downloads): judged as its calls are, by the document's origin against the
// endpoints' origins. Documents of one origin can script each other, so a path in an endpoint's
// address is no boundary here; it still bounds the addresses the window keeps (ServicePages).
#pragma once

#include <functional>
#include <string_view>

namespace quorl::shell {

// True when the document of `url` (its origin written "https://host:port/", or any address of
// that origin) belongs to the service.
using ServiceOrigins = std::function<bool(std::string_view url)>;

}  // namespace quorl::shell
