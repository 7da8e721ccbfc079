// What the media-room tests share: a fresh test media server and a client for each test, the
// count of frames the server decoded, and a TCP port that only counts who reaches it.
#pragma once

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media_server.h"
#include "platform/media/gst_media_client.h"

namespace quorl::media::testing {

// The version the tests' client reports to the server.
inline const std::string client_version = "0.15.0";

// A test media server of its own for each test, and a client.
class MediaServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = MediaServer::start();
        ASSERT_TRUE(s) << s.error();
        server = std::move(*s);
    }

    // The frames the server decoded of the first session's video.
    int frames() { return server->stats()[0]["frames"].get<int>(); }
    // Waits, 10 s at most, until the server decoded `n` frames.
    void wait_frames(int n) {
        for (int i = 0; i < 100 && frames() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    std::unique_ptr<MediaServer> server;
    std::unique_ptr<MediaClient> client = make_gst_media_client(client_version);
};

// A TCP port on `address` that counts the connections reaching it and answers none: it closes
// each at once, or with Accepted::kept holds them open until it goes (a relay that never answers).
class CountingListener {
public:
    enum class Accepted { closed, kept };

    explicit CountingListener(const std::string& address, Accepted what = Accepted::closed)
        : acceptor_(io_, {boost::asio::ip::make_address(address), 0}) {
        thread_ = std::thread([this, what] {
            std::vector<boost::asio::ip::tcp::socket> kept;
            while (true) {
                boost::system::error_code ec;
                boost::asio::ip::tcp::socket s(io_);
                acceptor_.accept(s, ec);
                if (ec) return;
                ++accepted;
                if (what == Accepted::kept) kept.push_back(std::move(s));
            }
        });
    }
    ~CountingListener() {
        ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
        thread_.join();
    }
    CountingListener(const CountingListener&) = delete;
    CountingListener& operator=(const CountingListener&) = delete;

    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    std::string url() const {
        return "ws://" + acceptor_.local_endpoint().address().to_string() + ":" + std::to_string(port());
    }
    std::atomic<int> accepted{0};

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
};

}  // namespace quorl::media::testing
