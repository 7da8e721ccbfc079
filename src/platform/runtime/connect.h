// A client's TCP connection to a server named by host and port, for coroutines.
#pragma once

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without including it

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <string>

namespace quorl::runtime {

// Resolves `host` and `port` with `resolver`, then connects `socket` to each address in turn
// until one takes the connection; true once one has. Before each address it asks `given_up`
// whether the caller has given up meanwhile (its deadline ran out and closed the socket, or
// cancelled the resolver): then no further address is tried. A connection that completes as the
// caller gives up still counts; the caller's next step sees the closed socket.
boost::asio::awaitable<bool> connect_to_any(boost::asio::ip::tcp::resolver& resolver,
                                            boost::asio::ip::tcp::socket& socket, std::string host,
                                            std::string port, std::function<bool()> given_up);

}  // namespace quorl::runtime
