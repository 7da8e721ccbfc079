/*
 * Opens the signalling WebSocket to the media server and carries binary protobuf messages over it.
 * open parses the URL, then resolves, connects and upgrades under one deadline, and returns either
 * a BeastChannel or an OpenFailure that says whether a retry may help. Reads parse each binary
 * message into a SignalResponse. Sends are queued and written in order by at most one writer
 * coroutine, which holds the channel through a shared pointer. close stops new sends, waits within
 * its limit for the writer to finish, then does the close handshake and shuts the socket.
 */
#include "platform/media/signal_channel.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>

#include "platform/runtime/runtime.h"

namespace quorl::media {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// The largest signalling message read. The biggest the server sends are session descriptions,
// a few tens of KiB; anything far beyond is a broken or hostile server and ends the connection
// like any other unreadable message (the default would be 16 MiB each).
constexpr std::size_t max_message_bytes = 1024 * 1024;

class BeastChannel final : public SignalChannel, public std::enable_shared_from_this<BeastChannel> {
public:
    // The limit holds for every later read; a larger message fails the read.
    explicit BeastChannel(const asio::any_io_executor& strand) : ws_(strand) { ws_.read_message_max(max_message_bytes); }

    websocket::stream<beast::tcp_stream>& ws() { return ws_; }

    asio::awaitable<Result<signal::SignalResponse>> read() override {
        beast::flat_buffer buffer;
        error_code ec;
        co_await ws_.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return fail(ec == websocket::error::closed ? "signalling closed by the server" : ec.message());
        signal::SignalResponse response;
        // A text frame fails like a malformed one, since only binary protobuf is accepted.
        if (!ws_.got_binary() || !response.ParseFromArray(buffer.data().data(), static_cast<int>(buffer.size())))
            co_return fail("unreadable signalling message");
        co_return response;
    }

    void send(const signal::SignalRequest& request) override {
        // Once close has begun, requests are dropped, so the wait loop in close can end.
        if (closing_) return;
        queue_.push_back(request.SerializeAsString());
        // A send made while the writer runs only queues; the writer checks the queue again before
        // each write and picks the entry up.
        if (!writing_) {
            writing_ = true;
            // The writer keeps the channel alive through shared_from_this until the queue is
            // empty.
            runtime::spawn(ws_.get_executor(), write_queue(shared_from_this()));
        }
    }

    asio::awaitable<void> close(Millis limit) override {
        closing_ = true;
        // Bounds the close handshake as well as the wait, because the stream's expiry covers every
        // later operation until it is reset.
        beast::get_lowest_layer(ws_).expires_after(limit);
        asio::steady_timer wait(ws_.get_executor());
        const auto until = std::chrono::steady_clock::now() + limit;
        // Polls every 5 ms, since the writer reports its end only through writing_.
        while (writing_ && std::chrono::steady_clock::now() < until) {
            wait.expires_after(std::chrono::milliseconds(5));
            error_code ignored;
            co_await wait.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        }
        error_code ec;
        if (ws_.is_open()) co_await ws_.async_close(websocket::close_code::normal, asio::redirect_error(asio::use_awaitable, ec));
        // The socket is closed whatever the handshake returned, so a pending read fails.
        abort();
    }

    void abort() override {
        error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

private:
    static asio::awaitable<void> write_queue(std::shared_ptr<BeastChannel> self) {
        while (!self->queue_.empty()) {
            const std::string bytes = std::move(self->queue_.front());
            self->queue_.pop_front();
            error_code ec;
            self->ws_.binary(true);
            co_await self->ws_.async_write(asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                // After a failed write the rest of the queue is dropped, and a later send starts a
                // new writer.
                self->queue_.clear();
                break;
            }
        }
        self->writing_ = false;
    }

    websocket::stream<beast::tcp_stream> ws_;
    std::deque<std::string> queue_;
    bool writing_ = false;
    bool closing_ = false;
};

}  // namespace

asio::awaitable<std::variant<std::shared_ptr<SignalChannel>, OpenFailure>> SignalChannel::open(asio::any_io_executor strand,
                                                                                               std::string url,
                                                                                               std::string target,
                                                                                               Millis limit) {
    std::string_view rest = url;
    if (rest.starts_with("ws://")) rest.remove_prefix(5);
    const std::string authority(rest.substr(0, rest.find_first_of("/?")));
    // A path in the URL (the share's proxy wants its secret there) goes before the target.
    std::string_view path = rest.substr(authority.size());
    path = path.substr(0, path.find('?'));
    while (path.ends_with('/')) path.remove_suffix(1);
    target.insert(0, path);
    const auto colon = authority.rfind(':');
    const std::string host = colon == std::string::npos ? authority : authority.substr(0, colon);
    const std::string port = colon == std::string::npos ? "80" : authority.substr(colon + 1);

    auto channel = std::make_shared<BeastChannel>(strand);
    auto& stream = beast::get_lowest_layer(channel->ws());
    error_code ec;
    tcp::resolver resolver(strand);
    const auto endpoints = co_await resolver.async_resolve(host, port, asio::redirect_error(asio::use_awaitable, ec));
    // A name that does not resolve counts as a transport failure, so it may be retried.
    if (ec) co_return OpenFailure{ec.message(), true};

    // One expiry covers both the connect and the upgrade. It is cleared after the upgrade, so
    // later reads wait without a limit.
    stream.expires_after(limit);
    co_await stream.async_connect(endpoints, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return OpenFailure{ec == beast::error::timeout ? "signalling connection timed out" : ec.message(), true};

    channel->ws().set_option(websocket::stream_base::decorator(
        [](websocket::request_type& req) { req.set(beast::http::field::user_agent, "Quorl"); }));
    websocket::response_type response;
    co_await channel->ws().async_handshake(response, authority, target, asio::redirect_error(asio::use_awaitable, ec));
    // A 5xx refusal may be retried; any lower status, such as 401 or 403, is final.
    if (ec == websocket::error::upgrade_declined) {
        const unsigned status = response.result_int();
        std::string text = response.body();
        if (text.empty()) text = "HTTP " + std::to_string(status);
        // The server answers a refused token with 401 (403 for a forbidden room): final.
        co_return OpenFailure{std::move(text), status >= 500};
    }
    if (ec == beast::http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset)
        co_return OpenFailure{"the signalling connection was closed before the upgrade", true};
    if (ec) co_return OpenFailure{ec == beast::error::timeout ? "signalling connection timed out" : ec.message(), true};
    stream.expires_never();
    co_return std::shared_ptr<SignalChannel>(std::move(channel));
}

}  // namespace quorl::media
