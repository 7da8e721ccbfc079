/*
 * Holds the stateless rules of a share session, each turning its inputs into a value the session
 * uses. They parse source ids, pick the signalling endpoint from a wss address, split the proxy
 * texts, and build room options from ICE settings. They also clamp the frame rate, choose the
 * encoder texts and degradation mode, and merge an update into the running arguments.
 */
#include "share/session/session_rules.h"

#include <algorithm>

#include "core/text.h"
#include "share/log/share_log.h"
#include "connect/tls_config/endpoint_url.h"

namespace quorl::share {
namespace {

bool is_ipv4_literal(std::string_view host) {
    int parts = 0;
    std::size_t pos = 0;
    while (true) {
        const auto dot = host.find('.', pos);
        const auto part = host.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
        unsigned v = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + static_cast<unsigned>(c - '0');
        }
        if (v > 255) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        pos = dot + 1;
    }
    return parts == 4;
}

bool plain_dns_host(std::string_view host) {
    // A name with no dot, such as "localhost", does not count.
    if (host.empty() || host.find('.') == std::string_view::npos || is_ipv4_literal(host)) return false;
    // IPv6 literals hold ':' or brackets, which the character rule already refuses.
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
}

}  // namespace

std::optional<SessionSource> session_source(std::string_view id) {
    const auto colon = id.find(':');
    // The colon must sit at index 1, so "w:42" gives {'w', 42}, while "mw:1" and "x:1" give
    // nothing.
    if (colon != 1 || (id[0] != 'm' && id[0] != 'w')) return std::nullopt;
    const auto n = parse_u64(id.substr(2));
    if (!n) return std::nullopt;
    return SessionSource{id[0], *n};
}

endpoint::Endpoint signalling_endpoint(const std::optional<std::string>& url, const endpoint::Endpoint& caller) {
    constexpr std::string_view scheme = "wss://";
    if (!url || url->size() < 6 || url->rfind(scheme, 0) != 0) return caller;
    const std::string_view rest = std::string_view(*url).substr(scheme.size());
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
    const auto colon = authority.rfind(':');
    const std::string_view host = colon == std::string_view::npos ? authority : authority.substr(0, colon);
    if (!plain_dns_host(host)) return caller;
    return endpoint::Endpoint{"livekit", "https://" + std::string(authority), false, false};
}

ProxyTexts proxy_texts(const std::string& endpoint_url) {
    std::string_view value = endpoint_url;
    while (value.rfind("https://", 0) == 0) value.remove_prefix(8);
    // The server is named by host and port alone: a path of the endpoint's address is no part of it.
    value = value.substr(0, value.find('/'));
    return {tls_config::url_authority(endpoint_url), tls_config::url_host(endpoint_url), std::string(value)};
}

// Subscription and adaptive stream are always off, with 3 join retries. Without ICE servers these
// defaults stand and no route line is written.
RoomPlan room_plan(const std::optional<Ice>& ice) {
    RoomPlan plan;
    plan.options.auto_subscribe = false;
    plan.options.adaptive_stream = false;
    plan.options.join_retries = 3;
    if (!ice || ice->servers.empty()) return plan;
    for (const auto& s : ice->servers)
        plan.options.ice_servers.push_back({s.urls.list(), s.username.value_or(""), s.credential.value_or("")});
    // Only "relay" changes the transport policy. Any other value keeps the default but still
    // appears in the route line.
    const std::string policy = ice->policy.value_or("all");
    if (policy == "relay") plan.options.ice_transport_policy = media::IceTransportPolicy::relay;
    plan.route_line = "маршрут: регион " + ice->region.value_or("?") + ", TURN-серверов " +
                      std::to_string(ice->servers.size()) + ", политика " + policy;
    return plan;
}

// For example, 3 becomes 5 and 90 becomes 60.
std::uint32_t capture_fps(std::uint32_t fps) { return std::clamp(fps, 5u, 60u); }

std::string encoder_label(const StartReady& ready) {
    if (ready.hw_encoder) return "Видеокарта · " + *ready.hw_encoder;
    if (ready.hw_error) return "Процессор · видеокарта недоступна: " + *ready.hw_error;
    return std::string(cpu_encoder_label);
}

media::DegradationPreference degradation_for(const StartReady& ready, std::string_view mode) {
    // The hardware path always keeps the resolution, whatever the mode.
    if (ready.hw_encoder || mode == "detail") return media::DegradationPreference::maintain_resolution;
    if (mode == "motion") return media::DegradationPreference::maintain_framerate;
    return media::DegradationPreference::balanced;
}

// This is the same 0-to-300 rule as bitrate_bounds, but in 64 bits and without saturation: 5000000
// kbps gives 5000000000.
std::uint64_t max_bitrate_bps(std::uint32_t kbps) { return static_cast<std::uint64_t>(kbps == 0 ? 300 : kbps) * 1000; }

std::string label_with_audio(const std::string& label, bool audio_asked, bool audio_supported) {
    if (audio_asked && !audio_supported) return label + " · без звука трансляции (нет звукового сервера)";
    return label;
}

std::string start_line(const std::string& kernel_release, const std::string& label, bool audio_asked, bool audio_supported) {
    const char* word = !audio_asked ? "выключен" : audio_supported ? "включён" : "недоступен: нет звукового сервера";
    return "старт: Linux " + kernel_release + ", " + label + ", звук: " + word;
}

// Source and address always come from the running share. The encoder, audio and ICE settings are
// kept when the update leaves them empty, and every other field comes from the update.
StartArgs merge_update(const StartArgs& running, const UpdateArgs& update) {
    StartArgs next;
    next.source = running.source;
    next.token = update.token;
    next.width = update.width;
    next.height = update.height;
    next.fps = update.fps;
    next.kbps = update.kbps;
    next.mode = update.mode;
    next.encoder = update.encoder.empty() ? running.encoder : update.encoder;
    next.audio = update.audio.value_or(running.audio);
    next.ice = update.ice ? update.ice : running.ice;
    next.url = running.url;
    return next;
}

}  // namespace quorl::share
