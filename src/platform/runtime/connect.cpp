/*
 * Tries each resolved address of a host in turn until one connects, and checks before each attempt
 * whether the caller has given up.
 */
#include "platform/runtime/connect.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace quorl::runtime {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

asio::awaitable<bool> connect_to_any(tcp::resolver& resolver, tcp::socket& socket, std::string host, std::string port,
                                     std::function<bool()> given_up) {
    boost::system::error_code ec;
    const auto results = co_await resolver.async_resolve(host, port, asio::redirect_error(asio::use_awaitable, ec));
    // A failed resolution, a cancelled resolver included, yields false without any connect
    // attempt.
    if (ec) co_return false;
    for (const auto& entry : results) {
        if (given_up()) co_return false;
        boost::system::error_code ignored;
        // Discards whatever the previous attempt left open before the next endpoint is tried; a
        // close error is ignored.
        socket.close(ignored);
        co_await socket.async_connect(entry.endpoint(), asio::redirect_error(asio::use_awaitable, ec));
        if (!ec) co_return true;
    }
    co_return false;
}

}  // namespace quorl::runtime
