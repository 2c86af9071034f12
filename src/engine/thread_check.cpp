#include "engine/thread_check.h"

#include <QObject>
#include <QThread>
#include <cstdio>
#include <cstdlib>

namespace orvex::detail {

void WrongThread(const char* method, const char* owner) {
    // Written straight to standard error, not logged: it comes on whatever thread broke the
    // rule, the keying thread included, right before abort(), and must reach the terminal
    // without relying on a message handler (none may be installed yet, or work, by then).
    std::fprintf(stderr, "orvex: %s was called off %s; a cross-thread call must be queued\n",
                 method, owner);
    // Must not return: the header declares this function [[noreturn]].
    std::abort();
}

bool OnObjectThread(const QObject* object) { return object->thread() == QThread::currentThread(); }

}  // namespace orvex::detail
