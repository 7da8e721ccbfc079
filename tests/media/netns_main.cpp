// The media tests' entry: WebRTC gathers every interface address, so the test binary runs itself
// again inside a private network namespace (scripts/with-netns) unless it is already in one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (!std::getenv("QUORL_IN_NETNS")) {
        std::string script = std::string(QUORL_SOURCE_DIR) + "/scripts/with-netns";
        std::vector<char*> args{script.data()};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execv(script.c_str(), args.data());
        std::perror("with-netns");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
