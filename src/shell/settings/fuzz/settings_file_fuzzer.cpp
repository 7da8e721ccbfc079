// Puts arbitrary bytes into settings.json (in a private HOME) and loads them the way every user
// of a setting does. Whatever loads must load again the same from the text the program writes
// for it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "shell/settings/settings.h"

namespace {

using namespace quorl;

void put(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char home[] = "/tmp/quorl-settings-fuzz-XXXXXX";
    if (!::mkdtemp(home)) std::abort();
    ::setenv("HOME", home, 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("QUORL_DESKTOP_PROFILE");
    std::filesystem::create_directories(quorl::settings_path().parent_path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = settings_path();
    put(path, std::string_view(reinterpret_cast<const char*>(data), size));
    const Settings loaded = load_settings();
    put(path, settings_file_text(loaded));
    if (!(load_settings() == loaded)) std::abort();
    return 0;
}
