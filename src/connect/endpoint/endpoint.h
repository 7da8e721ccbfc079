// Service endpoints: the record, the text form of endpoint lists, where the list comes from, and
// the process-wide current endpoint.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::endpoint {

struct Endpoint {
    std::string id;         // never empty; matched byte for byte
    std::string url;        // "https://..." without trailing '/'
    bool pin = false;       // the server's key must be one of the pinned keys
    bool fallback = false;  // used only when no endpoint without this flag works

    bool operator==(const Endpoint&) const = default;
};

// The environment variable that replaces the built-in list.
inline constexpr const char* kTestEndpointsVar = "QUORL_DESKTOP_TEST_ENDPOINTS";

// One entry of the form "id=https://url#flag#flag", or nothing when it does not parse.
std::optional<Endpoint> parse_endpoint_entry(std::string_view piece);

// Entries separated by ','; pieces that do not parse are skipped.
std::vector<Endpoint> parse_endpoint_list(std::string_view text);

// The endpoints in force, never empty: the variable's list when it yields an entry, else the
// built-in list. Read afresh on every call.
std::vector<Endpoint> endpoint_list();

// The entry used when neither the variable nor the built-in list yields one: id "main" for
// `address`, pinned exactly when the address's host is an IP address.
Endpoint coded_main_endpoint(std::string_view address);

// The current-endpoint slot under its lock; empty until an endpoint is applied, never emptied.
class CurrentEndpointLock {
public:
    std::optional<Endpoint>& slot() { return *slot_; }

private:
    CurrentEndpointLock(std::mutex& mu, std::optional<Endpoint>& slot) : lock_(mu), slot_(&slot) {}
    friend CurrentEndpointLock lock_current_endpoint();

    std::unique_lock<std::mutex> lock_;
    std::optional<Endpoint>* slot_;
};

CurrentEndpointLock lock_current_endpoint();

// The endpoint in the slot, or the first entry of a freshly built list while the slot is empty
// (the slot stays empty).
Endpoint current_endpoint();

// Replaces the slot's endpoint (the endpoint switch does this when it applies an endpoint).
void set_current_endpoint(Endpoint endpoint);

}  // namespace quorl::endpoint
