#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>
#include <thread>

#include "platform/desktop/capture.h"
#include "platform/desktop/fake_capture.h"

namespace quorl::desktop {
namespace {

TEST(FrameSlot, KeepsEvenSidesOfAtLeastTwo) {
    struct Case {
        std::uint32_t w, h, sw, sh;
    };
    const Case cases[] = {{1920, 1080, 1920, 1080}, {1921, 1081, 1920, 1080}, {0, 0, 2, 2},
                          {1, 2, 2, 2},             {3, 5, 2, 4},             {4, 1, 4, 2}};
    for (const auto& c : cases) EXPECT_EQ(slot_size(c.w, c.h), (Size{c.sw, c.sh})) << c.w << "x" << c.h;
}

// Each pixel holds its own coordinates, so a shifted or torn copy shows.
std::vector<std::uint8_t> picture(std::uint32_t w, std::uint32_t h, std::size_t stride) {
    std::vector<std::uint8_t> px(stride * h, 0xEE);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            auto* p = &px[y * stride + x * 4];
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = 7;
            p[3] = 255;
        }
    return px;
}

TEST(FrameSlot, WriteCopiesTheKeptRectangleAndPadsWhatThePictureLacks) {
    FrameSlot slot;
    // 5×3 with padded rows: kept 4×2, the last column and row dropped.
    auto px = picture(5, 3, 24);
    slot.write(px.data(), 24, 5, 3);
    ASSERT_EQ(slot.width, 4u);
    ASSERT_EQ(slot.height, 2u);
    EXPECT_EQ(slot.seq, 1u);
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) {
            const auto* p = &slot.bgra[(y * 4 + x) * 4];
            EXPECT_EQ(p[0], x);
            EXPECT_EQ(p[1], y);
        }

    // A 1×1 picture is kept 2×2: the missing pixels are black, nothing is read past the picture.
    auto one = picture(1, 1, 4);
    slot.write(one.data(), 4, 1, 1);
    ASSERT_EQ(slot.bgra.size(), 16u);
    EXPECT_EQ(slot.seq, 2u);
    EXPECT_EQ(slot.bgra[3], 255);
    for (std::size_t i = 4; i < 16; ++i) EXPECT_EQ(slot.bgra[i], 0) << i;
}

TEST(FrameSlot, WriteWithCountsOnlyWrittenFramesAndWakesTheReader) {
    auto slot = std::make_shared<FrameSlot>();
    EXPECT_FALSE(slot->write_with({2, 2}, [](std::uint8_t*) { return false; }));
    EXPECT_EQ(slot->seq, 0u);

    std::thread writer([slot] {
        slot->write_with({2, 2}, [](std::uint8_t* p) {
            p[0] = 42;
            return true;
        });
    });
    {
        std::unique_lock lock(slot->mu);
        slot->cv.wait(lock, [&] { return slot->seq == 1; });
        EXPECT_EQ(slot->bgra[0], 42);
    }
    writer.join();
}

TEST(FrameSlot, FailedFillKeepsThePreviousFrameAndItsSize) {
    FrameSlot slot;
    ASSERT_TRUE(slot.write_with({4, 2}, [](std::uint8_t* p) {
        std::memset(p, 7, 4 * 2 * 4);
        return true;
    }));
    for (Size size : {Size{6, 4}, Size{4, 2}}) {  // a new size, and the same size
        EXPECT_FALSE(slot.write_with(size, [](std::uint8_t* p) {
            p[0] = 99;  // half written, then the read fails
            return false;
        }));
        EXPECT_EQ(slot.width, 4u);
        EXPECT_EQ(slot.height, 2u);
        EXPECT_EQ(slot.seq, 1u);
        EXPECT_EQ(std::vector<std::uint8_t>(slot.bgra.begin(), slot.bgra.end()), std::vector<std::uint8_t>(4 * 2 * 4, 7));
    }
}

// A back end lends the memory it read a picture into; the slot holds it without a copy, keeps it
// alive while it holds it, and never fills a later frame into it (the back end reads into it
// again once a newer frame has replaced it).
TEST(FrameSlot, LentFramesAreHeldUntilReplacedAndNeverWrittenInto) {
    FrameSlot slot;
    using Lender = std::weak_ptr<std::vector<std::uint8_t>>;
    auto lend = [](std::uint8_t value, Lender& lender) {
        auto memory = std::make_shared<std::vector<std::uint8_t>>(4 * 2 * 4, value);
        lender = memory;
        return FrameBytes(memory, memory->data(), memory->size());
    };
    Lender first, second, third;
    FrameBytes first_bytes = lend(1, first);
    const std::uint8_t* first_data = first_bytes.data();
    slot.publish({4, 2}, std::move(first_bytes));
    EXPECT_EQ(slot.seq, 1u);
    EXPECT_EQ(slot.bgra.data(), first_data);
    EXPECT_FALSE(first.expired());  // only the slot holds it now

    // Copied frames go into the slot's own memory, which replaces the lent frame.
    for (std::uint8_t value : {2, 3})
        ASSERT_TRUE(slot.write_with({4, 2}, [&](std::uint8_t* p) {
            if (!first.expired()) EXPECT_NE(p, first_data);
            std::memset(p, value, 4 * 2 * 4);
            return true;
        }));
    EXPECT_TRUE(first.expired());
    EXPECT_FALSE(slot.bgra.lent());

    slot.publish({4, 2}, lend(4, second));
    slot.publish({4, 2}, lend(5, third));
    EXPECT_TRUE(second.expired());
    EXPECT_EQ(slot.seq, 5u);
    EXPECT_EQ(std::vector<std::uint8_t>(slot.bgra.begin(), slot.bgra.end()), std::vector<std::uint8_t>(4 * 2 * 4, 5));
    // The slot's own memory was kept for the next copy.
    ASSERT_TRUE(slot.write_with({4, 2}, [](std::uint8_t* p) {
        std::memset(p, 6, 4 * 2 * 4);
        return true;
    }));
    EXPECT_TRUE(third.expired());
    EXPECT_EQ(slot.bgra[0], 6);
}

TEST(ManualCaptureClock, WaitsEndAtTheNextScriptedActionAndSleepsMoveTime) {
    ManualCaptureClock clock;
    const auto t0 = clock.now();
    std::vector<int> ran;
    clock.after(std::chrono::milliseconds(5), [&] { ran.push_back(1); });
    clock.after(std::chrono::milliseconds(50), [&] { ran.push_back(2); });

    std::mutex mu;
    std::condition_variable cv;
    std::unique_lock lock(mu);
    clock.wait_for(cv, lock, std::chrono::milliseconds(20));
    EXPECT_EQ(clock.now() - t0, std::chrono::milliseconds(5));
    EXPECT_EQ(ran, std::vector<int>{1});
    clock.wait_for(cv, lock, std::chrono::milliseconds(20));
    EXPECT_EQ(clock.now() - t0, std::chrono::milliseconds(25));
    clock.sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(clock.now() - t0, std::chrono::milliseconds(55));
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace quorl::desktop
