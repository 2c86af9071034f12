#pragma once
// Runs the test thread's event loop until a condition holds or a generous cap passes. Only for
// waiting on other threads, processes or sockets; tests never assert how long anything took.

#include <functional>

namespace orvex::test {

// Generous: machines are shared; the cap only ends a wait that would otherwise hang.
inline constexpr int kWaitCapMs = 20000;

// True once `done` holds; false when `capMs` passed first.
bool WaitUntil(const std::function<bool()>& done, int capMs = kWaitCapMs);

// Hands out the events already posted (a few rounds, for events that post further events).
void DrainEvents();

}  // namespace orvex::test
