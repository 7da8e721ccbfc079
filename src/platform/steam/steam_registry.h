// Steam's per-user registry values. Steam on this system keeps what it would write to the
// Windows registry in ~/.steam/registry.vdf, under "Registry" → "HKCU" → the key path; key and
// value names are matched ignoring ASCII case, as registry names are. Every value there is text;
// a number value ("RunningAppID") is the decimal text of the number.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorl::steam {

class SteamRegistry {
public:
    virtual ~SteamRegistry() = default;

    // A text value under the per-user key `key_path` (components joined with '\'); none when the
    // key or value is absent or is not a text.
    virtual std::optional<std::string> read_string(std::string_view key_path, std::string_view value) = 0;

    // A number value (32-bit unsigned); none when absent or not a number.
    virtual std::optional<std::uint32_t> read_dword(std::string_view key_path, std::string_view value) = 0;
};

// Reads registry.vdf afresh on every call (Steam rewrites it while it runs).
class VdfSteamRegistry : public SteamRegistry {
public:
    // `home` empty: the user's home folder at the time of each call ($HOME, else the password
    // database).
    explicit VdfSteamRegistry(std::filesystem::path home = {});

    std::optional<std::string> read_string(std::string_view key_path, std::string_view value) override;
    std::optional<std::uint32_t> read_dword(std::string_view key_path, std::string_view value) override;

private:
    std::optional<std::string> lookup(std::string_view key_path, std::string_view value);
    std::filesystem::path home() const;

    std::filesystem::path home_;
};

// The registry of the user running this program.
SteamRegistry& user_steam_registry();

}  // namespace quorl::steam
