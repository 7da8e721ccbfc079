// The media tests' entry: they run inside a private network namespace.
#include <gtest/gtest.h>

#include "netns.h"

int main(int argc, char** argv) {
    quorl::media::testing::enter_private_network(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
