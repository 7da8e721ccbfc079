/*
 * Checks the registry with fake connections: admission stops at the cap, a connection whose last
 * owner drops frees its place, and closing aborts each still-open connection once, on its own
 * strand, and refuses later admissions.
 */
#include "platform/runtime/connection_registry.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/runtime/tests/fake_connection.h"

namespace quorl::runtime {
namespace {

using Registry = ConnectionRegistry<FakeConnection>;

TEST(ConnectionRegistry, AdmitsUpToTheCapAndAConnectionThatWentFreesItsPlace) {
    Registry registry(2);
    auto first = std::make_shared<FakeConnection>();
    auto second = std::make_shared<FakeConnection>();
    auto third = std::make_shared<FakeConnection>();
    EXPECT_TRUE(registry.admit(first));
    EXPECT_TRUE(registry.admit(second));
    // With first and second both alive, the cap of 2 refuses third.
    EXPECT_FALSE(registry.admit(third));
    EXPECT_EQ(registry.count(), 2u);

    first.reset();
    EXPECT_EQ(registry.count(), 1u);
    // admit() purges expired entries first, so the place first left lets third in.
    EXPECT_TRUE(registry.admit(third));
    EXPECT_EQ(registry.count(), 2u);
    EXPECT_EQ(second->aborts + third->aborts, 0);
}

TEST(ConnectionRegistry, ClosingEndsEachOpenConnectionOnItsOwnStrandAndAdmitsNoneAfter) {
    Registry registry(4);
    std::vector<std::shared_ptr<FakeConnection>> open(3);
    for (auto& c : open) {
        c = std::make_shared<FakeConnection>();
        ASSERT_TRUE(registry.admit(c));
    }
    // The registry holds only a weak pointer, so resetting the last owner leaves an expired entry
    // that close() skips.
    open.back().reset();  // one went before the close
    open.pop_back();
    EXPECT_FALSE(registry.is_closed());

    registry.close();
    EXPECT_TRUE(registry.is_closed());
    for (const auto& c : open) EXPECT_TRUE(c->ended_on_its_strand());
    EXPECT_EQ(registry.count(), 0u);

    auto late = std::make_shared<FakeConnection>();
    EXPECT_FALSE(registry.admit(late));
    registry.close();  // a second close finds nothing more to end
    EXPECT_EQ(late->aborts, 0);
    for (const auto& c : open) EXPECT_EQ(c->aborts, 1);
}

}  // namespace
}  // namespace quorl::runtime
