// The loopback servers' accept loop, with real clients on 127.0.0.1.
#include "platform/runtime/loopback_acceptor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/strand.hpp>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/runtime/runtime.h"

namespace quorl::runtime {
namespace {

using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using boost::system::error_code;

class LoopbackAcceptorTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto bound = acceptor.listen();
        ASSERT_TRUE(bound) << bound.error();
        port = *bound;
    }

    void TearDown() override {
        acceptor.stop();
        EXPECT_TRUE(loop_ended(10s));
    }

    void start_loop() { spawn(acceptor.get_executor(), run(this)); }

    // The loop's coroutine takes the fixture as a parameter: a capturing lambda coroutine would
    // outlive its closure.
    static asio::awaitable<void> run(LoopbackAcceptorTest* t) {
        co_await t->acceptor.accept_each([t] { return t->closing.load(); }, [t](tcp::socket s) {
            std::lock_guard l(t->mu);
            t->accepted.push_back(std::move(s));
            t->changed.notify_all();
        });
        t->ended.set_value();
    }

    bool wait_for_accepted(std::size_t n) {
        std::unique_lock l(mu);
        return changed.wait_for(l, 10s, [&] { return accepted.size() >= n; });
    }

    bool loop_ended(std::chrono::seconds within) {
        return ended_future.wait_for(within) == std::future_status::ready;
    }

    tcp::socket client() {
        tcp::socket s(client_io);
        s.open(tcp::v4());
        return s;
    }

    error_code connect(tcp::socket& s) {
        error_code ec;
        s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
        return ec;
    }

    // Lowers the descriptor limit to the lowest free descriptor, so that the next accept finds
    // none, and raises it again when it goes.
    struct OutOfDescriptors {
        OutOfDescriptors() {
            EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &normal), 0);
            const int lowest = ::open("/dev/null", O_RDONLY);
            EXPECT_GE(lowest, 0);
            ::close(lowest);
            rlimit low = normal;
            low.rlim_cur = static_cast<rlim_t>(lowest);
            EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        }
        ~OutOfDescriptors() { EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &normal), 0); }
        rlimit normal{};
    };

    asio::io_context client_io;
    LoopbackAcceptor acceptor{asio::make_strand(io())};
    std::uint16_t port = 0;
    std::atomic<bool> closing{false};
    std::promise<void> ended;
    std::future<void> ended_future = ended.get_future();
    std::mutex mu;
    std::condition_variable changed;
    std::vector<tcp::socket> accepted;
};

TEST_F(LoopbackAcceptorTest, HandsOverEachConnectionOnAStrandOfItsOwn) {
    start_loop();
    auto first = client();
    auto second = client();
    ASSERT_FALSE(connect(first));
    ASSERT_FALSE(connect(second));
    ASSERT_TRUE(wait_for_accepted(2));

    std::lock_guard l(mu);
    const std::set<std::uint16_t> clients{first.local_endpoint().port(), second.local_endpoint().port()};
    const std::set<std::uint16_t> handed{accepted[0].remote_endpoint().port(), accepted[1].remote_endpoint().port()};
    EXPECT_EQ(handed, clients);
    EXPECT_NE(accepted[0].get_executor(), accepted[1].get_executor());
    EXPECT_NE(accepted[0].get_executor(), acceptor.get_executor());
    EXPECT_EQ(acceptor.refused_accepts(), 0u);
}

TEST_F(LoopbackAcceptorTest, StoppingEndsTheLoopAndRefusesNewConnections) {
    start_loop();
    acceptor.stop();
    EXPECT_TRUE(loop_ended(10s));
    auto late = client();
    EXPECT_EQ(connect(late), asio::error::connection_refused);
    EXPECT_EQ(acceptor.refused_accepts(), 0u);
}

TEST_F(LoopbackAcceptorTest, ARefusedAcceptIsCountedAndTheConnectionAcceptedAfterThePause) {
    start_loop();
    auto waiting = client();  // its descriptor exists before the limit drops
    {
        OutOfDescriptors limit;
        ASSERT_FALSE(connect(waiting));
        for (int i = 0; i < 3000 && acceptor.refused_accepts() == 0; ++i) std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(acceptor.refused_accepts(), 0u);
    ASSERT_TRUE(wait_for_accepted(1));
    std::lock_guard l(mu);
    EXPECT_EQ(accepted[0].remote_endpoint().port(), waiting.local_endpoint().port());
}

TEST_F(LoopbackAcceptorTest, ARefusedAcceptWhileClosingEndsTheLoop) {
    start_loop();
    auto waiting = client();
    bool ended_while_refused = false;
    {
        OutOfDescriptors limit;
        // An accept fails for want of a descriptor even before a connection is there: a loop that
        // starts late may have been refused once already, before it was told of the closing.
        closing = true;
        connect(waiting);  // refused when the loop has ended already
        ended_while_refused = loop_ended(10s);
    }
    EXPECT_TRUE(ended_while_refused);
    // The loop stopped the listener on its way out.
    auto late = client();
    EXPECT_EQ(connect(late), asio::error::connection_refused);
}

}  // namespace
}  // namespace quorl::runtime
