// The triple buffer that hands the keying settings to the step: the reader sees the initial
// value, then always the newest whole value published, keeps what it has while nothing new
// comes, and under a writer and a reader on two threads never sees a torn or an older value.

#include "platform/realtime/latest_value.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace orvex {
namespace {

// Words that must always travel together: a torn copy shows as a mismatch.
struct Stamped {
    std::uint64_t serial = 0;
    std::uint64_t words[6] = {};
};
Stamped Make(std::uint64_t serial) {
    Stamped s;
    s.serial = serial;
    for (std::uint64_t i = 0; i < 6; ++i) s.words[i] = serial * 0x9E3779B97F4A7C15ull + i;
    return s;
}
bool Whole(const Stamped& s) {
    for (std::uint64_t i = 0; i < 6; ++i)
        if (s.words[i] != s.serial * 0x9E3779B97F4A7C15ull + i) return false;
    return true;
}

TEST(LatestValue, ReadsTheInitialValueThenTheLatestAndKeepsItWhileNothingNewComes) {
    LatestValue<Stamped> value(Make(7));
    EXPECT_EQ(value.Read().serial, 7u);
    EXPECT_EQ(value.Read().serial, 7u);

    value.Publish(Make(8));
    EXPECT_EQ(value.Read().serial, 8u);
    EXPECT_EQ(value.Read().serial, 8u);  // nothing new: the same value again

    // Published several times before the reader looks: only the last counts.
    for (std::uint64_t s = 9; s <= 20; ++s) value.Publish(Make(s));
    EXPECT_EQ(value.Read().serial, 20u);

    // Alternating, so that every slot is the writer's, the middle and the reader's in turn.
    for (std::uint64_t s = 21; s < 60; ++s) {
        value.Publish(Make(s));
        if (s % 3 == 0) value.Publish(Make(s + 1000));
        const Stamped& seen = value.Read();
        EXPECT_TRUE(Whole(seen));
        EXPECT_EQ(seen.serial, s % 3 == 0 ? s + 1000 : s);
    }
}

TEST(LatestValue, AReferenceReadStaysUnchangedWhileTheWriterGoesOn) {
    LatestValue<Stamped> value;
    value.Publish(Make(1));
    const Stamped& held = value.Read();
    for (std::uint64_t s = 2; s < 10; ++s) value.Publish(Make(s));
    EXPECT_EQ(held.serial, 1u);
    EXPECT_TRUE(Whole(held));
    EXPECT_EQ(value.Read().serial, 9u);
}

// A writer and a reader on two threads (run it under the thread sanitizer too): every value the
// reader sees is whole, and never older than the one it saw before.
TEST(LatestValue, AConcurrentReaderSeesOnlyWholeValuesInOrder) {
    constexpr std::uint64_t kValues = 200000;
    LatestValue<Stamped> value(Make(0));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (std::uint64_t s = 1; s <= kValues; ++s) value.Publish(Make(s));
        done = true;
    });
    std::uint64_t last = 0;
    std::uint64_t changes = 0;
    bool torn = false;
    bool backwards = false;
    for (;;) {
        const bool finished = done.load();
        const Stamped& seen = value.Read();
        torn = torn || !Whole(seen);
        backwards = backwards || seen.serial < last;
        if (seen.serial != last) ++changes;
        last = seen.serial;
        if (finished) break;
    }
    writer.join();
    EXPECT_FALSE(torn);
    EXPECT_FALSE(backwards);
    EXPECT_GT(changes, 0u);
    // Once the writer is done, the reader has its last value.
    EXPECT_EQ(value.Read().serial, kValues);
}

}  // namespace
}  // namespace orvex
