#include "platform/shell/page_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorl::shell {
namespace {

constexpr const char* kService = "https://chat.example/";

// The bodies sent through one document's open requests.
struct Requests {
    std::vector<std::string> sent;
    PageEvents::Sender sender() {
        return [this](std::string body) { sent.push_back(std::move(body)); };
    }
};

TEST(PageEvents, EventsWaitForTheDocumentsRequestAndReachOnlyListeners) {
    PageEvents events;
    Requests a, b;
    std::uint64_t id = 0;
    events.add_listener("a", kService, "ping", 1);
    events.add_listener("b", kService, "other", 1);
    events.deliver("ping", "1");
    events.deliver("ping", "2");
    ASSERT_TRUE(events.poll("a", kService, a.sender(), id));
    ASSERT_TRUE(events.poll("b", kService, b.sender(), id));
    EXPECT_EQ(a.sent, (std::vector<std::string>{R"([["ping","1"],["ping","2"]])"}));
    EXPECT_TRUE(b.sent.empty());
    // An open request takes the next event at once; the document asks again afterwards.
    ASSERT_TRUE(events.poll("a", kService, a.sender(), id));
    events.deliver("ping", "{\"x\":3}");
    EXPECT_EQ(a.sent.back(), R"([["ping","{\"x\":3}"]])");
}

TEST(PageEvents, ADocumentIsKnownOnlyByItsOwnOriginAndForgottenWhenItsRequestIsDropped) {
    PageEvents events;
    Requests r;
    std::uint64_t id = 0;
    EXPECT_FALSE(events.poll("a", kService, r.sender(), id));  // listens to nothing
    events.add_listener("a", kService, "ping", 1);
    // Another origin can neither read nor take over the document's events by its name.
    EXPECT_FALSE(events.poll("a", "https://evil.example/", r.sender(), id));
    events.add_listener("a", "https://evil.example/", "secret", 2);
    events.deliver("secret", "1");
    ASSERT_TRUE(events.poll("a", kService, r.sender(), id));
    EXPECT_TRUE(r.sent.empty());
    // The engine drops the open request: the document is gone.
    events.abandoned("a", id);
    EXPECT_FALSE(events.knows("a"));
    // A request that was answered and then dropped by the engine forgets nothing.
    events.add_listener("b", kService, "ping", 1);
    ASSERT_TRUE(events.poll("b", kService, r.sender(), id));
    events.deliver("ping", "1");
    events.abandoned("b", id);
    EXPECT_TRUE(events.knows("b"));
}

TEST(PageEvents, ADocumentThatNeverAsksIsDroppedAtTheBound) {
    PageEvents events;
    events.add_listener("a", kService, "ping", 1);
    for (std::size_t i = 0; i < PageEvents::kMaxQueued; ++i) events.deliver("ping", "1");
    EXPECT_TRUE(events.knows("a"));
    events.deliver("ping", "1");
    EXPECT_FALSE(events.knows("a"));
}

}  // namespace
}  // namespace quorl::shell
