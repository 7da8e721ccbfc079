#include "platform/runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quorl::runtime {
namespace {

asio::awaitable<int> add_on_pool(int a, int b) {
    auto main_thread = std::this_thread::get_id();
    std::thread::id pool_thread;
    int sum = co_await run_blocking([&] {
        pool_thread = std::this_thread::get_id();
        return a + b;
    });
    EXPECT_NE(pool_thread, main_thread);
    co_return sum;
}

TEST(Runtime, BlockingWorkResumesTheCoroutineWithItsValue) {
    EXPECT_EQ(block_on(add_on_pool(2, 3)), 5);
}

TEST(Runtime, SpawnedTasksRunDetached) {
    std::promise<void> ran;
    spawn([&]() -> asio::awaitable<void> {
        co_await run_blocking([] {});
        ran.set_value();
    }());
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace quorl::runtime
