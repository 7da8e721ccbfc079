#include "platform/runtime/admission.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/runtime/tests/fake_connection.h"

namespace quorl::runtime {
namespace {

using Connections = std::vector<std::shared_ptr<FakeConnection>>;

Connections make(std::size_t n) {
    Connections out(n);
    for (auto& c : out) c = std::make_shared<FakeConnection>();
    return out;
}

TEST(Admission, AFullCrowdEndsItsOldestAndOnlyAWaitingConnectionTakesAFreePlace) {
    Admission<FakeConnection> admission(2, 3);
    Connections c = make(6);
    for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(admission.wait(c[i]));
    // One that went frees its spot in the crowd: the next newcomer ends nobody.
    c[1].reset();
    ASSERT_TRUE(admission.wait(c[3]));
    // The crowd is full again (0, 2, 3): the next newcomer ends the oldest, on its own strand.
    ASSERT_TRUE(admission.wait(c[4]));
    EXPECT_TRUE(c[0]->ended_on_its_strand());
    EXPECT_FALSE(admission.enter(c[0]));  // ended for waiting among too many

    EXPECT_TRUE(admission.enter(c[2]));
    EXPECT_FALSE(admission.enter(c[2]));  // it waits no more
    EXPECT_TRUE(admission.enter(c[3]));
    EXPECT_EQ(admission.open_count(), 2u);
    EXPECT_FALSE(admission.enter(c[4]));  // the places are all taken; it still waits
    c[2].reset();
    EXPECT_TRUE(admission.enter(c[4]));

    EXPECT_FALSE(admission.enter(c[5]));  // never waited
    EXPECT_EQ(c[3]->aborts + c[4]->aborts, 0);

    // Those that entered no longer count in the crowd: it holds three newcomers without ending
    // one, and the first of them enters once a place is free.
    Connections more = make(3);
    for (const auto& m : more) ASSERT_TRUE(admission.wait(m));
    c[3].reset();
    EXPECT_TRUE(admission.enter(more.front()));
}

TEST(Admission, ClosingEndsWaitingAndOpenConnectionsAndAdmitsNoneAfter) {
    Admission<FakeConnection> admission(2, 2);
    Connections c = make(4);
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(admission.wait(c[i]));
        ASSERT_TRUE(admission.enter(c[i]));
    }
    ASSERT_TRUE(admission.wait(c[2]));
    EXPECT_FALSE(admission.is_closed());

    admission.close();
    EXPECT_TRUE(admission.is_closed());
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(c[i]->ended_on_its_strand()) << i;
    EXPECT_FALSE(admission.wait(c[3]));
    admission.close();  // a second close finds nothing more to end
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(c[i]->aborts, 1);
    EXPECT_EQ(c[3]->aborts, 0);
}

}  // namespace
}  // namespace quorl::runtime
