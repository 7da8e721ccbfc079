#include "connect/update/https_get.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <optional>

#include "core/text.h"
#include "connect/pin/pins.h"
#include "platform/runtime/connect.h"
#include "platform/runtime/runtime.h"
#include "platform/tls/async_tls.h"
#include "connect/tls_config/endpoint_url.h"
#include "connect/tls_config/tls_client_config.h"
#include "connect/update/http_response.h"
#include "connect/update/version.h"

namespace quorl::update {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// The body is read in blocks of this size; each full block (and the last one) is handed to the
// response reader as a whole, so that hand-overs between threads are few.
constexpr std::size_t read_block = 1024 * 1024;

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

asio::awaitable<Status> fetch(tls::ClientConfigRef config, const std::string& authority, const std::string& host,
                              const std::string& path, BodySink& sink, HttpsDeadlines deadlines) {
    const auto name = tls::parse_server_name(host);
    if (!name) co_return fail(std::string(invalid_dns_name_text));

    const auto ex = co_await asio::this_coro::executor;
    tcp::socket socket(ex);
    tcp::resolver resolver(ex);
    std::optional<Watchdog> watchdog(std::in_place, ex, socket, resolver);
    error_code ec;

    // Connect: name resolution and every resolved address within one deadline. A connection that
    // completes as the time runs out still counts.
    watchdog->arm(deadlines.connect, false);
    const auto colon = authority.rfind(':');
    const bool connected =
        co_await runtime::connect_to_any(resolver, socket, authority.substr(0, colon), authority.substr(colon + 1),
                                         [&watchdog] { return watchdog->expired(); });
    watchdog->disarm();
    if (!connected) co_return fail(std::string(no_connection_text));

    auto started = tls::AsyncTlsStream::start(std::move(config), std::move(socket), *name);
    if (!started) co_return fail(std::string(handshake_failed_text));
    tls::AsyncTlsStream& tls = *started;
    watchdog.emplace(ex, tls.socket(), resolver);  // the connection owns the socket from here on

    watchdog->arm(deadlines.handshake, true);
    ec = co_await tls.handshake();
    watchdog->disarm();
    if (ec) co_return fail(std::string(watchdog->expired() ? too_late_text : handshake_failed_text));

    const std::string request = request_text(path, host);
    watchdog->arm(deadlines.write, true);
    ec = co_await tls.write_all(as_bytes(request));
    watchdog->disarm();
    if (ec) co_return fail(watchdog->expired() ? std::string(too_late_text) : ec.message());

    // Read until the server closes. Each block goes to the response reader (and so to the sink,
    // which may hash and write it) on the blocking pool while the next block is read into the
    // other buffer, so that receiving and storing overlap. A failure after the first byte ends
    // the response (a server that closes without a TLS close notification still delivers it).
    watchdog->arm(deadlines.response, true);
    std::unique_ptr<std::uint8_t[]> blocks[2] = {std::unique_ptr<std::uint8_t[]>(new std::uint8_t[read_block]),
                                                 std::unique_ptr<std::uint8_t[]>(new std::uint8_t[read_block])};
    ResponseReader reader(sink);
    Status fed;                               // the outcome of the last block handed on
    std::optional<runtime::BackgroundJob> feeding;  // the reader's work on the other block
    Status outcome;
    bool received = false;
    for (int current = 0;; current ^= 1) {
        // A whole block before it is handed on (unless the stream ends): few hand-overs.
        std::size_t n = 0;
        error_code read_error;
        while (n < read_block) {
            const auto got = co_await tls.read_some({blocks[current].get() + n, read_block - n});
            if (got.bytes == 0) {
                read_error = got.error;
                break;
            }
            n += got.bytes;
        }
        if (feeding) {
            co_await feeding->join();
            feeding.reset();
            if (!fed) {
                outcome = fed;
                break;
            }
        }
        if (watchdog->expired()) {
            outcome = fail(std::string(too_late_text));
            break;
        }
        if (n > 0) {
            received = true;
            const ByteView block(blocks[current].get(), n);
            feeding = runtime::BackgroundJob::start([&reader, &fed, block] { fed = reader.feed(block); });
            if (!read_error) continue;
            co_await feeding->join();
            feeding.reset();
            outcome = fed ? reader.finish() : fed;
            break;
        }
        if (read_error != asio::error::eof && !received) outcome = fail(read_error.message());
        else outcome = reader.finish();
        break;
    }
    // Nothing the reader uses may go while it still works.
    if (feeding) co_await feeding->join();
    watchdog->disarm();
    co_return outcome;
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

asio::awaitable<Status> https_get_with(tls::ClientConfigRef config, std::string authority, std::string host,
                                       std::string path, BodySink& sink, HttpsDeadlines deadlines) {
    // One strand per call: the steps and their deadline timer never run at the same time. The
    // result is handed back through this frame, which outlives the inner coroutine.
    Status result = fail("");
    co_await asio::co_spawn(
        asio::make_strand(runtime::io()),
        [&]() -> asio::awaitable<void> {
            result = co_await fetch(std::move(config), authority, host, path, sink, deadlines);
        },
        asio::use_awaitable);
    co_return result;
}

asio::awaitable<Status> https_get(endpoint::Endpoint endpoint, std::string path, BodySink& sink,
                                  HttpsDeadlines deadlines) {
    const std::string authority = tls_config::url_authority(endpoint.url);
    const std::string host = tls_config::url_host(endpoint.url);
    std::optional<std::vector<std::string>> pins;
    if (endpoint.pin) pins = pin::load_pins();
    auto config = tls_config::tls_client_config(pins);
    if (!config) co_return std::move(config).take_error();
    co_return co_await https_get_with(std::move(config).value(), authority, host, std::move(path), sink, deadlines);
}

asio::awaitable<Result<Bytes>> https_get_bytes(endpoint::Endpoint endpoint, std::string path, std::uint64_t max_bytes,
                                               std::string too_long_text, HttpsDeadlines deadlines) {
    MemorySink sink(max_bytes, std::move(too_long_text));
    auto got = co_await https_get(std::move(endpoint), std::move(path), sink, deadlines);
    if (!got) co_return std::move(got).take_error();
    co_return std::move(sink.body());
}

}  // namespace quorl::update
