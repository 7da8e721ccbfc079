// The arguments of screen_start and screen_update, with their ICE settings. Each record is read
// by the strict record decoder in its object or its array form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "core/record.h"

namespace quorl::share {

// One STUN/TURN URL, or a list of them: read as a string first, else as an array of strings.
struct Urls {
    std::variant<std::string, std::vector<std::string>> value;

    // The URLs as a list, whichever form they came in.
    std::vector<std::string> list() const;
    bool operator==(const Urls&) const = default;
};

struct IceSrv {
    Urls urls;
    std::optional<std::string> username;
    std::optional<std::string> credential;
    bool operator==(const IceSrv&) const = default;
};

struct Ice {
    std::optional<std::string> region;
    std::vector<IceSrv> servers;
    std::optional<std::string> policy;  // "relay": relayed candidates only; none: all
    bool operator==(const Ice&) const = default;
};

struct StartArgs {
    std::string source;  // a source id as screen_sources gives it
    std::string token;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps = 0;
    std::uint32_t kbps = 0;
    std::string mode;
    bool audio = false;
    std::string encoder;  // "cpu": the software path
    std::optional<Ice> ice;
    std::optional<std::string> url;
    bool operator==(const StartArgs&) const = default;
};

struct UpdateArgs {
    std::string token;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps = 0;
    std::uint32_t kbps = 0;
    std::string mode;
    std::string encoder;
    std::optional<bool> audio;  // none: unchanged
    std::optional<Ice> ice;     // none: unchanged
    bool operator==(const UpdateArgs&) const = default;
};

}  // namespace quorl::share

namespace quorl {

template <>
struct RecordSpec<share::IceSrv> {
    static constexpr const char* name = "IceSrv";
    static auto fields() {
        using R = share::IceSrv;
        return std::tuple{field("urls", &R::urls), field("username", &R::username, Presence::defaulted),
                          field("credential", &R::credential, Presence::defaulted)};
    }
};

template <>
struct RecordSpec<share::Ice> {
    static constexpr const char* name = "Ice";
    static auto fields() {
        using R = share::Ice;
        return std::tuple{field("region", &R::region, Presence::defaulted),
                          field("servers", &R::servers, Presence::defaulted),
                          field("policy", &R::policy, Presence::defaulted)};
    }
};

template <>
struct RecordSpec<share::StartArgs> {
    static constexpr const char* name = "StartArgs";
    static auto fields() {
        using R = share::StartArgs;
        return std::tuple{field("source", &R::source),
                          field("token", &R::token),
                          field("width", &R::width),
                          field("height", &R::height),
                          field("fps", &R::fps),
                          field("kbps", &R::kbps),
                          field("mode", &R::mode),
                          field("audio", &R::audio),
                          field("encoder", &R::encoder, Presence::defaulted),
                          field("ice", &R::ice, Presence::defaulted),
                          field("url", &R::url, Presence::defaulted)};
    }
};

template <>
struct RecordSpec<share::UpdateArgs> {
    static constexpr const char* name = "UpdateArgs";
    static auto fields() {
        using R = share::UpdateArgs;
        return std::tuple{field("token", &R::token),
                          field("width", &R::width),
                          field("height", &R::height),
                          field("fps", &R::fps),
                          field("kbps", &R::kbps),
                          field("mode", &R::mode),
                          field("encoder", &R::encoder, Presence::defaulted),
                          field("audio", &R::audio, Presence::defaulted),
                          field("ice", &R::ice, Presence::defaulted)};
    }
};

// Urls is neither a record nor a plain value: the decoder tries its two forms in turn.
template <>
Result<share::Urls> decode<share::Urls>(const json& v);
template <>
nlohmann::ordered_json encode<share::Urls>(const share::Urls& value);

}  // namespace quorl
