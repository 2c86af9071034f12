/*
 * Tells whether the caller runs on a QObject's current thread, and ends the process with a message
 * when a check fails.
 */
#include "engine/thread_check.h"

#include <QObject>
#include <QThread>
#include <cstdio>
#include <cstdlib>

namespace orvex::detail {

void WrongThread(const char* method, const char* owner) {
    std::fprintf(stderr, "orvex: %s was called off %s; a cross-thread call must be queued\n",
                 method, owner);
    // Must not return: the header declares this function [[noreturn]].
    std::abort();
}

bool OnObjectThread(const QObject* object) { return object->thread() == QThread::currentThread(); }

}  // namespace orvex::detail
