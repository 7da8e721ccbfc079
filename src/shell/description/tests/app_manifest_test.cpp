/*
 * Tests the program's manifest two ways. A table of ids checks resolve_app_permission on
 * case-sensitive prefixes, '-' against '_', and unknown or qualified names. A round trip then
 * requires that every permission app_manifest builds resolves back to the single command it allows
 * or denies.
 */
#include "shell/description/app_manifest.h"

#include <gtest/gtest.h>

#include <set>

namespace quorl {
namespace {

TEST(AppManifest, ResolvesPermissionIds) {
    struct Case {
        const char* id;
        std::optional<CommandRule> want;
    };
    // "core:window:allow-minimize" fails on the prefix, and "Allow-connect" fails because the
    // prefix match is case-sensitive.
    const Case cases[] = {
        {"allow-window-active", CommandRule{"window_active", true}},
        {"deny-window-active", CommandRule{"window_active", false}},
        {"allow-games-set-catalog", CommandRule{"games_set_catalog", true}},
        {"deny-app-info", CommandRule{"app_info", false}},
        // Names without a handler still have their permissions.
        {"allow-probe-server", CommandRule{"probe_server", true}},
        {"allow-reset-server", CommandRule{"reset_server", true}},
        {"deny-save-server", CommandRule{"save_server", false}},
        // Not permissions of the manifest.
        {"window-active", std::nullopt},
        {"allow-window_active", std::nullopt},
        {"allow-", std::nullopt},
        {"allow-quit", std::nullopt},
        {"Allow-connect", std::nullopt},
        {"core:window:allow-minimize", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto got = resolve_app_permission(c.id);
        // A mismatch ends the test here, so the fields below are read only when both optionals
        // hold a value.
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            EXPECT_EQ(got->command, c.want->command);
            EXPECT_EQ(got->allow, c.want->allow);
        }
    }
}

// The manifest built for the authority and the resolver must agree on every permission.
TEST(AppManifest, ManifestMatchesResolver) {
    Manifest m = app_manifest();
    EXPECT_EQ(m.key, kAppManifestKey);
    // 37 names times two permissions each.
    EXPECT_EQ(m.permissions.size(), 74u);
    EXPECT_TRUE(m.default_set.empty());
    std::set<std::string> ids;
    for (const auto& p : m.permissions) {
        SCOPED_TRACE(p.id);
        // insert reports false for an id already seen, which flags a repeated permission.
        EXPECT_TRUE(ids.insert(p.id).second) << "repeated id";
        auto rule = resolve_app_permission(p.id);
        ASSERT_TRUE(rule.has_value());
        if (rule->allow) {
            EXPECT_EQ(p.allow, std::vector<std::string>{rule->command});
            EXPECT_TRUE(p.deny.empty());
        } else {
            EXPECT_EQ(p.deny, std::vector<std::string>{rule->command});
            EXPECT_TRUE(p.allow.empty());
        }
    }
}

}  // namespace
}  // namespace quorl
