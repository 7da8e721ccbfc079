// The program's names and version, compiled in. The identifier also names the per-user
// configuration and data folders and keys the single-instance guard, so it must never change
// between releases.
#pragma once

#include <string_view>

namespace quorl {

struct AppVersion {
    unsigned major;
    unsigned minor;
    unsigned patch;
    std::string_view pre;    // pre-release part; empty when there is none
    std::string_view build;  // build metadata; empty when there is none
    std::string_view text;   // the version as reported to pages
};

inline constexpr std::string_view kProductName = "Quorl";
// The version is the project's (CMakeLists.txt), which also names the packages and installers. It
// is defined once, in a generated source: every reader of the text reads that one copy.
extern const AppVersion kAppVersion;
inline constexpr std::string_view kAppIdentifier = "app.quorl.desktop";
inline constexpr std::string_view kPackageName = "quorl-desktop";
inline constexpr std::string_view kPackageDescription = "Quorl — десктоп-клиент";

}  // namespace quorl
