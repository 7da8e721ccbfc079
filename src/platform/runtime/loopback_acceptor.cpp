#include "platform/runtime/loopback_acceptor.h"

#include <sys/socket.h>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/runtime/accept_error.h"
#include "platform/runtime/runtime.h"

namespace quorl::runtime {

using tcp = asio::ip::tcp;
using boost::system::error_code;

Result<std::uint16_t> LoopbackAcceptor::listen() {
    error_code ec;
    // Port 0 lets the system choose; the chosen port is read back from local_endpoint once
    // listening starts.
    const tcp::endpoint where(asio::ip::make_address_v4("127.0.0.1"), 0);
    socket_.open(where.protocol(), ec);
    if (!ec) socket_.bind(where, ec);
    if (!ec) socket_.listen(128, ec);
    tcp::endpoint bound;
    if (!ec) bound = socket_.local_endpoint(ec);
    if (ec) return fail(ec.message());
    return bound.port();
}

void LoopbackAcceptor::stop() { ::shutdown(socket_.native_handle(), SHUT_RDWR); }

asio::awaitable<void> LoopbackAcceptor::accept_each(std::function<bool()> closed,
                                                    std::function<void(tcp::socket)> accepted) {
    while (true) {
        error_code ec;
        // Each connection gets its own strand: its steps, copies and deadline never overlap.
        tcp::socket s = co_await socket_.async_accept(asio::make_strand(io()), asio::redirect_error(asio::use_awaitable, ec));
        // would_block and try_again are retried at once, neither counted nor followed by a pause.
        if (ec == asio::error::would_block || ec == asio::error::try_again) continue;
        if (ec) {
            // A permanent error, or any error once closing, ends the loop; otherwise the refusal
            // is counted and the loop pauses before accepting again.
            if (closed() || !accept_error_is_temporary(ec)) break;
            refused_accepts_.fetch_add(1);
            asio::steady_timer pause(co_await asio::this_coro::executor, accept_retry_pause);
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        accepted(std::move(s));
    }
    stop();
}

}  // namespace quorl::runtime
