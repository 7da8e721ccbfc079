#include <gtest/gtest.h>

#include "platform/shell/shell.h"

namespace quorl::shell {
namespace {

TEST(PageOrigin, LocalOnlyForTheProgramsOwnScheme) {
    using Kind = PageOrigin::Kind;
    struct Case { const char* url; Kind kind; } cases[] = {
        {"quorl://localhost/index.html", Kind::local},
        {"quorl://localhost", Kind::local},
        {"quorl://localhost.evil.test/index.html", Kind::none},
        {"quorl://localhost:80/index.html", Kind::none},
        {"quorl://other/index.html", Kind::none},
        {"https://chat.example/app", Kind::remote},
        {"http://127.0.0.1:8080/", Kind::remote},
        {"about:blank", Kind::none},
        {"", Kind::none},
        {"blob:https://chat.example/1", Kind::none},
        {"data:text/html,hi", Kind::none},
        {"file:///etc/passwd", Kind::none},
    };
    for (const auto& c : cases) EXPECT_EQ(origin_of_document(c.url).kind, c.kind) << c.url;
    EXPECT_EQ(local_url("index.html"), "quorl://localhost/index.html");
    // A leading slash in the path is not doubled.
    EXPECT_EQ(local_url("/logo.png"), "quorl://localhost/logo.png");
}

}  // namespace
}  // namespace quorl::shell
