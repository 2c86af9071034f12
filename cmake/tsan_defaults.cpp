// Built into every executable of a thread-sanitizer build (see cmake/OrvexSanitizers.cmake): the
// tests, the programs and helpers they start, the benchmarks. A sanitized run, and a child program
// a test starts with an environment of its own, needs no TSAN_OPTIONS.
//
// Qt as the distribution ships it is not built with the sanitizer. A posted event (a queued
// call, a queued signal) goes from the posting thread to the receiving thread through Qt's own
// mutex, futex and wake-up descriptor, which the sanitizer cannot see: what the poster wrote
// for the receiver (the event, the functor's captures, the copied signal arguments, the strings
// and lists they share) looks like a race. Each entry matches a report only where one side is
// inside Qt's posting code, its copying of queued arguments, the allocation of shared string or
// list data, the event's destructor or Qt's wake-up descriptors, never the code that the event
// runs: a race in our own code run by an event is still reported.

#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return "race:qobjectdefs.h\n"
           "race:QMetaObject::invokeMethodImpl\n"
           "race:QMetaObject::activate\n"
           "race:QCoreApplication::postEvent\n"
           "race:QMetaCallEvent::~QMetaCallEvent\n"
           "race:QMetaTypeForType\n"
           "race:QMetaType::create\n"
           "race:QMetaType::destroy\n"
           "race:QArrayData::allocate\n"
           "race:QArrayData::reallocateUnaligned\n"
           "race:^eventfd$\n"
           "race:QWaitCondition::~QWaitCondition\n"
           "race:libproxy.so\n";
}

// Qt and its main loop are not instrumented: what their own code allocates, copies and frees is
// outside what the sanitizer can judge, while our code's every access is still checked.
// The largest history keeps the stack of the earlier access of a race in a long run (the engine
// thread steps thousands of times a second); without it the report reads "failed to restore the
// stack" and no suppression can match a frame of it.
extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1:history_size=7";
}
#endif
