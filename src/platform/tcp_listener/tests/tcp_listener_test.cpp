// Real sockets on 127.0.0.1.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "platform/tcp_listener/tcp_listener.h"

using namespace quorl::net;
using namespace std::chrono_literals;

namespace {

// This is a blocking client socket; it returns -1, with the socket closed, when connect fails.
int connect_to(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

TEST(TcpListener, AcceptsReadsWithTimeoutsAndWrites) {
    // Port 0 lets the system pick a free port, which port() then reports.
    auto l = TcpListener::bind("127.0.0.1", 0, 16);
    ASSERT_TRUE(l) << l.error();
    ASSERT_NE(l->port(), 0);
    int client = connect_to(l->port());
    ASSERT_GE(client, 0);
    auto s = l->accept();
    ASSERT_TRUE(s) << s.error();
    auto peer = s->peer();
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->family, IpAddress::Family::v4);
    EXPECT_EQ(peer->bytes[0], 127);
    EXPECT_EQ(peer->bytes[3], 1);
    ASSERT_TRUE(s->set_timeouts(5000ms, 5000ms));

    char buf[16];
    // No data has been sent yet, so this waits 20 ms and times out; with 0 ms it times out at
    // once.
    EXPECT_EQ(s->read_some(buf, sizeof buf, 20ms).status, ReadStatus::timed_out);
    EXPECT_EQ(s->read_some(buf, sizeof buf, 0ms).status, ReadStatus::timed_out);
    ASSERT_EQ(::write(client, "hello", 5), 5);
    auto r = s->read_some(buf, sizeof buf, 1000ms);
    ASSERT_EQ(r.status, ReadStatus::data);
    EXPECT_EQ(std::string(buf, r.size), "hello");
    ASSERT_TRUE(s->write_all("answer"));
    char back[16] = {};
    // These are the 6 bytes of "answer".
    EXPECT_EQ(::read(client, back, sizeof back), 6);
    ::close(client);
    // Closing the client makes the next read on the server side report end.
    EXPECT_EQ(s->read_some(buf, sizeof buf, 1000ms).status, ReadStatus::end);
}

TEST(TcpListener, PortInUseAndShutDown) {
    auto first = TcpListener::bind("127.0.0.1", 0, 16);
    ASSERT_TRUE(first);
    // The same port is refused while the first listener is still listening, even with SO_REUSEADDR
    // set.
    auto second = TcpListener::bind("127.0.0.1", first->port(), 16);
    ASSERT_FALSE(second);
    // This compares the system's message text for the error, so it depends on the system's
    // wording.
    EXPECT_EQ(second.error(), "Address already in use");

    std::thread t([&] { EXPECT_FALSE(first->accept()); });
    // The sleep gives the thread time to block in accept; shut_down must then make that accept
    // fail, or join would not return.
    std::this_thread::sleep_for(50ms);
    first->shut_down();
    t.join();
}
