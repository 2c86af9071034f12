#pragma once
// Which thread may call what.
//
// The control plane's objects (the engine's façade on the GUI thread, the engine core, the
// links) are not thread-safe by design: each belongs to one thread and is reached from others
// only through queued calls or the data plane's rings. A call from the wrong thread would be a
// data race that shows only now and then, as a wrong key state or a torn list. These checks,
// at the entry of the methods, turn such a call into an immediate failure that names the
// method. They cost one thread-local read and a compare, and are never used on the keying path.

#include <atomic>
#include <thread>

class QObject;

namespace orvex {

namespace detail {
[[noreturn]] void WrongThread(const char* method, const char* owner);
bool OnObjectThread(const QObject* object);
}  // namespace detail

// For an object that is not a QObject: the first checked call binds it to its thread.
class ThreadOwner {
public:
    void Check(const char* method) {
        const std::thread::id me = std::this_thread::get_id();
        std::thread::id owner = owner_.load(std::memory_order_relaxed);
        if (owner == me) return;
        if (owner == std::thread::id() &&
            owner_.compare_exchange_strong(owner, me, std::memory_order_relaxed))
            return;
        detail::WrongThread(method, "the thread that first used the object");
    }

private:
    std::atomic<std::thread::id> owner_{};
};

}  // namespace orvex

// At the entry of a QObject's method: the caller is on the object's own thread (its affinity).
#define ORVEX_ON_OBJECT_THREAD()                                                      \
    do {                                                                              \
        if (!::orvex::detail::OnObjectThread(this))                                   \
            ::orvex::detail::WrongThread(__PRETTY_FUNCTION__, "the object's thread"); \
    } while (false)

// At the entry of a method of an object that owns a ThreadOwner.
#define ORVEX_ON_OWNER_THREAD(owner) (owner).Check(__PRETTY_FUNCTION__)
