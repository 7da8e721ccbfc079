/*
 * Checks the compiled-in description and the resolver. It covers the identity values, what the
 * local grant expands to, and that every manifest's permissions and default set resolve. A table
 * of small manifests then covers plain, repeated, nested and failing references with their exact
 * error texts.
 */
#include "shell/description/permissions.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "shell/description/generated_context.h"

namespace quorl {
namespace {

bool has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(Description, NamesAndVersion) {
    Description d = generated_context();
    EXPECT_EQ(d.product_name, "Quorl");
    EXPECT_EQ(d.version.text, "0.15.0");
    // Joining major, minor and patch with dots gives the text only while pre and build are empty,
    // as the next check requires.
    EXPECT_EQ(std::to_string(d.version.major) + "." + std::to_string(d.version.minor) + "." +
                  std::to_string(d.version.patch),
              d.version.text);
    EXPECT_TRUE(d.version.pre.empty() && d.version.build.empty());
    EXPECT_EQ(d.identifier, "app.quorl.desktop");
    EXPECT_EQ(d.package_name, "quorl-desktop");
    EXPECT_EQ(d.package_description, "Quorl — десктоп-клиент");
    EXPECT_TRUE(d.package_authors.empty());
}

TEST(Description, LocalGrantsResolveToTheStartPageCommands) {
    Description d = generated_context();
    EXPECT_EQ(d.local_grants.windows, std::vector<std::string>{"main"});
    EXPECT_TRUE(d.local_grants.local);
    EXPECT_TRUE(d.local_grants.remote_urls.empty());

    auto r = resolve_permissions(d.manifests, d.local_grants.permissions);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->denied.empty());

    // Of the program's own commands, exactly these three.
    std::vector<std::string> own;
    // Program commands are the only unqualified ones, so filtering out '|' leaves just those.
    // allowed is sorted, which fixes the expected order.
    for (const auto& c : r->allowed)
        if (c.find('|') == std::string::npos) own.push_back(c);
    EXPECT_EQ(own, (std::vector<std::string>{"connect", "snap_layout", "window_active"}));

    // minimize, toggle_maximize, close and start_dragging come from the grant's four window
    // references. The others arrive through the group defaults.
    for (const char* c : {"core:window|minimize", "core:window|toggle_maximize", "core:window|close",
                          "core:window|start_dragging", "core:window|internal_toggle_maximize",
                          "core:window|is_maximized", "core:window|inner_size", "core:event|listen",
                          "core:app|version", "core:tray|set_tooltip", "core:path|resolve_directory",
                          "core:resources|close", "core:webview|internal_toggle_devtools", "core:image|rgba",
                          "core:menu|popup"})
        EXPECT_TRUE(has(r->allowed, c)) << c;
    for (const auto& c : r->allowed) {
        // rfind with position 0 returns 0 only when c starts with the prefix.
        EXPECT_NE(c.rfind("autostart|", 0), 0u) << c;
        EXPECT_NE(c.rfind("notification|", 0), 0u) << c;
    }
}

TEST(Description, EveryManifestIsResolvable) {
    Description d = generated_context();
    for (const auto& m : d.manifests) {
        SCOPED_TRACE(m.key);
        std::vector<std::string> refs;
        // Program permissions are referenced by bare id and the others as "<key>:<id>". The
        // default set is added only when it is non-empty, because an empty one is an error.
        for (const auto& p : m.permissions) refs.push_back(m.key == kAppManifestKey ? p.id : m.key + ":" + p.id);
        if (!m.default_set.empty()) refs.push_back(m.key + ":default");
        auto r = resolve_permissions(d.manifests, refs);
        EXPECT_TRUE(r.ok()) << r.error();
    }
}

TEST(Permissions, ResolutionCasesAndErrors) {
    // "g" mixes a bare id with another manifest's default. "loop" names itself, and "ring1" and
    // "ring2" name each other.
    std::vector<Manifest> ms{
        {"__app-acl__", {{"allow-a", {"a"}, {}}, {"deny-a", {}, {"a"}}}, {}},
        {"g", {{"allow-x", {"x"}, {}}, {"allow-y", {"y"}, {}}}, {"allow-x", "h:default"}},
        {"h", {{"allow-z", {"z"}, {}}}, {"allow-z"}},
        {"loop", {}, {"loop:default"}},
        {"ring1", {}, {"ring2:default"}},
        {"ring2", {}, {"ring1:default"}},
    };
    struct Case {
        std::vector<std::string> refs;
        std::vector<std::string> allowed, denied;
        const char* error;
    };
    // For "g:default", "allow-x" resolves in "g" to "g|x", and "h:default" expands to "allow-z" in
    // "h", giving "h|z". "deny-a" plus "allow-a" puts "a" in both lists. "g:allow-z" fails because
    // allow-z belongs to "h", and "__app-acl__:default" fails because that default set is empty.
    const Case cases[] = {
        {{"allow-a"}, {"a"}, {}, nullptr},
        {{"deny-a", "allow-a"}, {"a"}, {"a"}, nullptr},
        {{"g:default"}, {"g|x", "h|z"}, {}, nullptr},
        {{"g:allow-y", "g:allow-y"}, {"g|y"}, {}, nullptr},
        {{}, {}, {}, nullptr},
        {{"allow-b"}, {}, {}, "Permission allow-b not found"},
        {{"nope:allow-x"}, {}, {}, "Permission nope:allow-x not found"},
        {{"g:allow-z"}, {}, {}, "Permission g:allow-z not found"},
        {{"__app-acl__:default"}, {}, {}, "Permission __app-acl__:default not found"},
        {{"loop:default"}, {}, {}, "permission set loop:default refers to itself"},
        {{"ring1:default"}, {}, {}, "permission set ring1:default refers to itself"},
    };
    for (const auto& c : cases) {
        // The empty case needs its own label, since front() on an empty vector may not be called.
        SCOPED_TRACE(c.refs.empty() ? "(none)" : c.refs.front());
        auto r = resolve_permissions(ms, c.refs);
        if (c.error) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.error);
        } else {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(r->allowed, c.allowed);
            EXPECT_EQ(r->denied, c.denied);
        }
    }
}

}  // namespace
}  // namespace quorl
