// The endpoints this build knows, as it was configured (QUORL_ENDPOINTS; see
// cmake/QuorlServiceAddresses.cmake). A test build has placeholders that reach no service.
#pragma once

#include <string_view>

namespace quorl::endpoint {

// The built-in list in the text form of endpoint lists; every entry of it parses.
extern const std::string_view kBuiltinEndpointList;

// The address of the list's first entry, used should no entry of the list be readable.
extern const std::string_view kMainAddress;

}  // namespace quorl::endpoint
