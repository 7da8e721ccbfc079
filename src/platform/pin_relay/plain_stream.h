// The untouched tunnel's side of a connection: a TCP socket read and written with the calls of
// tls::AsyncTlsStream, so that one copy loop carries both kinds. It reads and writes the socket
// itself (non-blocking) and waits for the socket only when it would block: a bulk transfer costs
// one wake-up per burst of data, not one (and a hop between threads) per read and per write.
#pragma once

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without including it

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <span>

#include "platform/crypto/bytes.h"
#include "platform/tls/async_tls.h"

namespace quorl::pin_relay {

class PlainStream {
public:
    // `socket` stays the caller's; it must outlive this object. Every call takes the socket's
    // descriptor afresh, so once the owner has closed it nothing is read or written.
    explicit PlainStream(boost::asio::ip::tcp::socket& socket) : socket_(socket) {}

    // Waits for at least one byte, then fills `buffer` with whatever else is ready without
    // waiting again. At the end of the stream: 0 bytes with asio::error::eof. An error that ends
    // the stream after some bytes is kept for the next call.
    boost::asio::awaitable<tls::AsyncTlsStream::ReadResult> read_some(std::span<std::uint8_t> buffer);
    // Writes all of `data`, waiting only while the peer's window is full.
    boost::asio::awaitable<boost::system::error_code> write_all(ByteView data);
    // Ends the writing half (the peer reads the end of the stream); reading goes on.
    boost::asio::awaitable<boost::system::error_code> send_close_notify();

private:
    boost::asio::ip::tcp::socket& socket_;
    boost::system::error_code deferred_;  // the error that ended the stream after the last bytes
};

}  // namespace quorl::pin_relay
