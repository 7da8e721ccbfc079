#include "share_proxy/proxy.h"

#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <array>

#include "platform/runtime/deadline.h"
#include "platform/runtime/runtime.h"
#include "platform/tls/asio_tls.h"
#include "share_proxy/head_rewrite.h"

namespace quorl::share_proxy {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

struct ProxyListener::Acceptor {
    explicit Acceptor(const asio::any_io_executor& ex) : socket(ex) {}
    // Ends listening without closing the descriptor, which stays valid until this object goes:
    // a waiting accept fails at once and new connections are refused.
    void stop() { ::shutdown(socket.native_handle(), SHUT_RDWR); }

    tcp::acceptor socket;
};

namespace {

constexpr std::size_t head_read_size = 4096;
constexpr std::size_t copy_buffer_size = 8192;

// One proxied connection: the local client's stream and the TLS stream to the server. Both
// copying directions hold it; it goes with the last of them.
struct Connection {
    Connection(tcp::socket l, asio::ssl::context& context) : local(std::move(l)), up(local.get_executor(), context) {}

    // Ends the connection: both streams are closed, so every pending operation ends too.
    void abort() {
        error_code ignored;
        local.close(ignored);
        up.next_layer().close(ignored);
    }

    tcp::socket local;
    asio::ssl::stream<tcp::socket> up;
};

asio::awaitable<void> copy_local_to_server(std::shared_ptr<Connection> c) {
    std::array<char, copy_buffer_size> buf;
    while (true) {
        error_code ec;
        const std::size_t n = co_await c->local.async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::eof) {
            // The client is done sending: close_notify, without waiting for the server's, which
            // may still be sending its answer.
            co_await tls::async_send_close_notify(c->up, asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                c->abort();
                co_return;
            }
            error_code ignored;
            c->up.next_layer().shutdown(tcp::socket::shutdown_send, ignored);
            co_return;
        }
        if (ec) {
            c->abort();
            co_return;
        }
        co_await asio::async_write(c->up, asio::buffer(buf.data(), n), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            c->abort();
            co_return;
        }
    }
}

asio::awaitable<void> copy_server_to_local(std::shared_ptr<Connection> c) {
    std::array<char, copy_buffer_size> buf;
    while (true) {
        error_code ec;
        const std::size_t n = co_await c->up.async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
        // The server's close_notify, or its TCP end without one: either way nothing more comes.
        if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) {
            error_code ignored;
            c->local.shutdown(tcp::socket::shutdown_send, ignored);
            co_return;
        }
        if (ec) {
            c->abort();
            co_return;
        }
        co_await asio::async_write(c->local, asio::buffer(buf.data(), n), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            c->abort();
            co_return;
        }
    }
}

// Connects the TCP stream under `c->up` to the authority: every resolved address in turn.
asio::awaitable<bool> connect_upstream(Connection& c, const std::string& authority) {
    const auto ex = co_await asio::this_coro::executor;
    const auto colon = authority.rfind(':');
    if (colon == std::string::npos) co_return false;
    tcp::resolver resolver(ex);
    error_code ec;
    const auto results = co_await resolver.async_resolve(authority.substr(0, colon), authority.substr(colon + 1),
                                                         asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return false;
    for (const auto& entry : results) {
        // A closed local stream means the deadline ran out (it closes both).
        if (!c.local.is_open()) co_return false;
        error_code ignored;
        c.up.next_layer().close(ignored);
        co_await c.up.next_layer().async_connect(entry.endpoint(), asio::redirect_error(asio::use_awaitable, ec));
        if (!ec) co_return true;
    }
    co_return false;
}

// Reads the request head; answers the bytes to send upstream first, or nothing when the client
// closed or failed before its head ended.
asio::awaitable<std::optional<std::string>> read_head(Connection& c, const std::string& host_value) {
    std::string buffer;
    std::array<char, head_read_size> chunk;
    while (true) {
        error_code ec;
        const std::size_t n = co_await c.local.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
        if (ec || n == 0) co_return std::nullopt;
        buffer.append(chunk.data(), n);
        if (buffer.size() < 4) continue;
        if (const auto end = find_head_end(buffer)) co_return rewrite_head(buffer, *end, host_value);
        // No end in sight: this is no head the proxy understands; it goes on unchanged.
        if (buffer.size() > max_head_search) co_return buffer;
    }
}

asio::awaitable<void> proxy_connection(tcp::socket local, std::shared_ptr<const ProxyTarget> target) {
    const auto ex = co_await asio::this_coro::executor;
    asio::ssl::context context = tls::asio_context(*target->config);
    auto c = std::make_shared<Connection>(std::move(local), context);
    runtime::Deadline deadline(ex);
    const auto abort = [c] { c->abort(); };

    deadline.arm(target->deadlines.connect, abort);
    const bool connected = co_await connect_upstream(*c, target->authority);
    deadline.disarm();
    if (!connected) {
        c->abort();
        co_return;
    }

    deadline.arm(target->deadlines.handshake, abort);
    error_code ec;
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

    deadline.arm(target->deadlines.head, abort);
    const auto head = co_await read_head(*c, target->host_value);
    deadline.disarm();
    if (!head) {
        c->abort();
        co_return;
    }

    co_await asio::async_write(c->up, asio::buffer(*head), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        c->abort();
        co_return;
    }

    runtime::spawn(ex, copy_server_to_local(c));
    co_await copy_local_to_server(std::move(c));
}

asio::awaitable<void> proxy_accept_loop(std::shared_ptr<ProxyListener::Acceptor> acceptor,
                                        std::shared_ptr<const ProxyTarget> target) {
    while (true) {
        error_code ec;
        // Each connection gets its own strand: its steps, copies and deadline never overlap.
        tcp::socket s = co_await acceptor->socket.async_accept(asio::make_strand(runtime::io()),
                                                                asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::would_block || ec == asio::error::try_again) continue;
        if (ec) break;
        const auto ex = s.get_executor();
        runtime::spawn(ex, proxy_connection(std::move(s), target));
    }
    acceptor->stop();  // a listener that no longer accepts refuses rather than queues
}

}  // namespace

Result<std::unique_ptr<ProxyListener>> ProxyListener::bind() {
    auto acceptor = std::make_shared<Acceptor>(asio::make_strand(runtime::io()));
    error_code ec;
    const tcp::endpoint where(asio::ip::make_address_v4("127.0.0.1"), 0);
    acceptor->socket.open(where.protocol(), ec);
    if (!ec) acceptor->socket.bind(where, ec);
    if (!ec) acceptor->socket.listen(128, ec);
    tcp::endpoint bound;
    if (!ec) bound = acceptor->socket.local_endpoint(ec);
    if (ec) return fail(ec.message());
    return std::unique_ptr<ProxyListener>(new ProxyListener(std::move(acceptor), bound.port()));
}

ProxyListener::~ProxyListener() { close(); }

void ProxyListener::serve(ProxyTarget target) {
    runtime::spawn(acceptor_->socket.get_executor(),
                   proxy_accept_loop(acceptor_, std::make_shared<const ProxyTarget>(std::move(target))));
}

void ProxyListener::close() { acceptor_->stop(); }

}  // namespace quorl::share_proxy
