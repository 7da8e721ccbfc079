// The small HTTP/1.1-over-TLS client of the self-update: one GET over a fresh connection to an
// endpoint, the response read until the server closes, the body handed on as it arrives. Every
// failure is one text that the update passes on unchanged.
#pragma once

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without including it

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string>

#include "core/result.h"
#include "connect/endpoint/endpoint.h"
#include "platform/crypto/bytes.h"
#include "platform/tls/client_config.h"
#include "connect/update/http_response.h"

namespace quorl::update {

inline constexpr std::string_view invalid_dns_name_text = "invalid dns name";
inline constexpr std::string_view no_connection_text = "нет связи с сервером";
inline constexpr std::string_view handshake_failed_text = "ключ сервера не совпадает";
inline constexpr std::string_view too_late_text = "сервер не ответил вовремя";

// How long each step may take. The handshake and the writing of the request are bounded too, so
// that a server that stalls there cannot hold the update lock for ever; running out of either
// time is reported like a late response.
struct HttpsDeadlines {
    std::chrono::steady_clock::duration connect = std::chrono::seconds(15);
    std::chrono::steady_clock::duration handshake = std::chrono::seconds(15);
    std::chrono::steady_clock::duration write = std::chrono::seconds(15);
    std::chrono::steady_clock::duration response = std::chrono::seconds(600);  // from the written request
};

// GET `path` (beginning with '/') from the endpoint's host and port, trusting the server with
// the pin list when the endpoint is pinned and with the built-in roots otherwise. The body goes to
// `sink` as it arrives; a failure of the sink ends the request with the sink's text.
boost::asio::awaitable<Status> https_get(endpoint::Endpoint endpoint, std::string path, BodySink& sink,
                                         HttpsDeadlines deadlines = {});

// The same request with a TLS configuration already chosen, to `authority` ("host:port") with
// the server name `host`.
boost::asio::awaitable<Status> https_get_with(tls::ClientConfigRef config, std::string authority, std::string host,
                                              std::string path, BodySink& sink, HttpsDeadlines deadlines = {});

// The whole body in memory: at most `max_bytes`, a longer body fails with `too_long_text`.
boost::asio::awaitable<Result<Bytes>> https_get_bytes(endpoint::Endpoint endpoint, std::string path,
                                                      std::uint64_t max_bytes, std::string too_long_text,
                                                      HttpsDeadlines deadlines = {});

// The request bytes: "GET {path} HTTP/1.1", Host (without port), User-Agent, Accept-Encoding
// identity, Connection close, each line ending in CR LF, then the empty line.
std::string request_text(std::string_view path, std::string_view host);

}  // namespace quorl::update
