// The signalling WebSocket to the media server: binary protobuf requests out, responses in.
// Lives on one strand; every call is made there.
#pragma once

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without including it

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>
#include <variant>

#include "core/result.h"
#include "platform/media/media.h"
#include "signal.pb.h"

namespace quorl::media {

struct OpenFailure {
    std::string text;
    bool retry = false;  // a transport failure (refused, reset, time-out, 5xx); never a 401/403
};

class SignalChannel {
public:
    // Connects to `url` ("ws://host:port", with an optional path, its query ignored) and upgrades
    // with the request target `target` ("/rtc?...") behind that path, all within `limit`. A refusal of the upgrade fails with the
    // server's text (its status when the body is empty).
    static boost::asio::awaitable<std::variant<std::shared_ptr<SignalChannel>, OpenFailure>> open(
        boost::asio::any_io_executor strand, std::string url, std::string target, Millis limit);

    virtual ~SignalChannel() = default;

    // The next response; fails when the connection ends or a message cannot be read.
    virtual boost::asio::awaitable<Result<signal::SignalResponse>> read() = 0;

    // Queues a request; requests are written in order.
    virtual void send(const signal::SignalRequest& request) = 0;

    // Waits (at most `limit`) until every queued request is written, then closes the WebSocket.
    virtual boost::asio::awaitable<void> close(Millis limit) = 0;

    // Ends the connection at once; a pending read fails.
    virtual void abort() = 0;
};

}  // namespace quorl::media
