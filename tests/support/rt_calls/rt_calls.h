#pragma once
// Real-time code is checked, not trusted to a reading: an executable that links rt_calls.cpp
// replaces the C allocator and the mutex lock, and counts every call made while a thread is
// inside a real-time section (rt::Section). Sanitizers replace the allocator themselves, so the
// counting runs in the plain build only.

#include <cstdint>

namespace orvex::test {

struct RtCalls {
    std::uint64_t allocations = 0;
    std::uint64_t frees = 0;
    std::uint64_t locks = 0;

    // The counts since the program started, from every thread.
    static RtCalls Now();
    RtCalls operator-(const RtCalls& earlier) const {
        return {allocations - earlier.allocations, frees - earlier.frees, locks - earlier.locks};
    }
};

// False where the allocator is a sanitizer's: nothing is counted.
bool RtCallsCounted();

// Fails the running test for every allocation, free and lock `seen` holds, naming `where`.
void ExpectNoRtCalls(const RtCalls& seen, const char* where);

}  // namespace orvex::test
