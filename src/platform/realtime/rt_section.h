#pragma once
// Marks the stretch of a thread that is real-time work: one tick's write, one input report's
// step, the datagram. Code inside it must not allocate, block on a lock that a normal thread
// can hold, post a Qt event, log or touch a file.
//
// The mark costs one thread-local increment. It exists so that a test build can check the rule
// instead of trusting a reading of the code: the test executable replaces the allocation
// functions and the mutex lock, and counts every call made while InSection() is true.

namespace orvex::rt {

inline thread_local int sectionDepth = 0;

// True while the calling thread is inside a Section.
inline bool InSection() { return sectionDepth > 0; }

class Section {
public:
    Section() { ++sectionDepth; }
    ~Section() { --sectionDepth; }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;
};

// Leaves the real-time section for a call that is allowed to block or allocate (test seams).
class OutsideSection {
public:
    OutsideSection() : saved_(sectionDepth) { sectionDepth = 0; }
    ~OutsideSection() { sectionDepth = saved_; }
    OutsideSection(const OutsideSection&) = delete;
    OutsideSection& operator=(const OutsideSection&) = delete;

private:
    int saved_;
};

}  // namespace orvex::rt
