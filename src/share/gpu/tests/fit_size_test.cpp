#include "share/gpu/fit_size.h"

#include <gtest/gtest.h>

namespace quorl::gpu {
namespace {

TEST(FitSize, Table) {
    struct Case {
        std::uint32_t w, h, mw, mh, ow, oh;
    };
    const Case cases[] = {
        {1280, 720, 1920, 1080, 1280, 720},     // never enlarged
        {1919, 1079, 4096, 4096, 1918, 1078},   // fits: only made even
        {3840, 2160, 1920, 1080, 1920, 1080},
        {1000, 3000, 1920, 1080, 360, 1080},
        {1366, 768, 1280, 720, 1280, 718},      // 719.6 truncated, then even
        {2000, 1000, 1920, 1080, 1920, 960},
        {1920, 1080, 1280, 720, 1280, 720},
        {1920, 1080, 0, 0, 2, 2},               // a 0×0 box: both sides below 3
        {0, 100, 0, 50, 2, 50},                 // 0/0 is no number: the other quotient decides
        {100, 0, 50, 0, 50, 2},
        {10000, 4, 1000, 1000, 1000, 2},        // a side scaled below 3 becomes 2
        {3, 1, 2, 2, 2, 2},
        {1, 1, 4, 4, 0, 0},                     // fits: rounded down to even as it is
        {5000, 1, 100, 100, 100, 2},
        {0, 500, 100, 100, 2, 100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fit_size(c.w, c.h, c.mw, c.mh), (desktop::Size{c.ow, c.oh}))
            << c.w << "x" << c.h << " into " << c.mw << "x" << c.mh;
}

}  // namespace
}  // namespace quorl::gpu
