// The addresses of the pages' requests to the call scheme (channel.js). Everything the program
// judges a request by travels in its URL, which the program reads without touching the request's
// headers: a document chooses how large its headers are, and the engine hands them over whole.
// Only a call's arguments travel in a header (X-Quorl-Args, Base64), read once the call is
// admitted and known to be no larger than its part.
//
//   quorl-ipc://localhost/call?doc=TOKEN&name=NAME&id=N&kind=json|bytes&size=N&part=I&parts=N
//   quorl-ipc://localhost/events?doc=TOKEN
//
// Values are percent-encoded; every key is required, none may come twice, no other key may come.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorl::shell {

// One request of a call: the whole call, or one part of a call whose arguments are split.
struct CallAddress {
    std::string token;        // the calling document's own name for itself
    std::string name;         // the command
    std::string id;           // the call's number in its document
    bool is_bytes = false;    // raw bytes rather than JSON text
    std::uint64_t size = 0;   // the size of all the arguments in the page
    unsigned part = 0;        // which part this request carries, of `parts`
    unsigned parts = 1;
};

// None for a query that is not a call's address, or whose number of parts is not the one a call
// of its size comes in (call_parts).
std::optional<CallAddress> parse_call_address(std::string_view query);

// The document token of an events request; none for a query that is not an events address.
std::optional<std::string> parse_events_address(std::string_view query);

// How many requests a call with `size` bytes of arguments comes in: one per kCallPartBytes begun,
// and one (without the arguments) for arguments over kMaxCallArgsBytes.
unsigned call_parts(std::uint64_t size);

// The length of the Base64 text of the arguments that the request `address` carries.
std::uint64_t part_args_length(const CallAddress& address);

}  // namespace quorl::shell
