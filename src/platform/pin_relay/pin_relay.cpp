#include "platform/pin_relay/pin_relay.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <optional>

#include "platform/crypto/hex.h"
#include "platform/crypto/random.h"
#include "platform/pin_relay/connect_request.h"
#include "platform/pin_relay/plain_stream.h"
#include "platform/pin_relay/termination.h"
#include "platform/runtime/connect.h"
#include "platform/runtime/admission.h"
#include "platform/runtime/deadline.h"
#include "platform/runtime/loopback_acceptor.h"
#include "platform/runtime/runtime.h"
#include "platform/tls/async_tls.h"

namespace quorl::pin_relay {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::size_t secret_bytes = 32;
constexpr std::size_t head_read_size = 2048;
// What one direction of a carried connection reads before it writes: a burst the engine or the
// server has sent in one go is passed on in one go (larger only holds more memory per connection).
constexpr std::size_t copy_buffer_size = 64 * 1024;

constexpr std::string_view established_answer = "HTTP/1.1 200 Connection established\r\n\r\n";
constexpr std::string_view credentials_answer =
    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"Quorl\"\r\n"
    "Content-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view bad_request_answer =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view unreachable_answer =
    "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// One engine connection: its stream and the one to the server, plain while the relay tunnels and
// under TLS once it terminates. Its tasks hold it; it goes with the last of them, and its place
// among the waiting or open connections with it.
struct Connection {
    explicit Connection(tcp::socket s) : local(std::move(s)), up(local.get_executor()) {}

    // Ends the connection: every stream is closed, so every pending operation ends too, and no
    // step touches a stream after it (a closed descriptor's number may belong to another socket
    // by then). Runs on the connection's strand.
    void abort() {
        aborted = true;
        error_code ignored;
        local.close(ignored);
        up.close(ignored);
        if (local_tls) local_tls->socket().close(ignored);
        if (up_tls) up_tls->socket().close(ignored);
    }

    // The connection's strand.
    asio::any_io_executor get_executor() { return local.get_executor(); }

    tcp::socket local;
    tcp::socket up;
    HelloState hello;  // declared before the TLS streams, whose connection objects point at it
    std::optional<tls::AsyncTlsStream> local_tls;
    std::optional<tls::AsyncTlsStream> up_tls;
    bool aborted = false;
};

}  // namespace

struct PinRelay::Shared {
    Shared(const asio::any_io_executor& ex, Termination t) : listener(ex), termination(std::move(t)) {}

    // Stops accepting and ends every connection, waiting or open, each on its own strand.
    void close() {
        connections.close();
        listener.stop();
    }

    bool terminates(std::string_view authority) const {
        return std::find(settings.pinned_authorities.begin(), settings.pinned_authorities.end(), authority) !=
               settings.pinned_authorities.end();
    }

    runtime::LoopbackAcceptor listener;
    // A connection waits among the others until its head shows the credentials, then takes one
    // of the relay's places.
    runtime::Admission<Connection> connections{max_open_connections, max_waiting_connections};
    // Set before serving starts, read-only after.
    RelaySettings settings;
    std::string password;
    std::string credentials;  // the Proxy-Authorization value they make
    Termination termination;
};

namespace {

using Shared = PinRelay::Shared;

// Copies what `from` reads into `to` until `from` ends, then passes the end on; any failure ends
// the whole connection.
template <typename From, typename To>
asio::awaitable<void> copy_one_way(std::shared_ptr<Connection> c, From& from, To& to) {
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(copy_buffer_size);
    while (true) {
        const auto got = co_await from.read_some(std::span(buffer.get(), copy_buffer_size));
        if (c->aborted) co_return;
        // The end of the stream, with or without a TLS close_notify: nothing more comes this way.
        if (got.error == asio::error::eof || got.error == asio::ssl::error::stream_truncated) {
            const error_code ec = co_await to.send_close_notify();
            if (ec && !c->aborted) c->abort();
            co_return;
        }
        error_code ec = got.error;
        if (!ec) ec = co_await to.write_all(ByteView(buffer.get(), got.bytes));
        if (c->aborted) co_return;
        if (ec) {
            c->abort();
            co_return;
        }
    }
}

// Small writes (a WebSocket's message, a request) go out at once, not after the peer's
// acknowledgement of the last ones: the relay passes on what it has read as soon as it has read it.
// Set on both sockets before either is handed to a TLS stream, whose socket it stays.
void send_without_delay(Connection& c) {
    error_code ignored;
    c.local.set_option(tcp::no_delay(true), ignored);
    c.up.set_option(tcp::no_delay(true), ignored);
}

asio::awaitable<void> copy_plain(std::shared_ptr<Connection> c, bool towards_server) {
    PlainStream local(c->local), up(c->up);
    if (towards_server) co_await copy_one_way(c, local, up);
    else co_await copy_one_way(c, up, local);
}

asio::awaitable<void> copy_tls(std::shared_ptr<Connection> c, bool towards_server) {
    if (towards_server) co_await copy_one_way(c, *c->local_tls, *c->up_tls);
    else co_await copy_one_way(c, *c->up_tls, *c->local_tls);
}

// Reads the engine's request head and judges it; none when the engine ended or failed first.
asio::awaitable<std::optional<ConnectRequest>> read_request(Connection& c, const std::string& credentials) {
    std::string buffer;
    std::array<char, head_read_size> chunk;
    while (true) {
        error_code ec;
        const std::size_t n = co_await c.local.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
        if (ec || n == 0 || c.aborted) co_return std::nullopt;
        buffer.append(chunk.data(), n);
        if (const auto end = head_end(buffer)) {
            ConnectRequest request = judge_connect_head(std::string_view(buffer).substr(0, *end), credentials);
            // The engine waits for the answer before it sends a byte of the tunnel.
            if (*end != buffer.size() && request.verdict == ConnectRequest::Verdict::tunnel)
                request.verdict = ConnectRequest::Verdict::bad_request;
            co_return request;
        }
        if (buffer.size() > max_head_bytes) co_return ConnectRequest{};
    }
}

// Connects the TCP stream `c.up` to the server: every resolved address in turn.
asio::awaitable<bool> connect_upstream(Connection& c, const ConnectRequest& request) {
    tcp::resolver resolver(co_await asio::this_coro::executor);
    co_return co_await runtime::connect_to_any(resolver, c.up, request.host, request.port, [&c] { return c.aborted; });
}

// Writes a final answer to the engine and ends the connection.
asio::awaitable<void> answer_and_end(Connection& c, std::string_view answer) {
    error_code ec;
    co_await asio::async_write(c.local, asio::buffer(answer), asio::redirect_error(asio::use_awaitable, ec));
    if (!c.aborted) c.local.shutdown(tcp::socket::shutdown_send, ec);
    c.abort();
}

// Ends the engine's TLS with the relay's keys and connects to the server with the pinned
// configuration; true when both handshakes went through and the bytes may be carried.
asio::awaitable<bool> terminate(Connection& c, const Shared& shared, const ConnectRequest& request) {
    auto ssl = shared.termination.new_connection(c.hello);
    if (!ssl) co_return false;
    auto local = tls::AsyncTlsStream::accept(std::move(*ssl), std::move(c.local));
    if (!local) co_return false;
    c.local_tls.emplace(std::move(*local));
    // Up to the engine's ClientHello, which tells what it offers.
    error_code ec = co_await c.local_tls->handshake();
    if (c.aborted || ec != tls::handshake_paused) co_return false;

    const auto name = tls::parse_server_name(request.host);
    if (!name) co_return false;
    auto up = tls::AsyncTlsStream::start(shared.settings.pinned_config, std::move(c.up), *name);
    if (!up) co_return false;
    c.up_tls.emplace(std::move(*up));
    const std::string& offered = c.hello.offered;
    if (!offered.empty() && SSL_set_alpn_protos(c.up_tls->native_handle(), reinterpret_cast<const unsigned char*>(offered.data()),
                                                static_cast<unsigned int>(offered.size())) != 0)
        co_return false;
    ec = co_await c.up_tls->handshake();
    if (c.aborted) co_return false;
    // A server that cannot be reached or broke the handshake off: a closed connection, as the
    // engine would see it without the relay. A key that is not pinned: the refusal certificate.
    const bool pinned = !ec;
    if (!pinned && !c.up_tls->refusal()) co_return false;
    std::string protocol;
    if (pinned) {
        const unsigned char* chosen = nullptr;
        unsigned int chosen_len = 0;
        SSL_get0_alpn_selected(c.up_tls->native_handle(), &chosen, &chosen_len);
        if (chosen) protocol.assign(reinterpret_cast<const char*>(chosen), chosen_len);
    }
    if (!shared.termination.decide(c.local_tls->native_handle(), c.hello, pinned, protocol)) co_return false;
    ec = co_await c.local_tls->handshake();
    co_return !c.aborted && !ec && pinned;
}

asio::awaitable<void> serve_connection(std::shared_ptr<Connection> c, std::shared_ptr<Shared> shared) {
    const auto ex = co_await asio::this_coro::executor;
    const RelayDeadlines& deadlines = shared->settings.deadlines;
    runtime::Deadline deadline(ex);
    const auto abort = [c] { c->abort(); };

    // Until its head shows the credentials, the connection waits outside the relay's places, and
    // not for long; the engine's first request, which comes without them, is answered from there.
    deadline.arm(std::min(deadlines.credentials, deadlines.head), abort);
    const auto request = co_await read_request(*c, shared->credentials);
    if (!request) {
        c->abort();
        co_return;
    }
    if (request->verdict != ConnectRequest::Verdict::tunnel) {
        co_await answer_and_end(*c, request->verdict == ConnectRequest::Verdict::unauthorised ? credentials_answer
                                                                                              : bad_request_answer);
        co_return;
    }
    deadline.disarm();
    // A connection that finds the places all taken is closed without an answer, as the engine
    // would find a proxy that refuses connections.
    if (!shared->connections.enter(c)) {
        c->abort();
        co_return;
    }

    deadline.arm(deadlines.connect, abort);
    const bool connected = co_await connect_upstream(*c, *request);
    deadline.disarm();
    if (!connected) {
        if (!c->aborted) co_await answer_and_end(*c, unreachable_answer);
        co_return;
    }
    error_code ec;
    co_await asio::async_write(c->local, asio::buffer(established_answer), asio::redirect_error(asio::use_awaitable, ec));
    if (ec || c->aborted) {
        c->abort();
        co_return;
    }

    send_without_delay(*c);
    if (!shared->terminates(request->authority)) {
        runtime::spawn(ex, copy_plain(c, false));
        co_await copy_plain(c, true);
        co_return;
    }
    deadline.arm(deadlines.handshake, abort);
    const bool carried = co_await terminate(*c, *shared, *request);
    deadline.disarm();
    if (!carried) {
        c->abort();
        co_return;
    }
    runtime::spawn(ex, copy_tls(c, false));
    co_await copy_tls(c, true);
}

asio::awaitable<void> accept_loop(std::shared_ptr<Shared> shared) {
    co_await shared->listener.accept_each([&] { return shared->connections.is_closed(); }, [&](tcp::socket s) {
        // It waits to show the credentials; with too many waiting, the oldest of them is ended.
        // After the close, the stream is closed at once.
        auto c = std::make_shared<Connection>(std::move(s));
        if (!shared->connections.wait(c)) return;
        const auto ex = c->get_executor();
        runtime::spawn(ex, serve_connection(std::move(c), shared));
    });
}

// The host of an authority, without its port or an IPv6 address's brackets.
std::string host_of(std::string_view authority) {
    std::string_view host = authority.substr(0, authority.rfind(':'));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return std::string(host);
}

}  // namespace

Result<std::unique_ptr<PinRelay>> PinRelay::start(RelaySettings settings) {
    std::vector<std::string> hosts;
    for (const auto& authority : settings.pinned_authorities) hosts.push_back(host_of(authority));
    auto termination = Termination::make(hosts);
    if (!termination) return std::move(termination).take_error();
    auto secret = crypto::random_bytes(secret_bytes);
    if (!secret) return std::move(secret).take_error();

    auto shared = std::make_shared<Shared>(asio::make_strand(runtime::io()), std::move(*termination));
    shared->settings = std::move(settings);
    shared->password = crypto::hex_lower(*secret);
    shared->credentials = basic_credentials(relay_user, shared->password);
    const auto port = shared->listener.listen();
    if (!port) return fail("it cannot listen on 127.0.0.1: " + port.error());
    runtime::spawn(shared->listener.get_executor(), accept_loop(shared));
    return std::unique_ptr<PinRelay>(new PinRelay(std::move(shared), *port));
}

PinRelay::~PinRelay() { close(); }

const std::string& PinRelay::password() const { return shared_->password; }

bool PinRelay::terminates(std::string_view authority) const { return shared_->terminates(authority); }

const std::string& PinRelay::certificate_der() const { return shared_->termination.certificate_der(); }

const std::string& PinRelay::certificate_pin() const { return shared_->termination.certificate_pin(); }

const std::string& PinRelay::refusal_der() const { return shared_->termination.refusal_der(); }

void PinRelay::close() { shared_->close(); }

}  // namespace quorl::pin_relay
