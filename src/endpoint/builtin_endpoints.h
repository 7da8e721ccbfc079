// The endpoints this build knows: the service's main address and its address-only fallback.
#pragma once

#include <string_view>

namespace quorl::endpoint {

// The service's main address: a host name, no port.
inline constexpr std::string_view kMainAddress = "https://chat.quorl.example";

// The built-in list: the main address, then the same service by IPv4 address and port, which can
// only be trusted by its pinned key and is meant for when the name does not resolve.
inline constexpr std::string_view kBuiltinEndpointList =
    "ru-1=https://chat.quorl.example,"
    "ru-1-ip=https://203.0.113.10:8443#pin#fallback";

}  // namespace quorl::endpoint
