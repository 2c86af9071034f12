#pragma once
// Real-time scheduling for the threads a key state passes through on its way to the air (the
// tick, the board's read thread, the thread that steps the keyer and sends the datagram), and
// the one line per thread that tells the operator what the machine granted.
//
// Where the priority comes from, in order:
//   1. the kernel: SCHED_FIFO at the asked priority. Root, CAP_SYS_NICE or an RLIMIT_RTPRIO of
//      at least that priority gets it. With a smaller non-zero RLIMIT_RTPRIO the priority is
//      fitted under that limit (see priority_ladder.h) and asked again.
//   2. RealtimeKit on the system bus, for the usual desktop user whose RLIMIT_RTPRIO is 0. It
//      grants at most its MaxRealtimePriority (the ladder is fitted under it) and serves only a
//      process whose RLIMIT_RTTIME is at most its RTTimeUSecMax, so that limit is lowered for the
//      whole process first: a real-time thread that then computes that long without sleeping is
//      stopped by the kernel (SIGXCPU), the price of a watchdog the operator did not have to
//      configure. It grants SCHED_RR with SCHED_RESET_ON_FORK unless configured otherwise; with
//      one thread per priority SCHED_RR behaves like SCHED_FIFO.
//   3. neither: the thread runs at normal priority, and the grant says why.
//
// All of this runs once when a thread starts, never per tick: it allocates, and the bus call
// blocks for up to kRealtimeKitTimeoutMs. It works on a plain std::thread with no Qt event loop
// (QtDBus runs its connections on a thread of its own); a QCoreApplication object must exist
// for the bus to be used. Call it while the thread is still at normal priority: the first bus
// use starts QtDBus's own thread, which inherits the scheduling class of the thread that
// started it.

#include <string>

#include "platform/realtime/priority_ladder.h"

namespace orvex {

// How long the bus calls to RealtimeKit may take, each. A desktop's RealtimeKit answers in a few
// milliseconds; a longer wait would only delay the start of a thread that is not coming.
inline constexpr int kRealtimeKitTimeoutMs = 500;

struct RealtimeGrant {
    enum class Source { Kernel, RealtimeKit, None };
    Source source = Source::None;
    // The calling thread's scheduling as the kernel reports it afterwards: SCHED_FIFO, SCHED_RR,
    // or SCHED_OTHER with Source::None.
    int policy = 0;
    int priority = 0;  // the real-time priority obtained; 0 at normal priority
    // Source::None: why real-time scheduling was refused, for each way that was tried.
    std::string detail;
};

// Names the calling thread `threadName` (cut to the kernel's 15 characters; nullptr keeps the
// name), lowers its timer slack to 1 ns and asks real-time scheduling at `priority` (1..99), the
// kernel first and RealtimeKit second (see above). Under a lower ceiling `priority` is fitted
// on `ladder` (priority_ladder.h).
RealtimeGrant RequestRealtime(const char* threadName, int priority,
                              PriorityLadder ladder = kPriorityLadder);

// Puts the calling thread back to SCHED_OTHER, for a helper thread started from a real-time
// thread that must not keep the class it inherited. Returns whether the thread is SCHED_OTHER.
bool ResetToNormalPriority();

// Names the calling thread (cut to 15 characters), as `ps -L` and debuggers show it.
void NameThisThread(const char* threadName);

// The line the program prints for a hot thread, without the newline:
//   "orvex-tick: SCHED_FIFO 40 (kernel)"
//   "orvex-tick: SCHED_RR 20 (RealtimeKit)"
//   "orvex-tick: normal priority (real-time refused: <detail>)"
std::string DescribeGrant(const char* threadName, const RealtimeGrant& grant);

// RequestRealtime and DescribeGrant in one, for a thread that reports its grant with the rest
// of its program's report (orvex-keyd): "keyd-playout: SCHED_FIFO 45 (kernel)". Call it once,
// at the thread's start.
std::string RequestRealtimeDescribed(const char* threadName, int priority, PriorityLadder ladder);

// Logs DescribeGrant's line as a warning of lcRealtime (realtime_log.h), the first time only for
// each thread name in the process: a tick thread restarted with each connection reports once.
void ReportGrantOnce(const char* threadName, const RealtimeGrant& grant);

}  // namespace orvex
