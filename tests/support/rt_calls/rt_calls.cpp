#include "support/rt_calls/rt_calls.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstddef>

#include "platform/realtime/rt_section.h"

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

RtCalls RtCalls::Now() {
#if defined(ORVEX_COUNT_RT_CALLS)
    return {rtAllocations.load(), rtFrees.load(), rtLocks.load()};
#else
    return {};
#endif
}

bool RtCallsCounted() {
#if defined(ORVEX_COUNT_RT_CALLS)
    return true;
#else
    return false;
#endif
}

void ExpectNoRtCalls(const RtCalls& seen, const char* where) {
    EXPECT_EQ(seen.allocations, 0u) << "heap allocations " << where;
    EXPECT_EQ(seen.frees, 0u) << "frees " << where;
    EXPECT_EQ(seen.locks, 0u) << "mutex locks " << where;
}

}  // namespace orvex::test
