#include "platform/shell/call_admission.h"

#include <gtest/gtest.h>

#include <memory>

#include "shell/description/generated_context.h"
#include "platform/shell/call_limits.h"
#include "platform/shell/shell.h"

namespace quorl::shell {
namespace {

constexpr const char* kEndpointPage = "https://chat.example.org/app";

std::unique_ptr<Authority> program_authority() {
    Description d = generated_context();
    auto a = std::make_unique<Authority>(d.manifests);
    EXPECT_TRUE(a->add_capability(d.local_grants).ok());
    auto cap = parse_capability(R"({"identifier":"server","windows":["main"],
        "remote":{"urls":["https://chat.example.org/*"]},
        "permissions":["core:event:default","allow-notify","allow-app-info"]})");
    EXPECT_TRUE(cap.ok()) << cap.error();
    EXPECT_TRUE(a->add_capability(*cap).ok());
    return a;
}

std::string repeated_keys(std::size_t bytes) {
    std::string s = "{";
    while (s.size() < bytes) s += s.size() > 1 ? ",\"a\":0" : "\"a\":0";
    return s + "}";
}

Result<CallArgs> admit(const Authority& a, const char* name, const char* url, const std::string& body,
                       std::uint64_t declared = 0, bool bytes = false) {
    return admit_call(a, "main", name, url, CallPayload{bytes, declared ? declared : body.size(), body});
}

// Refusals, in the order they are judged: a page that may not call the command learns only that,
// whatever its arguments are; an allowed call is refused by size before anything is read.
TEST(CallAdmission, RefusesByNameAndOriginThenBySize) {
    const auto holder = program_authority();
    const Authority& a = *holder;
    const std::string megabyte = repeated_keys(1u << 20);
    const std::string over(kMaxCallArgsBytes + 1, ' ');
    const std::string too_large = "Command notify refused: its arguments are larger than 8 MiB";
    struct Case {
        const char* what;
        const char* name;
        const char* url;
        const std::string& body;
        std::uint64_t declared;  // 0: the body's size
        std::string error;
    } cases[] = {
        {"foreign page, 1 MB of one key", "notify", "https://evil.test/", megabyte, 0, "Command notify not allowed by ACL"},
        {"foreign page, over the bound", "notify", "https://evil.test/", over, 0, "Command notify not allowed by ACL"},
        {"foreign page, left out", "notify", "https://evil.test/", "", kMaxCallArgsBytes + 1,
         "Command notify not allowed by ACL"},
        {"start page, not its command", "app_info", "quorl://localhost/index.html", megabyte, 0,
         "Command app_info not allowed by ACL"},
        {"endpoint page, over the bound", "notify", kEndpointPage, over, 0, too_large},
        {"endpoint page, left out by the web process", "notify", kEndpointPage, "", kMaxCallArgsBytes + 1, too_large},
    };
    for (const auto& c : cases) {
        auto r = admit(a, c.name, c.url, c.body, c.declared);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), c.error) << c.what;
    }
}

// A document of no origin (a sandboxed frame, a data: frame) is refused like any other document
// without grants, also inside the service's page.
TEST(CallAdmission, AnOpaqueDocumentIsAllowedNothing) {
    const auto holder = program_authority();
    const Authority& a = *holder;
    for (const char* name : {"app_info", "notify", "core:event|listen"}) {
        auto opaque = admit_caller(a, "main", name, PageOrigin{});
        ASSERT_FALSE(opaque.ok()) << name;
        EXPECT_EQ(opaque.error(), "Command " + std::string(name) + " not allowed by ACL");
        EXPECT_TRUE(admit_caller(a, "main", name, origin_of_document(kEndpointPage)).ok()) << name;
    }
}

TEST(CallAdmission, AnAllowedCallGetsItsArguments) {
    const auto holder = program_authority();
    const Authority& a = *holder;
    // Exactly at the bound is still in; raw bytes are passed on as they came.
    std::string at_bound = "{\"title\":\"" + std::string(kMaxCallArgsBytes - 20, 'x') + "\"}";
    at_bound += std::string(kMaxCallArgsBytes - at_bound.size(), ' ');
    auto big = admit(a, "notify", kEndpointPage, at_bound);
    ASSERT_TRUE(big.ok()) << big.error();
    EXPECT_EQ(std::get<json>(*big)["title"].get<std::string>().size(), kMaxCallArgsBytes - 20);

    auto repeated = admit(a, "notify", kEndpointPage, repeated_keys(1u << 20));
    ASSERT_TRUE(repeated.ok());
    EXPECT_EQ(std::get<json>(*repeated)["a"], 0);

    auto bytes = admit(a, "app_info", kEndpointPage, std::string("\x01\x02", 2), 0, true);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(*bytes), (std::vector<std::uint8_t>{1, 2}));

    // Unreadable JSON reads as no arguments, so commands without arguments still run.
    auto unreadable = admit(a, "app_info", kEndpointPage, std::string(200, '['));
    ASSERT_TRUE(unreadable.ok());
    EXPECT_TRUE(std::get<json>(*unreadable).is_null());
}

}  // namespace
}  // namespace quorl::shell
