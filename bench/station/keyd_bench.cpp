// orvex-keyd under network jitter, on one clock.
//
// A synthetic client (the status stream Orvex sends: one byte per 5 ms tick, Morse at 24 wpm
// after three idle seconds) talks to orvex-keyd through a jitter relay of our own on 127.0.0.1
// (jitter_relay.h). orvex-keyd runs as the real program with --playout auto and an edge
// log. Afterwards every key edge it played is matched with the byte that carried it, and both
// times are CLOCK_MONOTONIC on this machine:
//
//   edge deviation   |latency of an edge - latency of the edge before|: how much each element
//                    and gap came out longer or shorter than it was sent (what the ear hears)
//   latency spread   |latency of an edge - the run's median latency|
//   timer            actual time after the line write - the time the playout scheduled
//   ticks lost       bytes the relay dropped / ticks the server counted as lost
//   watchdog         hold-timeout releases (none expected while the client is there)
//
// Each configuration runs idle and with a CPU hog (one busy process per core at normal
// priority), with the record output and, where /dev/ttyS0 exists, with the serial output.
// The ratio "hog / idle" of p99 is measured in the same invocation.
//
// --disappear N: N times the client keys down and vanishes; each release must come from the
// hold timeout, within it.
//
// --impairment: instead, one table with both streams side by side, the design's one byte per
// tick and the extended link's numbered datagrams with 32 ticks of history
// (docs/extended-link.md), through the relay's impairment profiles (delay, jitter, loss, bursts,
// reordering, duplication), record output. Per stream: marks and gaps within 0.2 ms of their sent
// length (of all sent, so a lost or split element counts against it), by the lines' times and by
// the times the playout scheduled (its own decisions, without the machine's timer), edge
// deviation mean/p99/max, ticks lost for good (the server's count), the playout delay reached.
//
// The parts: orvex-keyd as a child process (keyd_process.h), the synthetic client
// (synthetic_client.h), the relay (jitter_relay.h), the load (cpu_hog.h) and what is read back
// (edge_figures.h); this file holds the runs and the tables.
//
// Run by hand or by scripts/bench.sh, never by the test command.

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cpu_hog.h"
#include "edge_figures.h"
#include "jitter_relay.h"
#include "keyd_process.h"
#include "platform/realtime/mono_clock.h"
#include "synthetic_client.h"

namespace {

using orvex::bench::Client;
using orvex::bench::ClientRecord;
using orvex::bench::CpuHog;
using orvex::bench::EdgeRow;
using orvex::bench::Figure;
using orvex::bench::FigureMs;
using orvex::bench::JitterRelay;
using orvex::bench::KeydProcess;
using orvex::bench::KeyEdges;
using orvex::bench::Median;
using orvex::bench::MorseTicks;
using orvex::bench::ReadEdgeLog;
using orvex::bench::RelaySettings;
using orvex::bench::Summarise;
using orvex::bench::Summary;

constexpr int64_t kMs = orvex::kNsPerMs;

// ---- one run --------------------------------------------------------------------------------

struct Options {
    std::string keyd;
    double seconds = 20;
    int disappear = 0;
    bool serialOnly = false, recordOnly = false, verbose = false;
    int repeat = 1;
    bool impairment = false;
    double idleSeconds = 3;  // key-up before the text, as after "接続" (the impairment table)
    std::string only;        // run only the profiles whose name holds this
};

// A burst the client itself leaves unsent: `count` datagrams from `atTick` ticks into the text.
struct PlannedBurst {
    int atTick;
    int count;
};

struct RunResult {
    Summary deviation, spread, timer;
    double medianLatencyMs = 0;
    size_t sentEdges = 0, playedEdges = 0, unpaired = 0;
    long long lostTicks = -1, late = -1, watchdog = -1;
    double delayMs = -1;  // the playout delay in use at the end of the session
    uint64_t dropped = 0;
    double withinPct = 0;  // marks and gaps within 0.2 ms of their sent length, of all sent
    // The same from the times the playout scheduled: its decisions without the machine's timer.
    double withinScheduledPct = 0;
    double firstEdgeMs = -1;  // the first key-down's latency by the playout's time: the start's B
    // Distortions the station counted (its scope), -1 when it does not count them.
    long long gapsStretched = -1, marksStretched = -1;
};

RunResult RunStream(const Options& o, const RelaySettings& relay, bool serial, bool hog,
                    bool extended = false, double idleSeconds = 3,
                    const std::vector<PlannedBurst>& bursts = {}) {
    RunResult r;
    const std::string log = "/tmp/orvex_keyd_bench_" + std::to_string(getpid()) + ".csv";
    std::vector<std::string> args = {"--playout", "auto", "--edge-log", log};
    if (serial) {
        for (const char* a : {"--serial", "/dev/ttyS0", "--ptt-line", "rts", "--ptt-lead", "5",
                              "--ptt-tail", "200"})
            args.emplace_back(a);
    }
    KeydProcess keyd;
    if (!keyd.Start(o.keyd, args)) {
        std::fprintf(stderr, "orvex-keyd did not start:\n%s\n", keyd.text().c_str());
        std::exit(1);
    }
    JitterRelay net(relay, keyd.port());
    net.Start();
    CpuHog load;
    if (hog) load.Start();

    // Idle seconds first, as after "接続" (three by default: the tick is learned).
    const size_t idleTicks = size_t(idleSeconds / 0.005);
    std::vector<uint8_t> ticks(idleTicks, 0);
    const std::vector<uint8_t> text = MorseTicks("CQ CQ DE JA1ZZZ JA1ZZZ PSE K ");
    while (double(ticks.size()) * 0.005 < o.seconds + idleSeconds)
        ticks.insert(ticks.end(), text.begin(), text.end());
    ticks.resize(size_t((o.seconds + idleSeconds) / 0.005));  // the keying lasts `seconds`
    ticks.insert(ticks.end(), 200, 0);
    std::vector<bool> skip(ticks.size(), false);
    for (const PlannedBurst& b : bursts)
        for (int i = 0; i < b.count; ++i)
            if (idleTicks + size_t(b.atTick + i) < skip.size())
                skip[idleTicks + size_t(b.atTick + i)] = true;

    ClientRecord record;
    std::thread client([&] {
        sched_param p{};
        p.sched_priority = 35;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
        Client c(net.port());
        if (!c.Identify()) {
            std::fprintf(stderr, "no OK through the relay\n");
            return;
        }
        if (extended && !c.AwaitOffer()) {
            std::fprintf(stderr, "no offer of the extended link through the relay\n");
            return;
        }
        c.Play(ticks, orvex::MonotonicNs() + 20 * kMs, extended, &skip);
        record = c.record();
        r.dropped += c.skipped();
    });
    client.join();
    usleep(500000);
    load.Stop();
    net.Stop();
    keyd.Stop();
    r.dropped += net.dropped();
    const std::string out = keyd.text();
    if (o.verbose) {
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line))
            if (line.rfind("scope:", 0) == 0 || line.rfind("playout", 0) == 0)
                std::printf("  %s\n", line.c_str());
    }
    r.lostTicks = Figure(out, "lost ticks ");
    r.late = Figure(out, "late ticks ");
    r.watchdog = Figure(out, "watchdog releases ");
    r.delayMs = FigureMs(out, "playout delay ");
    r.gapsStretched = Figure(out, "gaps stretched ");
    r.marksStretched = Figure(out, "marks stretched ");

    // The client's edges: bytes whose key differs from the byte before.
    struct SentEdge {
        int64_t ns;
        int key;
    };
    std::vector<SentEdge> sentEdges;
    int key = 0;
    for (size_t i = 0; i < record.status.size(); ++i) {
        if (record.status[i] < 0) continue;
        if ((record.status[i] & 1) != key)
            sentEdges.push_back(
                {record.sendNs[i], orvex::link::KeyDown(static_cast<uint8_t>(record.status[i]))});
        key = record.status[i] & 1;
    }
    const std::vector<EdgeRow> played = KeyEdges(ReadEdgeLog(log));
    std::remove(log.c_str());
    r.sentEdges = sentEdges.size();
    r.playedEdges = played.size();
    // Pair each played edge with the sent edge of the same direction, among the next few, whose
    // latency continues the last one best. An edge the server added or lost (a release, a byte
    // lost with a whole element) is left unpaired and counted, not measured.
    std::vector<double> latency, scheduled;  // scheduled: from the times the playout chose
    size_t j = 0;
    double last = std::nan("");
    if (played.size() == sentEdges.size()) {
        // Nothing added or lost: edge k is edge k.
        for (size_t k = 0; k < played.size(); ++k) {
            latency.push_back(double(played[k].actual - sentEdges[k].ns) / kMs);
            scheduled.push_back(double(played[k].scheduled - sentEdges[k].ns) / kMs);
        }
    }
    for (const EdgeRow& e : played) {
        if (played.size() == sentEdges.size()) break;
        size_t best = SIZE_MAX;
        double bestCost = 0;
        for (size_t c = j; c < std::min(j + 4, sentEdges.size()); ++c) {
            if (sentEdges[c].key != e.key) continue;
            const double l = double(e.actual - sentEdges[c].ns) / kMs;
            const double cost = std::isnan(last) ? double(c - j) : std::abs(l - last);
            if (best == SIZE_MAX || cost < bestCost) {
                best = c;
                bestCost = cost;
            }
        }
        const double l = best == SIZE_MAX ? 0 : double(e.actual - sentEdges[best].ns) / kMs;
        if (best == SIZE_MAX || (!std::isnan(last) && std::abs(l - last) > 60)) {
            ++r.unpaired;
            continue;
        }
        latency.push_back(l);
        scheduled.push_back(double(e.scheduled - sentEdges[best].ns) / kMs);
        last = l;
        j = best + 1;
    }
    std::vector<double> deviation, spread, timer;
    for (size_t k = 1; k < latency.size(); ++k)
        deviation.push_back(std::abs(latency[k] - latency[k - 1]));
    r.medianLatencyMs = Median(latency);
    for (double l : latency) spread.push_back(std::abs(l - r.medianLatencyMs));
    for (const EdgeRow& e : played) timer.push_back(double(e.actual - e.scheduled) / kMs);
    const size_t within = size_t(
        std::count_if(deviation.begin(), deviation.end(), [](double d) { return d <= 0.2; }));
    r.withinPct = sentEdges.size() > 1 ? 100.0 * double(within) / double(sentEdges.size() - 1) : 0;
    size_t withinScheduled = 0;
    for (size_t k = 1; k < scheduled.size(); ++k)
        withinScheduled += std::abs(scheduled[k] - scheduled[k - 1]) <= 0.2 ? 1 : 0;
    r.withinScheduledPct =
        sentEdges.size() > 1 ? 100.0 * double(withinScheduled) / double(sentEdges.size() - 1) : 0;
    if (!scheduled.empty()) r.firstEdgeMs = scheduled.front();
    r.deviation = Summarise(deviation);
    r.spread = Summarise(spread);
    r.timer = Summarise(timer);
    return r;
}

const char* ShapeName(const RelaySettings& s) {
    return s.shape == RelaySettings::Shape::Uniform ? "uniform" : "pareto";
}

void PrintRow(const char* output, const RelaySettings& relay, bool hog, const RunResult& r) {
    std::printf(
        "%-6s %-7s 0-%2.0f ms loss %3.1f%% %-4s | dev mean %.3f p99 %.3f max %.3f | spread p99 "
        "%.3f max %.3f | timer p99 %.3f max %.3f | latency %.1f ms | edges %zu/%zu (unpaired %zu) "
        "| "
        "late %lld, "
        "lost ticks %lld (relay dropped %llu), watchdog %lld\n",
        output, ShapeName(relay), relay.maxMs, relay.loss * 100, hog ? "hog" : "idle",
        r.deviation.mean, r.deviation.p99, r.deviation.max, r.spread.p99, r.spread.max, r.timer.p99,
        r.timer.max, r.medianLatencyMs, r.playedEdges, r.sentEdges, r.unpaired, r.late, r.lostTicks,
        (unsigned long long)r.dropped, r.watchdog);
    std::fflush(stdout);
}

// ---- impairment table ------------------------------------------------------------------------

struct Profile {
    const char* name;
    RelaySettings relay;
    // Bursts left unsent at chosen places of the text; moved on by 7 ticks per repeat, so the
    // repeats find them in different elements.
    std::vector<PlannedBurst> bursts = {};
};

std::vector<Profile> ImpairmentProfiles() {
    std::vector<Profile> out;
    RelaySettings clean;
    clean.shape = RelaySettings::Shape::None;
    out.push_back({"clean", clean});
    RelaySettings jitter;
    jitter.shape = RelaySettings::Shape::Uniform;
    jitter.maxMs = 20;
    jitter.reorder = true;
    jitter.duplicate = 0.05;
    out.push_back({"0-20 ms, reordering, 5 % dup", jitter});
    RelaySettings far;
    far.shape = RelaySettings::Shape::Uniform;
    far.baseMs = 80;
    far.maxMs = 80;
    far.loss = 0.05;
    far.reorder = true;
    out.push_back({"120 +- 40 ms, 5 % loss, reorder", far});
    RelaySettings bursts;
    bursts.shape = RelaySettings::Shape::None;
    bursts.loss = 0.01;
    bursts.burst = 5;
    out.push_back({"bursts of 5 lost (1 %)", bursts});
    RelaySettings pareto;
    pareto.shape = RelaySettings::Shape::Pareto;
    pareto.maxMs = 80;
    pareto.loss = 0.01;
    out.push_back({"1 % loss, 0-80 ms Pareto", pareto});
    // Nothing lost before the text, then one burst of 5 (25 ms) in the middle of the first word:
    // the delay learned on a clean path meets its first burst inside an over.
    RelaySettings quiet;
    quiet.shape = RelaySettings::Shape::Uniform;
    quiet.maxMs = 2;
    out.push_back({"first burst inside an over", quiet, {{60, 5}}});
    // Bursts of 8, 16, 24 and 31 (the longest the history rebuilds) a second apart.
    out.push_back(
        {"bursts of 8, 16, 24 and 31", quiet, {{60, 8}, {260, 16}, {460, 24}, {660, 31}}});
    return out;
}

std::string Count(long long n) { return n < 0 ? std::string("-") : std::to_string(n); }

std::string Cell(const RunResult& r) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "%5.1f%% %5.1f%% | %5.2f/%6.2f/%6.2f | %4lld | %5.1f | %5.1f | %2s/%2s/%3lld",
                  r.withinPct, r.withinScheduledPct, r.deviation.mean, r.deviation.p99,
                  r.deviation.max, r.lostTicks, r.delayMs, r.firstEdgeMs,
                  Count(r.gapsStretched).c_str(), Count(r.marksStretched).c_str(), r.late);
    return text;
}

void RunImpairmentTable(const Options& o) {
    const char* head = "in 0.2  sched  | dev mean/p99/max ms | lost | B ms  | 1st ms| gap/mk/late";
    std::printf("%-32s | %-78s || %-78s | relay dropped\n", "", "design (one byte per tick)",
                "extended (numbered, 32 ticks of history)");
    std::printf("%-32s | %s || %s |\n", "profile", head, head);
    for (const Profile& p : ImpairmentProfiles()) {
        if (!o.only.empty() && std::string(p.name).find(o.only) == std::string::npos) continue;
        RunResult median[2];
        for (const bool extended : {false, true}) {
            std::vector<RunResult> runs;
            for (int rep = 0; rep < o.repeat; ++rep) {
                RelaySettings rs = p.relay;
                rs.seed = unsigned(rep + 1);
                std::vector<PlannedBurst> bursts = p.bursts;
                for (PlannedBurst& b : bursts) b.atTick += 7 * rep;
                runs.push_back(RunStream(o, rs, false, false, extended, o.idleSeconds, bursts));
            }
            // The run with the median share within 0.2 ms stands for the profile.
            std::sort(runs.begin(), runs.end(), [](const RunResult& a, const RunResult& b) {
                return a.withinPct < b.withinPct;
            });
            median[extended ? 1 : 0] = runs[runs.size() / 2];
        }
        std::printf("%-32s | %s || %s | %llu / %llu\n", p.name, Cell(median[0]).c_str(),
                    Cell(median[1]).c_str(), (unsigned long long)median[0].dropped,
                    (unsigned long long)median[1].dropped);
        std::fflush(stdout);
    }
}

// ---- disappearances -------------------------------------------------------------------------

void RunDisappearances(const Options& o) {
    const std::string log = "/tmp/orvex_keyd_bench_gone_" + std::to_string(getpid()) + ".csv";
    KeydProcess keyd;
    if (!keyd.Start(o.keyd, {"--playout", "auto", "--tick", "5", "--edge-log", log})) {
        std::fprintf(stderr, "orvex-keyd did not start\n");
        std::exit(1);
    }
    const long long holdMs = Figure(keyd.text(), "hold timeout ");
    RelaySettings relay;
    relay.shape = RelaySettings::Shape::Uniform;
    relay.maxMs = 20;
    JitterRelay net(relay, keyd.port());
    net.Start();
    ClientRecord record;
    std::vector<size_t> lastDown;  // index of the last key-down datagram of each trial
    std::thread client([&] {
        sched_param p{};
        p.sched_priority = 35;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
        Client c(net.port());
        for (int trial = 0; trial < o.disappear; ++trial) {
            if (!c.Identify()) {
                std::fprintf(stderr, "trial %d: no OK\n", trial);
                break;
            }
            std::vector<uint8_t> ticks(10, 0);
            ticks.insert(ticks.end(), 20, 1);  // 100 ms key-down, then the client is gone
            c.Play(ticks, orvex::MonotonicNs() + kMs);
            lastDown.push_back(c.record().sendNs.size() - 1);
            usleep(useconds_t((holdMs + 60) * 1000));
        }
        record = c.record();
    });
    client.join();
    usleep(200000);
    net.Stop();
    keyd.Stop();
    const std::vector<EdgeRow> edges = ReadEdgeLog(log);
    std::remove(log.c_str());
    const std::vector<int64_t>& delivered = net.deliveries();
    int stuck = 0, notHold = 0;
    std::vector<double> release;
    for (size_t t = 0; t < lastDown.size(); ++t) {
        if (lastDown[t] >= delivered.size()) {
            ++stuck;
            continue;
        }
        const int64_t arrived = delivered[lastDown[t]];
        const int64_t nextTrial = t + 1 < lastDown.size()
                                      ? delivered[std::min(lastDown[t] + 2, delivered.size() - 1)]
                                      : INT64_MAX;
        const EdgeRow* up = nullptr;
        for (const EdgeRow& e : edges) {
            if (e.actual > arrived && e.key == 0 && e.actual < nextTrial) {
                up = &e;
                break;
            }
        }
        if (!up) {
            ++stuck;
            continue;
        }
        if (up->cause != "hold timeout") ++notHold;
        release.push_back(double(up->actual - arrived) / kMs);
    }
    const Summary s = Summarise(release);
    int beyond = 0;
    for (double x : release) beyond += x > double(holdMs) + 1.0;
    std::printf(
        "disappearances %zu (hold timeout %lld ms): stuck %d, released by another cause %d, "
        "release after the last byte mean %.2f ms, p99 %.2f ms, max %.2f ms, beyond the hold "
        "timeout + 1 ms: %d\n",
        lastDown.size(), holdMs, stuck, notHold, s.mean, s.p99, s.max, beyond);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    bool secondsGiven = false;
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, size_t(n)) : std::string(argv[0]);
    dir = dir.substr(0, dir.rfind('/'));
    o.keyd = dir + "/../../src/orvex-keyd";  // build/bench/station -> build/src
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--keyd")
            o.keyd = next();
        else if (a == "--seconds") {
            o.seconds = std::atof(next().c_str());
            secondsGiven = true;
        } else if (a == "--disappear")
            o.disappear = std::atoi(next().c_str());
        else if (a == "--serial-only")
            o.serialOnly = true;
        else if (a == "--record-only")
            o.recordOnly = true;
        else if (a == "--repeat")
            o.repeat = std::atoi(next().c_str());
        else if (a == "--verbose")
            o.verbose = true;
        else if (a == "--impairment")
            o.impairment = true;
        else if (a == "--idle")
            o.idleSeconds = std::atof(next().c_str());
        else if (a == "--only")
            o.only = next();
        else {
            std::fprintf(stderr,
                         "usage: %s [--seconds S] [--repeat N] [--disappear N] [--record-only | "
                         "--serial-only] [--impairment [--idle S] [--only TEXT]] [--verbose] "
                         "[--keyd PATH]\n",
                         argv[0]);
            return 2;
        }
    }
    if (o.impairment) {
        if (!secondsGiven) o.seconds = 5;  // ten runs: a minute and a half in all
        std::printf(
            "load average %.2f; %g s of keying per run after %g idle s, --playout auto, record "
            "output; the run with the median share of %d\n",
            [] {
                double l[1] = {0};
                getloadavg(l, 1);
                return l[0];
            }(),
            o.seconds, o.idleSeconds, o.repeat);
        RunImpairmentTable(o);
        return 0;
    }
    const bool haveSerial = access("/dev/ttyS0", R_OK | W_OK) == 0;
    std::vector<const char*> outputs;
    if (!o.serialOnly) outputs.push_back("record");
    if (!o.recordOnly && haveSerial) outputs.push_back("serial");
    if (!haveSerial) std::printf("(no /dev/ttyS0 here: serial runs skipped)\n");

    std::vector<RelaySettings> relays;
    RelaySettings uniform;
    uniform.shape = RelaySettings::Shape::Uniform;
    uniform.maxMs = 20;
    RelaySettings pareto;
    pareto.shape = RelaySettings::Shape::Pareto;
    pareto.maxMs = 80;
    RelaySettings lossy = uniform;
    lossy.loss = 0.01;
    relays = {uniform, pareto, lossy};

    std::printf(
        "load average %.2f; %d s of keying per run, --playout auto\n",
        [] {
            double l[1] = {0};
            getloadavg(l, 1);
            return l[0];
        }(),
        int(o.seconds));
    if (o.seconds > 0) {
        for (const char* output : outputs) {
            for (const RelaySettings& relay : relays) {
                std::vector<double> idleP99, hogP99;
                for (int rep = 0; rep < o.repeat; ++rep) {
                    for (bool hog : {false, true}) {
                        RelaySettings rs = relay;
                        rs.seed = unsigned(rep + 1);
                        const RunResult r =
                            RunStream(o, rs, std::strcmp(output, "serial") == 0, hog);
                        PrintRow(output, rs, hog, r);
                        (hog ? hogP99 : idleP99).push_back(r.deviation.p99);
                    }
                }
                std::printf(
                    "%-6s %-7s loss %3.1f%%: p99 edge deviation hog / idle = %.2f "
                    "(medians of %d)\n",
                    output, ShapeName(relay), relay.loss * 100,
                    Median(hogP99) / std::max(Median(idleP99), 1e-6), o.repeat);
            }
        }
    }
    if (o.disappear > 0) RunDisappearances(o);
    return 0;
}
