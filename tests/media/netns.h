// WebRTC gathers every interface address, so programs that open media connections in tests and
// benchmarks run inside a private network namespace (scripts/with-netns).
#pragma once

namespace quorl::media::testing {

// Runs this program again inside a private network namespace unless it is already in one;
// returns only when it is (otherwise it prints why and exits with 1).
void enter_private_network(int argc, char** argv);

}  // namespace quorl::media::testing
