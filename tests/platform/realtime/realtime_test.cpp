// Naming and the kernel's side of real-time scheduling, in this process. Each case runs on a
// thread of its own so that the test thread keeps its normal priority.
#include "platform/realtime/realtime.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace orvex {
namespace {

using Source = RealtimeGrant::Source;

std::string ThisThreadName() {
    // Linux thread names hold at most 15 characters plus the terminating zero, and
    // pthread_getname_np fails on a buffer shorter than 16 bytes. The zeroed array turns a failed
    // read into an empty name, so the comparison fails instead of reading garbage.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// Joins before returning, so a lambda may capture the caller's locals by reference, and any name
// or priority it sets ends with the thread. A failed ASSERT inside `f` leaves only the lambda, not
// the test.
template <typename F>
void OnNewThread(F f) {
    std::thread(f).join();
}

TEST(Realtime, NamesTheThreadCutToFifteenCharacters) {
    struct Case {
        const char* given;
        const char* kept;
    } cases[] = {
        {"orvex-tick", "orvex-tick"},
        {"orvex-read-1234", "orvex-read-1234"},         // exactly 15
        {"orvex-a-very-long-name", "orvex-a-very-lo"},  // the kernel keeps 15
    };
    for (const auto& c : cases) {
        OnNewThread([&] {
            NameThisThread(c.given);
            EXPECT_EQ(ThisThreadName(), c.kept);
        });
        // RequestRealtime has to name the thread itself, even when the priority is refused, so
        // this case holds with or without root.
        OnNewThread([&] {
            RequestRealtime(c.given, kTickPriority);
            EXPECT_EQ(ThisThreadName(), c.kept) << "whatever the priority outcome";
            ResetToNormalPriority();
        });
    }
    // A null name must leave the earlier name in place.
    OnNewThread([] {
        NameThisThread("kept-name");
        RequestRealtime(nullptr, kTickPriority);
        EXPECT_EQ(ThisThreadName(), "kept-name");
        ResetToNormalPriority();
    });
}

TEST(Realtime, AnInvalidPriorityIsRefusedWithoutAskingFurther) {
    // SCHED_FIFO on Linux takes 1 to 99, so 0 and 100 sit just outside either end.
    for (int priority : {0, 100, -1}) {
        OnNewThread([priority] {
            const RealtimeGrant grant = RequestRealtime("rt-invalid", priority);
            EXPECT_EQ(grant.source, Source::None) << priority;
            EXPECT_EQ(grant.policy, SCHED_OTHER);
            EXPECT_EQ(grant.priority, 0);
            // The whole string is compared because a second attempt would add its own ";
            // RealtimeKit: ..." part.
            EXPECT_EQ(grant.detail, "kernel: Invalid argument") << "RealtimeKit is not asked";
            EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
        });
    }
}

class RealtimeAsRoot : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "the kernel grants SCHED_FIFO here only to root";
    }
};

TEST_F(RealtimeAsRoot, KernelGrantsFifoAtTheAskedPriority) {
    for (int priority : {kTickPriority, kReadPriority, 1, 99}) {
        OnNewThread([priority] {
            const RealtimeGrant grant = RequestRealtime("rt-kernel", priority);
            EXPECT_EQ(grant.source, Source::Kernel);
            EXPECT_EQ(grant.policy, SCHED_FIFO);
            EXPECT_EQ(grant.priority, priority);
            EXPECT_EQ(grant.detail, "");
            sched_param param{};
            sched_getparam(0, &param);
            EXPECT_EQ(sched_getscheduler(0), SCHED_FIFO);
            EXPECT_EQ(param.sched_priority, priority);
            EXPECT_EQ(DescribeGrant("rt-kernel", grant),
                      "rt-kernel: SCHED_FIFO " + std::to_string(priority) + " (kernel)");
            ResetToNormalPriority();
        });
    }
}

// A helper thread started by a real-time thread inherits its class (Qt's own threads do when a
// real-time thread creates them): it must be able to go back.
TEST_F(RealtimeAsRoot, AHelperThreadDropsTheClassItInherited) {
    OnNewThread([] {
        ASSERT_EQ(RequestRealtime("rt-parent", kTickPriority).source, Source::Kernel);
        // Started while the parent is still SCHED_FIFO, since a new thread takes its creator's
        // class at creation.
        OnNewThread([] {
            EXPECT_EQ(sched_getscheduler(0), SCHED_FIFO) << "inherited";
            EXPECT_TRUE(ResetToNormalPriority());
            EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
            sched_param param{};
            sched_getparam(0, &param);
            EXPECT_EQ(param.sched_priority, 0);
            // SCHED_OTHER is 0 on Linux, so starting from -1 keeps a failed call from passing as
            // normal priority.
            int policy = -1;
            pthread_getschedparam(pthread_self(), &policy, &param);
            EXPECT_EQ(policy, SCHED_OTHER) << "glibc's copy agrees with the kernel";
        });
        // Pid 0 means the calling thread, as Linux schedules each thread separately.
        EXPECT_EQ(sched_getscheduler(0), SCHED_FIFO) << "the parent keeps its own";
        EXPECT_TRUE(ResetToNormalPriority());
    });
    OnNewThread([] { EXPECT_TRUE(ResetToNormalPriority()) << "already normal: nothing to do"; });
}

}  // namespace
}  // namespace orvex
