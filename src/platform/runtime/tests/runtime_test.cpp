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

struct NoDefault {
    explicit NoDefault(int v) : value(v) {}
    int value;
};

asio::awaitable<NoDefault> doubled(int v) { co_return NoDefault(co_await run_blocking([v] { return v * 2; })); }

TEST(Runtime, BlockOnTakesValuesWithoutADefault) {
    EXPECT_EQ(block_on(doubled(21)).value, 42);
}

TEST(Runtime, SpawnedTasksRunDetached) {
    std::promise<void> ran;
    // The coroutine takes what it needs as parameters: a capturing lambda coroutine would
    // outlive its closure.
    spawn([](std::promise<void>* done) -> asio::awaitable<void> {
        co_await run_blocking([] {});
        done->set_value();
    }(&ran));
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace quorl::runtime

namespace quorl::runtime {
namespace {

asio::awaitable<std::string> join_on_pool(std::vector<std::string> w) {
    auto work = [words = std::move(w)] {
        std::string out;
        for (const auto& s : words) out += s;
        return out;
    };
    std::string joined = co_await run_blocking(std::move(work));
    co_return joined;
}

TEST(Runtime, BlockingWorkOwnsItsCapturedState) {
    std::vector<std::string> words{"один", "два", std::string(200, 'x')};
    auto joined = block_on(join_on_pool(words));
    EXPECT_EQ(joined, "одиндва" + std::string(200, 'x'));
    block_on(run_blocking([w = words] { EXPECT_EQ(w.size(), 3u); }));
}

}  // namespace
}  // namespace quorl::runtime

namespace quorl::runtime {
namespace {

// The coroutine runs on while the job works, and a join after the job has finished resumes too.
asio::awaitable<std::vector<std::string>> overlap() {
    std::vector<std::string> order;
    std::mutex mu;
    std::promise<void> go;
    auto released = go.get_future().share();
    BackgroundJob slow = BackgroundJob::start([&, released] {
        released.wait();  // held until the coroutine has gone on
        std::lock_guard lock(mu);
        order.push_back("job");
    });
    {
        std::lock_guard lock(mu);
        order.push_back("coroutine");
    }
    go.set_value();
    co_await slow.join();
    BackgroundJob quick = BackgroundJob::start([&] {
        std::lock_guard lock(mu);
        order.push_back("quick");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // most likely done before the join
    co_await quick.join();
    co_return order;
}

TEST(Runtime, BackgroundJobRunsBesideTheCoroutineUntilJoined) {
    EXPECT_EQ(block_on(overlap()), (std::vector<std::string>{"coroutine", "job", "quick"}));
}

}  // namespace
}  // namespace quorl::runtime
