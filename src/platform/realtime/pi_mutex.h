#pragma once
// A mutex with priority inheritance, for the few places where a real-time thread and a normal
// thread must share one: while a normal thread holds it, a real-time thread waiting for it
// lends its priority to the holder, so a busy machine cannot park the holder and, with it,
// the real-time thread. Usable with std::lock_guard and std::unique_lock.

#include <pthread.h>

namespace orvex {

class PiMutex {
public:
    PiMutex() {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init(&mutex_, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    ~PiMutex() { pthread_mutex_destroy(&mutex_); }
    PiMutex(const PiMutex&) = delete;
    PiMutex& operator=(const PiMutex&) = delete;

    void lock() { pthread_mutex_lock(&mutex_); }
    bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }
    void unlock() { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_;
};

}  // namespace orvex
