/*
 * Runs the program again through the with-netns script, passing the script's path as the new
 * argv[0] followed by every original argument; it does nothing when QUORL_IN_NETNS is set.
 */
#include "netns.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace quorl::media::testing {

void enter_private_network(int argc, char** argv) {
    if (std::getenv("QUORL_IN_NETNS")) return;
    std::string script = std::string(QUORL_SOURCE_DIR) + "/scripts/with-netns";
    std::vector<char*> args{script.data()};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(script.c_str(), args.data());
    // execv returns only on failure, so reaching this line means the script could not be run.
    std::perror("with-netns");
    std::exit(1);
}

}  // namespace quorl::media::testing
