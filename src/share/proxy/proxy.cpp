#include "share/proxy/proxy.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <algorithm>
#include <array>
#include <optional>

#include "platform/runtime/connect.h"
#include "platform/runtime/admission.h"
#include "platform/runtime/deadline.h"
#include "platform/runtime/loopback_acceptor.h"
#include "platform/runtime/runtime.h"
#include "platform/tls/asio_tls.h"
#include "share/proxy/head_rewrite.h"
#include "share/proxy/request_secret.h"

namespace quorl::share_proxy {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::size_t head_read_size = 4096;
constexpr std::size_t copy_buffer_size = 8192;

// One proxied connection: the local client's stream and the TLS stream to the server. Its tasks
// hold it; it goes with the last of them, and its place among the waiting or open connections
// with it.
struct Connection {
    Connection(tcp::socket l, asio::ssl::context& context) : local(std::move(l)), up(local.get_executor(), context) {}

    // Ends the connection: both streams are closed, so every pending operation ends too. Runs on
    // the connection's strand.
    void abort() {
        error_code ignored;
        local.close(ignored);
        up.next_layer().close(ignored);
    }

    // The connection's strand.
    asio::any_io_executor get_executor() { return local.get_executor(); }

    tcp::socket local;
    asio::ssl::stream<tcp::socket> up;
};

}  // namespace

struct ProxyListener::Acceptor {
    explicit Acceptor(const asio::any_io_executor& ex) : listener(ex) {}

    // Stops accepting and ends every connection, waiting or open, each on its own strand.
    void close() {
        connections.close();
        listener.stop();
    }

    runtime::LoopbackAcceptor listener;
    std::string secret;  // set at bind, read-only after
    // A connection waits among the others until its request line shows the secret, then takes
    // one of the share's places.
    runtime::Admission<Connection> connections{max_open_connections, max_waiting_connections};
};

namespace {

// The client is done sending: close_notify, without waiting for the server's, which may still be
// sending its answer.
asio::awaitable<void> end_sending_upstream(Connection& c) {
    error_code ec;
    co_await tls::async_send_close_notify(c.up, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        c.abort();
        co_return;
    }
    c.up.next_layer().shutdown(tcp::socket::shutdown_send, ec);
}

asio::awaitable<void> end_sending_locally(Connection& c) {
    error_code ignored;
    c.local.shutdown(tcp::socket::shutdown_send, ignored);
    co_return;
}

// Copies what `from` reads into `to` until `from` ends, then `end_sending` passes the end on;
// any failure ends the whole connection.
template <typename From, typename To>
asio::awaitable<void> copy_stream(std::shared_ptr<Connection> c, From& from, To& to,
                                  asio::awaitable<void> (*end_sending)(Connection&)) {
    std::array<char, copy_buffer_size> buf;
    while (true) {
        error_code ec;
        const std::size_t n = co_await from.async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
        // The end of the client's stream, or the server's close_notify or its TCP end without one:
        // either way nothing more comes.
        if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) {
            co_await end_sending(*c);
            co_return;
        }
        if (!ec) co_await asio::async_write(to, asio::buffer(buf.data(), n), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            c->abort();
            co_return;
        }
    }
}

// Connects the TCP stream under `c->up` to the authority: every resolved address in turn.
asio::awaitable<bool> connect_upstream(Connection& c, const std::string& authority) {
    const auto colon = authority.rfind(':');
    if (colon == std::string::npos) co_return false;
    tcp::resolver resolver(co_await asio::this_coro::executor);
    // A closed local stream means the deadline ran out (it closes both).
    co_return co_await runtime::connect_to_any(resolver, c.up.next_layer(), authority.substr(0, colon),
                                               authority.substr(colon + 1), [&c] { return !c.local.is_open(); });
}

// Appends what the local client sends next: false when it has closed or failed instead.
asio::awaitable<bool> read_more(Connection& c, std::string& buffer) {
    std::array<char, head_read_size> chunk;
    error_code ec;
    const std::size_t n = co_await c.local.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
    if (ec || n == 0) co_return false;
    buffer.append(chunk.data(), n);
    co_return true;
}

// What the local client's request line came to.
struct RequestLine {
    enum { admitted, refuse, ended } what = ended;
    std::string buffer;  // for `admitted`: the line with the secret taken out, and what followed it
};

// Reads until the request line is whole and judges it at once, so a stranger is turned away
// without waiting for the rest of his head. A client that closes or fails before: `ended`.
asio::awaitable<RequestLine> read_request_line(Connection& c, const std::string& secret) {
    RequestLine out;
    while (true) {
        if (!co_await read_more(c, out.buffer)) co_return RequestLine{};
        const auto line_end = out.buffer.find("\r\n");
        if (line_end == std::string::npos) {
            if (out.buffer.size() > max_head_search) co_return RequestLine{RequestLine::refuse, {}};
            continue;
        }
        auto line = admit_request_line(std::string_view(out.buffer).substr(0, line_end), secret);
        if (!line) co_return RequestLine{RequestLine::refuse, {}};
        out.buffer.replace(0, line_end, *line);
        out.what = RequestLine::admitted;
        co_return out;
    }
}

// Reads the rest of the head after an admitted request line (`buffer`, what has come so far) and
// answers what goes upstream first: the head with its Host lines rewritten and whatever followed
// it. Nothing when the client closes or fails before its head ends.
asio::awaitable<std::optional<std::string>> read_rest_of_head(Connection& c, std::string buffer,
                                                              const std::string& host_value) {
    while (true) {
        if (buffer.size() >= 4) {
            if (const auto end = find_head_end(buffer)) co_return rewrite_head(buffer, *end, host_value);
        }
        // No end in sight: this is no head the proxy understands; it goes on unchanged.
        if (buffer.size() > max_head_search) co_return std::move(buffer);
        if (!co_await read_more(c, buffer)) co_return std::nullopt;
    }
}

constexpr std::string_view forbidden_answer = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

asio::awaitable<void> proxy_connection(std::shared_ptr<Connection> c, std::shared_ptr<const ProxyTarget> target,
                                       std::shared_ptr<ProxyListener::Acceptor> acceptor) {
    const auto ex = co_await asio::this_coro::executor;
    const auto head_limit = std::chrono::steady_clock::now() + target->deadlines.head;
    runtime::Deadline deadline(ex);
    const auto abort = [c] { c->abort(); };
    error_code ec;

    // Until its request line shows the secret, the connection waits outside the share's places,
    // and not for long.
    deadline.arm(std::min(target->deadlines.request_line, target->deadlines.head), abort);
    RequestLine line = co_await read_request_line(*c, acceptor->secret);
    if (line.what == RequestLine::refuse) {
        co_await asio::async_write(c->local, asio::buffer(forbidden_answer), asio::redirect_error(asio::use_awaitable, ec));
        c->local.shutdown(tcp::socket::shutdown_send, ec);
    }
    deadline.disarm();
    // A connection that finds the share's places all taken is closed without an answer.
    if (line.what != RequestLine::admitted || !acceptor->connections.enter(c)) {
        c->abort();
        co_return;
    }

    deadline.arm(head_limit - std::chrono::steady_clock::now(), abort);
    const auto head = co_await read_rest_of_head(*c, std::move(line.buffer), target->host_value);
    deadline.disarm();
    if (!head) {
        c->abort();
        co_return;
    }

    deadline.arm(target->deadlines.connect, abort);
    const bool connected = co_await connect_upstream(*c, target->authority);
    deadline.disarm();
    if (!connected) {
        c->abort();
        co_return;
    }

    deadline.arm(target->deadlines.handshake, abort);
    if (!tls::prepare_client_ssl(c->up.native_handle(), target->server_name).ok()) {
        c->abort();
        co_return;
    }
    co_await c->up.async_handshake(asio::ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
    deadline.disarm();
    if (ec) {
        c->abort();
        co_return;
    }

    co_await asio::async_write(c->up, asio::buffer(*head), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        c->abort();
        co_return;
    }

    runtime::spawn(ex, copy_stream(c, c->up, c->local, &end_sending_locally));
    co_await copy_stream(c, c->local, c->up, &end_sending_upstream);
}

asio::awaitable<void> proxy_accept_loop(std::shared_ptr<ProxyListener::Acceptor> acceptor,
                                        std::shared_ptr<const ProxyTarget> target) {
    // One OpenSSL context for all connections: each stream takes its own reference to it.
    asio::ssl::context context = tls::asio_context(*target->config);
    // A refused accept does not end the share: its media client may still need to connect or resume.
    co_await acceptor->listener.accept_each([&] { return acceptor->connections.is_closed(); }, [&](tcp::socket s) {
        // It waits to show the secret; with too many waiting, the oldest of them is ended. After
        // the close, the stream is closed at once.
        auto c = std::make_shared<Connection>(std::move(s), context);
        if (!acceptor->connections.wait(c)) return;
        const auto ex = c->get_executor();
        runtime::spawn(ex, proxy_connection(std::move(c), target, acceptor));
    });
}

}  // namespace

Result<std::unique_ptr<ProxyListener>> ProxyListener::bind() {
    auto acceptor = std::make_shared<Acceptor>(asio::make_strand(runtime::io()));
    auto port = acceptor->listener.listen();
    if (!port) return std::move(port).take_error();
    auto secret = new_request_secret();
    if (!secret) return std::move(secret).take_error();
    acceptor->secret = std::move(*secret);
    return std::unique_ptr<ProxyListener>(new ProxyListener(std::move(acceptor), *port));
}

ProxyListener::~ProxyListener() { close(); }

void ProxyListener::serve(ProxyTarget target) {
    runtime::spawn(acceptor_->listener.get_executor(),
                   proxy_accept_loop(acceptor_, std::make_shared<const ProxyTarget>(std::move(target))));
}

std::string ProxyListener::client_url() const {
    return "ws://127.0.0.1:" + std::to_string(port_) + "/" + acceptor_->secret;
}

std::uint64_t ProxyListener::refused_accepts() const { return acceptor_->listener.refused_accepts(); }

std::size_t ProxyListener::open_connections() const { return acceptor_->connections.open_count(); }

void ProxyListener::close() { acceptor_->close(); }

}  // namespace quorl::share_proxy
