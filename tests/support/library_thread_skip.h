#pragma once
// ORVEX_SKIP_IF_LIBRARY_THREADS_END(library): in a thread-sanitizer build, skips the calling
// test (call it first in the test body) when the test makes `library` start and end a thread of
// its own; elsewhere it does nothing.
//
// PortAudio and the libjacks (jackd's and PipeWire's) end their threads through pthread_exit
// inside the library. The sanitizer is told to ignore what uninstrumented libraries do
// (cmake/tsan_defaults.cpp), so such a thread ends with its ignores still on, which the
// sanitizer reports as "thread finished with ignores enabled" and then stops the program. No
// option turns that off; the plain build runs these tests.

#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
#define ORVEX_SKIP_IF_LIBRARY_THREADS_END(library)                                          \
    GTEST_SKIP() << library                                                                 \
                 << "'s threads end inside the library, where the thread sanitizer cannot " \
                    "follow them"
#else
#define ORVEX_SKIP_IF_LIBRARY_THREADS_END(library) static_cast<void>(0)
#endif
