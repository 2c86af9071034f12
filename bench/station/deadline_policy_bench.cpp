// What a stalled tick thread does to the Morse at the far end, under the two ways a tick timer
// can treat the deadlines it missed:
//   skip      the due deadline runs at once, every one missed by more than a period is dropped
//             and the phase is kept (what TickTimer does);
//   catch-up  the missed ticks run back to back, at most 100 ms' worth, then the grid resumes.
// Each is played through orvex-keyd's own playout core (the code its real-time thread steps),
// once playing every byte on arrival (orvex-keyd's default, and any server without a buffer)
// and once behind the adaptive playout delay.
//
// The stream is a text keyed at 25 WPM (a fixed element pattern per tick index, as the sender
// makes it); stalls of D ms hit the tick thread at uneven times; the network adds a small
// seeded jitter. What is compared is the far end's run lengths (key-down and key-up elements)
// against the stream's own, so a stream that is merely later than planned costs nothing, and a
// stretched, shortened or vanished element shows.
//
// A model, not a clock: every time is computed, so the figures are exact and repeatable. The
// tick timer's own NextDeadline is the skip policy; the playout is keyd's PlayoutCore.
//
//   orvex_bench_deadline_policy

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/tick/tick_timer.h"
#include "station/playout/playout_core.h"

namespace {

using orvex::TickTimer;
using orvex::station::CoreStep;
using orvex::station::GuardSettings;
using orvex::station::PlayoutCore;
using orvex::station::PlayoutSettings;

constexpr std::int64_t kMs = 1000000;

// Key state per unit for "PARIS " (the standard word): dot 1, dash 3, gaps 1/3/7.
std::vector<bool> ParisUnits() {
    const char* letters[] = {".--.", ".-", ".-.", "..", "..."};
    std::vector<bool> u;
    for (const char* l : letters) {
        for (const char* e = l; *e; ++e) {
            u.insert(u.end(), *e == '.' ? 1 : 3, true);
            u.push_back(false);
        }
        u.insert(u.end(), 2, false);  // letter gap: 3 with the element gap
    }
    u.insert(u.end(), 4, false);  // word gap: 7
    return u;
}

// Status byte of tick k: key bit from the pattern, at `ticksPerUnit` ticks a unit.
struct Stream {
    std::vector<bool> units = ParisUnits();
    int ticksPerUnit = 1;
    bool Key(std::int64_t k) const {
        return units[static_cast<std::size_t>((k / ticksPerUnit) % std::int64_t(units.size()))];
    }
};

enum class Policy { Skip, CatchUp };

// Emission times of ticks 0..n-1 under the policy, with stalls of `stallNs` starting at the
// given times (the thread cannot run inside a stall).
std::vector<std::int64_t> Emissions(Policy policy, std::int64_t periodNs, std::int64_t n,
                                    const std::vector<std::int64_t>& stallStarts,
                                    std::int64_t stallNs) {
    std::vector<std::int64_t> out;
    out.reserve(static_cast<std::size_t>(n));
    std::size_t s = 0;
    std::int64_t deadline = periodNs;
    const std::int64_t cap = 100 * kMs;
    while (std::int64_t(out.size()) < n) {
        std::int64_t now = deadline;
        while (s < stallStarts.size() && stallStarts[s] + stallNs <= now) ++s;
        if (s < stallStarts.size() && stallStarts[s] <= now) now = stallStarts[s] + stallNs;
        out.push_back(now);
        if (policy == Policy::Skip) {
            deadline = TickTimer::NextDeadline(deadline, now, periodNs);
        } else {
            deadline += periodNs;
            if (now - deadline > cap) deadline = now - cap;  // at most 100 ms owed
        }
    }
    return out;
}

struct Result {
    int runs = 0;
    int bad = 0;          // runs off by more than half a tick
    double maxErrMs = 0;  // largest run-length error
    double sumAbsErrMs = 0;
};

Result Play(const Stream& stream, const std::vector<std::int64_t>& emitted, std::int64_t periodNs,
            bool adaptive, unsigned seed) {
    // Arrivals: a fixed path plus a small jitter, in order (UDP on a LAN rarely reorders).
    std::mt19937 rng(seed);
    std::exponential_distribution<double> jitter(1.0 / 0.2);  // mean 0.2 ms
    std::vector<std::int64_t> arrive(emitted.size());
    std::int64_t last = 0;
    for (std::size_t k = 0; k < emitted.size(); ++k) {
        arrive[k] = std::max(last, emitted[k] + kMs / 2 + std::int64_t(jitter(rng) * kMs));
        last = arrive[k];
    }
    PlayoutSettings ps;
    ps.adaptive = adaptive;
    ps.tickNs = periodNs;
    GuardSettings gs;
    gs.maxKeydownNs = 0;
    PlayoutCore core(ps, gs);

    std::vector<std::pair<std::int64_t, bool>> edges;  // played line changes
    auto take = [&](const CoreStep& step) {
        if (step.changed) edges.emplace_back(step.scheduledNs, step.lines.key);
    };
    std::size_t k = 0;
    const std::int64_t end = arrive.back() + 2000 * kMs;
    std::int64_t now = 0;
    while (now < end) {
        const std::int64_t next = k < arrive.size() ? arrive[k] : end;
        const std::int64_t due = core.NextDeadlineNs();
        if (due > 0 && due <= next) {
            now = due;
            take(core.Advance(now));
            continue;
        }
        now = next;
        if (k < arrive.size()) {
            take(core.Advance(now));
            core.Arrive(now, stream.Key(std::int64_t(k)) ? 0x01 : 0x00);
            take(core.Advance(now));
            ++k;
        }
    }
    // Runs as sent (in ticks) and as played (in time), compared one by one.
    std::vector<std::int64_t> sent;
    {
        bool state = stream.Key(0);
        std::int64_t len = 0;
        for (std::int64_t t = 0; t < std::int64_t(emitted.size()); ++t) {
            if (stream.Key(t) != state) {
                sent.push_back(len * periodNs);
                state = !state;
                len = 0;
            }
            ++len;
        }
    }
    Result r;
    // The first played edge is the stream's first key-down; the sent runs from there.
    std::size_t firstDown = stream.Key(0) ? 0 : 1;
    for (std::size_t i = 1; i < edges.size() && firstDown + i - 1 < sent.size(); ++i) {
        const std::int64_t played = edges[i].first - edges[i - 1].first;
        const std::int64_t want = sent[firstDown + i - 1];
        const double err = double(played - want) / double(kMs);
        ++r.runs;
        r.sumAbsErrMs += std::abs(err);
        r.maxErrMs = std::max(r.maxErrMs, std::abs(err));
        if (std::abs(played - want) * 2 > periodNs) ++r.bad;
    }
    return r;
}

}  // namespace

int main() {
    const int wpm = 25;
    const std::int64_t unitNs = 1200 * kMs / wpm;  // 48 ms
    std::printf("%-6s %-6s %-9s %-9s %8s %8s %10s %10s\n", "tick", "stall", "policy", "far end",
                "runs", "off>T/2", "max err", "mean err");
    for (std::int64_t periodMs : {1, 5}) {
        const std::int64_t periodNs = periodMs * kMs;
        Stream stream;
        stream.ticksPerUnit = int(unitNs / periodNs);
        const std::int64_t n = 60000 / periodMs;  // a minute of keying
        for (std::int64_t stallMs : {10, 20, 40, 80}) {
            // Uneven times, about every 1.3 s, never in the first second.
            std::vector<std::int64_t> stalls;
            std::mt19937 rng(unsigned(periodMs * 1000 + stallMs));
            std::uniform_int_distribution<std::int64_t> gap(900, 1700);
            for (std::int64_t t = 1000; t < 59000; t += gap(rng)) stalls.push_back(t * kMs);
            for (Policy policy : {Policy::Skip, Policy::CatchUp}) {
                const auto emitted = Emissions(policy, periodNs, n, stalls, stallMs * kMs);
                for (bool adaptive : {false, true}) {
                    const Result r = Play(stream, emitted, periodNs, adaptive, 7);
                    std::printf("%-6s %-6s %-9s %-9s %8d %8d %8.1fms %8.2fms\n",
                                (std::to_string(periodMs) + "ms").c_str(),
                                (std::to_string(stallMs) + "ms").c_str(),
                                policy == Policy::Skip ? "skip" : "catch-up",
                                adaptive ? "auto" : "arrival", r.runs, r.bad, r.maxErrMs,
                                r.runs ? r.sumAbsErrMs / r.runs : 0.0);
                }
            }
        }
    }
    return 0;
}
