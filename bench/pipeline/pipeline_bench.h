#pragma once
// The pipeline benchmark: the real tick thread writes port reports to the virtual board, which
// answers each one inline on the same thread; the keyer steps once per report and the tick
// thread sends one status datagram per tick to a UDP receiver on loopback. What the operator's far
// end sees is the datagram stream, so that is what is measured: how evenly the datagrams arrive,
// how long an input report takes to become a datagram, and whether a tick went missing or came
// twice, with the GUI thread idle and with it repainting as fast as it can.
//
// Each configuration runs in a child process of its own (the program runs itself with
// --child), so that CPU use and peak memory belong to that configuration alone. Beside it, in a
// process of its own started by that child, runs the reference: the least a sender can do, one
// thread on absolute deadlines sending one byte per period, timed by the same receiver code.
// Every figure is given as a ratio to the reference measured in the same run, so that the load
// of the shared machine largely cancels out.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace orvex::bench {

struct RunConfig {
    int tickMs = 5;
    bool gui = false;
    double seconds = 30.0;
    bool verbose = false;    // engine log lines on standard error
    std::string dumpPrefix;  // non-empty: write the raw times to <prefix>-*.csv
};

// The reference sender's priority: the tick thread's, so that both ask the machine for the same.
inline constexpr int kReferencePriority = 40;
// Time both processes run before their measured window starts.
inline constexpr int kWarmUpMs = 1000;

// p50, p99 and max of a set of samples, in milliseconds; n = 0 when there were none.
struct Summary {
    std::size_t n = 0;
    double p50 = 0;
    double p99 = 0;
    double max = 0;
};

// Nearest-rank percentiles of `samplesMs` (sorted in place).
Summary Summarise(std::vector<double>& samplesMs);

// A datagram as the receiver took it: CLOCK_MONOTONIC nanoseconds at arrival, and its byte.
struct Arrival {
    std::int64_t ns = 0;
    std::uint8_t status = 0;
};

// A paddle contact change made at `ns` (taken right after the contact changed).
struct Toggle {
    std::int64_t ns = 0;
    bool closed = false;
};

// How evenly the datagrams arrived between `fromNs` and `toNs`.
struct IntervalStats {
    Summary deviation;  // |interval - period|
    std::size_t datagrams = 0;
    // An interval shorter than half a period is a duplicated tick; one longer than one and a
    // half periods lost round(interval / period) - 1 ticks.
    std::size_t duplicated = 0;
    std::size_t lost = 0;
};
IntervalStats AnalyseIntervals(const std::vector<std::int64_t>& arrivalNs, std::int64_t periodNs,
                               std::int64_t fromNs, std::int64_t toNs);

// Datagrams against the input reports that caused them. Every report makes exactly one
// datagram, so between two datagrams that each arrived less than half a period after the
// latest report (that report is then their own), the count of datagrams and of reports must be
// equal: delta > 0 means duplicated datagrams, delta < 0 lost ones. Unlike the interval
// thresholds, a late datagram followed by an early one counts as neither.
struct SequenceCheck {
    bool valid = false;       // two such datagrams were found in the window
    std::size_t reports = 0;  // reports between them, both ends included
    long delta = 0;           // datagrams - reports
};
SequenceCheck CheckSequence(const std::vector<std::int64_t>& arrivalNs,
                            const std::vector<std::int64_t>& reportNs, std::int64_t periodNs,
                            std::int64_t fromNs, std::int64_t toNs);

// For each paddle change, the first datagram that carries the new key state (bit 0) and the
// input report that first read it (the first report produced after the change, or the one
// just before it when that one already read the new contact). Changes whose datagram does not
// arrive before the next change are counted as missed.
struct LatencyStats {
    Summary reportToDatagram;  // input report produced -> datagram received
    Summary contactToAir;      // contact changed -> datagram received
    std::size_t missed = 0;
};
LatencyStats AnalyseLatency(const std::vector<Toggle>& toggles,
                            const std::vector<Arrival>& arrivals,
                            const std::vector<std::int64_t>& reportNs);

// For every datagram that arrived between `fromNs` and `toNs`, the time since the latest stamp
// at or before its arrival (the tick's wake-up, or the nearest moment that stands for it).
Summary AnalyseStampToArrival(const std::vector<std::int64_t>& arrivalNs,
                              const std::vector<std::int64_t>& stampNs, std::int64_t fromNs,
                              std::int64_t toNs);

// One configuration's figures, as the child prints them ("key=value" pairs on one line).
using ResultFields = std::map<std::string, std::string>;

// Runs one configuration in this process (needs argc/argv for the QApplication) and prints
// its result line on standard output. Returns the process exit code.
int RunChild(const RunConfig& config, int argc, char** argv);

// Runs the reference sender and its receiver in this process for kWarmUpMs plus `seconds`, and
// prints its result line ("REFERENCE key=value ...") on standard output.
int RunReference(int tickMs, double seconds, int argc, char** argv);

// Calls `visit` with the id and name (its comm) of each thread of this process; false when
// their list cannot be read.
bool ForEachThread(const std::function<void(int tid, std::string comm)>& visit);

// The scheduling of every thread of this process, by name: "orvex-tick=FIFO/40 pl-gui=OTHER"
// (threads of one name with one policy are counted: "x=OTHERx3"). Separated by commas.
std::string ThreadPolicies();
// "FIFO/40", "RR/20", "OTHER".
std::string PolicyText(int policy, int priority);

// The GUI load: an offscreen widget that repaints itself as fast as the GUI thread allows,
// with costly QPainter work in every frame. Counts its frames.
struct BusyWidget {
    std::unique_ptr<QWidget> widget;
    const std::uint64_t* frames = nullptr;  // owned by the widget
};
BusyWidget MakeBusyWidget();
// Starts the endless repaints (a zero-interval timer on the GUI thread).
void StartRepainting(BusyWidget& busy);

}  // namespace orvex::bench
