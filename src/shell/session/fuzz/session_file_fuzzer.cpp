// Puts arbitrary bytes into the session file and reads the token the way session_get does, with
// an in-memory keyring. The first byte chooses what the rest is: the file itself (the sealed
// blob's layout is read and refused), or the plain text that is sealed first (the opened text is
// read as a Session).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "core/json_text.h"
#include "core/record.h"
#include "platform/secret/fake_secret_store.h"
#include "shell/session/session.h"

namespace {

using namespace quorl;

struct Keyring {
    secret::FakeSecretStore store;
    secret::DataProtector protector{store, "uid=1000"};
    std::filesystem::path path;
};

Keyring& keyring() {
    static Keyring* k = [] {
        auto* made = new Keyring;
        char dir[] = "/tmp/quorl-session-fuzz-XXXXXX";
        if (!::mkdtemp(dir)) std::abort();
        made->path = std::filesystem::path(dir) / "session.bin";
        const std::uint8_t seed[] = {'{', '}'};
        if (!made->protector.protect(seed, kSessionDescription)) std::abort();  // the key exists from now on
        return made;
    }();
    return *k;
}

void put(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Keyring& k = keyring();
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        put(k.path, rest);
        (void)read_session(k.path, k.protector);
        return 0;
    }
    auto sealed = k.protector.protect(rest, kSessionDescription);
    if (!sealed) std::abort();
    put(k.path, *sealed);
    const auto token = read_session(k.path, k.protector);
    // A token read back is the one in what was sealed, never anything else.
    if (!token) return 0;
    std::optional<std::string> sealed_token;
    if (auto value = parse_json_strict(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size())))
        if (auto session = decode<Session>(*value)) sealed_token = session->token;
    if (token != sealed_token) std::abort();
    return 0;
}
