#include "update/https_get.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <algorithm>
#include <memory>

#include "core/text.h"
#include "pin/pins.h"
#include "platform/runtime/runtime.h"
#include "platform/tls/asio_tls.h"
#include "tls_config/endpoint_url.h"
#include "tls_config/tls_client_config.h"
#include "update/http_response.h"
#include "update/version.h"

namespace quorl::update {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// Bytes asked of the TLS stream per read (many TLS records: one wake-up per block).
constexpr std::size_t read_chunk = 256 * 1024;
// The largest announced Content-Length that is used to size the receive buffer up front.
constexpr std::uint64_t max_presize = std::uint64_t{1} << 30;

// Cancels the pending operation of the connection when the current step overruns its time.
// Everything of one call runs on one strand, so the timer's handler never races the steps.
class Watchdog {
public:
    Watchdog(const asio::any_io_executor& ex, tcp::socket& socket, tcp::resolver& resolver)
        : state_(std::make_shared<State>(ex, socket, resolver)) {}
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog() {
        state_->socket = nullptr;  // a handler still queued must not touch the gone connection
        state_->resolver = nullptr;
        state_->timer.cancel();
    }

    // On expiry the pending operation is cancelled (`close` false: the connect step, where a
    // connection that completes as the time runs out still wins), or the socket is closed, which
    // also stops a composed operation (handshake, write) caught between two of its own steps.
    void arm(std::chrono::steady_clock::duration limit, bool close) {
        const unsigned generation = ++state_->generation;
        state_->expired = false;
        state_->timer.expires_after(limit);
        state_->timer.async_wait([state = state_, generation, close](error_code ec) {
            if (ec || generation != state->generation || !state->socket) return;
            state->expired = true;
            error_code ignored;
            if (close) state->socket->close(ignored);
            else state->socket->cancel(ignored);
            state->resolver->cancel();
        });
    }

    void disarm() {
        ++state_->generation;
        state_->timer.cancel();
    }

    bool expired() const { return state_->expired; }

private:
    struct State {
        State(const asio::any_io_executor& ex, tcp::socket& s, tcp::resolver& r) : timer(ex), socket(&s), resolver(&r) {}
        asio::steady_timer timer;
        tcp::socket* socket;
        tcp::resolver* resolver;
        unsigned generation = 0;
        bool expired = false;
    };
    std::shared_ptr<State> state_;
};

// The receive buffer's room for a response whose head announces its length, so that a large
// installer is not copied while the buffer grows.
void presize_for_content_length(Bytes& received) {
    static constexpr std::uint8_t blank_line[] = {'\r', '\n', '\r', '\n'};
    const auto end = std::search(received.begin(), received.end(), std::begin(blank_line), std::end(blank_line));
    if (end == received.end()) return;
    const std::size_t head_len = static_cast<std::size_t>(end - received.begin());
    const auto length = find_header(as_text(ByteView(received.data(), head_len)), "content-length");
    if (!length) return;
    const auto n = parse_u64(*length, 10);
    // Room for the last read too, which finds the end of the stream.
    if (n && *n <= max_presize) received.reserve(head_len + 4 + static_cast<std::size_t>(*n) + read_chunk);
}

asio::awaitable<Result<Bytes>> fetch(tls::ClientConfigRef config, const std::string& authority, const std::string& host,
                                     const std::string& path, HttpsDeadlines deadlines) {
    const auto name = tls::parse_server_name(host);
    if (!name) co_return fail(std::string(invalid_dns_name_text));

    const auto ex = co_await asio::this_coro::executor;
    asio::ssl::context context = tls::asio_context(*config);
    asio::ssl::stream<tcp::socket> stream(ex, context);
    tcp::socket& socket = stream.next_layer();
    tcp::resolver resolver(ex);
    Watchdog watchdog(ex, socket, resolver);
    error_code ec;

    // Connect: name resolution and every resolved address within one deadline. A connection that
    // completes as the time runs out still counts.
    watchdog.arm(deadlines.connect, false);
    const auto colon = authority.rfind(':');
    const auto results = co_await resolver.async_resolve(authority.substr(0, colon), authority.substr(colon + 1),
                                                         asio::redirect_error(asio::use_awaitable, ec));
    bool connected = false;
    if (!ec) {
        for (const auto& entry : results) {
            if (watchdog.expired()) break;
            error_code ignored;
            socket.close(ignored);
            co_await socket.async_connect(entry.endpoint(), asio::redirect_error(asio::use_awaitable, ec));
            if (!ec) {
                connected = true;
                break;
            }
        }
    }
    watchdog.disarm();
    if (!connected) co_return fail(std::string(no_connection_text));

    watchdog.arm(deadlines.handshake, true);
    if (!tls::prepare_client_ssl(stream.native_handle(), *name).ok())
        co_return fail(std::string(handshake_failed_text));
    co_await stream.async_handshake(asio::ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
    watchdog.disarm();
    if (ec) co_return fail(std::string(watchdog.expired() ? too_late_text : handshake_failed_text));

    const std::string request = request_text(path, host);
    watchdog.arm(deadlines.write, true);
    co_await asio::async_write(stream, asio::buffer(request), asio::redirect_error(asio::use_awaitable, ec));
    watchdog.disarm();
    if (ec) co_return fail(watchdog.expired() ? std::string(too_late_text) : ec.message());

    // Read until the server closes. A failure after the first byte ends the response (a server
    // that closes without a TLS close notification still delivers it).
    watchdog.arm(deadlines.response, true);
    Bytes received;
    bool presized = false;
    while (true) {
        // Reads land in the buffer itself.
        const std::size_t old_size = received.size();
        received.resize(old_size + read_chunk);
        const std::size_t n = co_await asio::async_read(stream, asio::buffer(received.data() + old_size, read_chunk),
                                                        asio::redirect_error(asio::use_awaitable, ec));
        received.resize(old_size + n);
        if (!presized && received.size() >= 4) {
            const std::size_t before = received.capacity();
            presize_for_content_length(received);
            presized = received.capacity() != before || received.size() > read_chunk;
        }
        if (watchdog.expired()) co_return fail(std::string(too_late_text));
        if (!ec) continue;
        if (ec == asio::error::eof) break;
        if (received.empty()) co_return fail(ec.message());
        break;
    }
    watchdog.disarm();
    co_return http_response_body(std::move(received));
}

}  // namespace

std::string request_text(std::string_view path, std::string_view host) {
    std::string r;
    r.append("GET ").append(path).append(" HTTP/1.1\r\n");
    r.append("Host: ").append(host).append("\r\n");
    r.append("User-Agent: QuorlDesktop/").append(app_version()).append("\r\n");
    r.append("Accept-Encoding: identity\r\n");
    r.append("Connection: close\r\n\r\n");
    return r;
}

asio::awaitable<Result<Bytes>> https_get_with(tls::ClientConfigRef config, std::string authority, std::string host,
                                              std::string path, HttpsDeadlines deadlines) {
    // One strand per call: the steps and their deadline timer never run at the same time. The
    // result is handed back through this frame, which outlives the inner coroutine.
    Result<Bytes> result = fail("");
    co_await asio::co_spawn(
        asio::make_strand(runtime::io()),
        [&]() -> asio::awaitable<void> { result = co_await fetch(std::move(config), authority, host, path, deadlines); },
        asio::use_awaitable);
    co_return result;
}

asio::awaitable<Result<Bytes>> https_get(endpoint::Endpoint endpoint, std::string path, HttpsDeadlines deadlines) {
    const std::string authority = tls_config::url_authority(endpoint.url);
    const std::string host = tls_config::url_host(endpoint.url);
    std::optional<std::vector<std::string>> pins;
    if (endpoint.pin) pins = pin::load_pins();
    auto config = tls_config::tls_client_config(pins);
    if (!config) co_return std::move(config).take_error();
    co_return co_await https_get_with(std::move(config).value(), authority, host, std::move(path), deadlines);
}

}  // namespace quorl::update
