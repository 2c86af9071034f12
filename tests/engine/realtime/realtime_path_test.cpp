// The keying path is real-time code: per input report it must not allocate, free or take a
// mutex. Reading the code is not proof, so this executable replaces the C allocator and the
// mutex lock, and counts every call made while a thread is inside the real-time section that
// the tick and the data plane mark (rt::Section). The engine then keys for a few seconds with
// the paddle and with a queued text, connected to a keying server, and the counts must be 0.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>

#include "engine/engine_rig.h"
#include "platform/realtime/rt_section.h"

// Sanitizers replace the allocator themselves; the check runs in the plain build.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define ORVEX_COUNT_RT_CALLS 1
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {
std::atomic<std::uint64_t> rtAllocations{0};
std::atomic<std::uint64_t> rtFrees{0};
std::atomic<std::uint64_t> rtLocks{0};

void CountAllocation() {
    if (orvex::rt::InSection()) rtAllocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
void* malloc(size_t size) {
    CountAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
    CountAllocation();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size) {
    CountAllocation();
    return __libc_realloc(p, size);
}
void free(void* p) {
    if (p != nullptr && orvex::rt::InSection()) rtFrees.fetch_add(1, std::memory_order_relaxed);
    __libc_free(p);
}
int pthread_mutex_lock(pthread_mutex_t* mutex) {
    using Lock = int (*)(pthread_mutex_t*);
    static const Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (orvex::rt::InSection()) rtLocks.fetch_add(1, std::memory_order_relaxed);
    return real(mutex);
}
}
#endif

namespace orvex::test {
namespace {

#if !defined(ORVEX_COUNT_RT_CALLS)
TEST(RealtimePath, NeedsThePlainBuild) { GTEST_SKIP() << "the allocator is the sanitizer's"; }
#else
struct Counts {
    std::uint64_t allocations = rtAllocations.load();
    std::uint64_t frees = rtFrees.load();
    std::uint64_t locks = rtLocks.load();
};

// The counters themselves: a section that allocates and locks is seen, one that does not is not.
TEST(RealtimePath, CountersSeeWhatASectionDoes) {
    const Counts before;
    {
        rt::Section section;
        void* volatile p = std::malloc(16);
        std::free(p);
        pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
        pthread_mutex_lock(&m);
        pthread_mutex_unlock(&m);
    }
    void* volatile q = std::malloc(16);  // outside: not counted
    std::free(q);
    const Counts after;
    EXPECT_EQ(after.allocations - before.allocations, 1u);
    EXPECT_EQ(after.frees - before.frees, 1u);
    EXPECT_EQ(after.locks - before.locks, 1u);
}

// The same on the one-byte stream and on the extended one, whose datagrams are numbered,
// filled with their history and encoded on every step.
class RealtimeStream : public ::testing::TestWithParam<bool> {};

TEST_P(RealtimeStream, KeyingAllocatesNothingAndTakesNoLock) {
    const bool extended = GetParam();
    RigConfig config;
    config.inTimer = 1;
    config.pullPerStep = 0;
    // A held squeeze for a while, then dots and dashes, then nothing (the keyer idles).
    config.script = Press(kJ2Both, 10, 1500) + Press(kJ2Dot, 1600, 300) + Press(kJ2Dash, 2000, 300);
    EngineRig rig(config);
    ASSERT_NO_FATAL_FAILURE(rig.StartUp({}));
    rig.peer.offer = extended;
    ASSERT_NO_FATAL_FAILURE(rig.Connect());
    if (extended) {
        ASSERT_TRUE(WaitUntil([&] { return !rig.peer.Extended().isEmpty(); }));
    }
    // Warm-up is over once the first steps have run: count from here.
    const Counts before;
    rig.clock.Arm();
    ASSERT_TRUE(WaitUntil([&] { return rig.clock.Now() >= 2500; }, 30000));
    rig.engine->Keyboard().QueueText(
        {QStringLiteral("CQ CQ DE JA1ZZZ K"), QStringLiteral("ｲﾛﾊ 123")}, QStringLiteral("3"),
        QStringLiteral("7"));
    ASSERT_TRUE(WaitUntil([&] { return !rig.dropped.empty(); }));
    ASSERT_TRUE(rig.WaitSteps(1500));
    const Counts after;
    EXPECT_GT(rig.Steps(), 3000u);
    EXPECT_GT(rig.peer.Status().size(), 1000);
    if (extended) {
        EXPECT_GT(rig.peer.Extended().size(), 1000);
    }
    EXPECT_EQ(after.allocations - before.allocations, 0u) << "heap allocations on the keying path";
    EXPECT_EQ(after.frees - before.frees, 0u) << "frees on the keying path";
    EXPECT_EQ(after.locks - before.locks, 0u) << "mutex locks on the keying path";
}

INSTANTIATE_TEST_SUITE_P(Streams, RealtimeStream, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Extended" : "Design"; });

#endif
}  // namespace
}  // namespace orvex::test
