// The station's receive audio through the whole programs: the real orvex-keyd captures a JACK
// port, the real Orvex plays what it receives into another JACK server, and our impairment relay
// (bench/station/jitter_relay.h) stands for the network between them, both ways.
//
// Per JACK period (both servers run the same one), profile and frame length:
//
//   - two JACK servers with the dummy driver under private names: the station's, where the
//     tests' tone source (support/jack_tone_source.h, numbered 50 ms bursts every 100 ms) plays
//     into tone:out, and the operator's, where Orvex's sidetone output plays and a recorder of
//     ours records it;
//   - orvex-keyd --rx-audio tone:out --rx-audio-frame F, the relay with the profile applied to
//     both ways, Orvex offscreen with its virtual board connecting through the relay at start;
//   - after a settle time, `seconds` of recording, each burst found in it to the sample. The
//     settle time (12 s) outlasts the jitter buffer's memory of the highest transit it saw (10 s),
//     so the start's transients (two programs starting, a client joining a graph) are forgotten
//     and the steady state is measured.
//
// The times, both on CLOCK_MONOTONIC:
//
//   capture  of a burst: the start of the station server's cycle in which the tone source wrote
//            the burst's first sample, plus that sample's place in the cycle / 48 kHz (the tone
//            program prints it for every burst). That is the frame time at which the sample
//            entered the station's server; the dummy driver has no converter, so no capture
//            latency of a sound card is in it.
//   output   of a burst: the start of the operator server's cycle in which the recorder received
//            the burst's first sample from Orvex, plus its place in the cycle / 48 kHz
//            (JackRecorder::CycleTimeOfFrame). No playback latency of a sound card is in it
//            either: a real one adds the card's buffer after the server, for any program alike.
//
// Both are taken cycle by cycle, not counted in samples from a first one: a dummy driver starved
// for a moment (a client joining the graph, a loaded machine) falls behind the clock and never
// catches up, by some milliseconds a minute here, and a sample count would put that into the
// delay.
//
// The delay is output - capture: it holds the frame's filling, encoding,
// the way back through the relay, Orvex's jitter buffer, decoding, and the wait for the output's
// next cycle. Printed per case (medians over the repeats): delay p50 and p99 over the bursts,
// the part beyond the network's own fixed delay (the profile's base on the way back), the
// target for a clean path (one frame + one period + 5 ms beyond the network's own), bursts found
// of those played, Orvex's counts from its exit line (received, lost, recovered, concealed,
// late; for the whole run, settle time included) and the delay its jitter buffer had in use at
// the end, the relay's drops on the way back, and the CPU
// each end spends per stream: the CPU time of orvex-keyd and of Orvex over the measured seconds
// (from /proc/<pid>/stat), less the same over a run with the receive audio off
// ([ReceiveAudio] Enabled=0, no audio asked for or sent), per second of audio, as a share of one
// core.
//
// Run by hand or by scripts/bench.sh --family=receive, never by the test command.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "jitter_relay.h"
#include "keyd_process.h"
#include "network_profiles.h"
#include "support/burst_alignment.h"
#include "support/child_process.h"
#include "support/default_settings_files.h"
#include "support/jack_dummy.h"
#include "support/jack_tone_source.h"
#include "support/temp_dir.h"

namespace {

using orvex::bench::Impairment;
using orvex::bench::JitterRelay;
using orvex::bench::KeydProcess;
using orvex::bench::RelaySettings;
using orvex::test::ChildProcess;

using Profile = orvex::bench::NetworkProfile;  // each way alike
using orvex::bench::kNetworkProfiles;

struct Options {
    std::string build;  // the build folder
    double seconds = 6;
    double settle = 12;
    int repeats = 1;
    std::vector<int> periods{64, 128};
    std::vector<double> frames{2.5, 5, 10, 20};
    std::string only;  // profiles whose name holds it
    bool verbose = false;
};

struct Counts {
    long long received = -1, lost = -1, recovered = -1, concealed = -1, late = -1;
    double cushionMs = NAN;  // the delay Orvex's jitter buffer had in use at the end
};

struct Case {
    bool ok = false;
    std::string why;
    double p50 = NAN, p99 = NAN;
    std::size_t found = 0, played = 0;
    Counts counts;
    long long relayDropped = 0;
    double keydCpu = NAN, orvexCpu = NAN;  // CPU seconds over the measured seconds
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const double at = p * static_cast<double>(v.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(at));
    const std::size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

double Median(std::vector<double> v) {
    std::erase_if(v, [](double x) { return std::isnan(x); });
    return Percentile(v, 0.5);
}

// The figure after `key` in `text` (the first), or -1.
long long Figure(const std::string& text, const std::string& key) {
    const std::size_t at = text.find(key);
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + key.size());
}

Counts ParseCounts(const std::string& err) {
    Counts c;
    const std::size_t at = err.find("orvex-receive: ");
    if (at == std::string::npos) return c;
    std::sscanf(err.c_str() + at,
                "orvex-receive: %lld frames received, %lld lost (%lld recovered, %lld concealed), "
                "%lld late",
                &c.received, &c.lost, &c.recovered, &c.concealed, &c.late);
    const std::size_t cushion = err.find("delay in use ", at);
    if (cushion != std::string::npos) c.cushionMs = std::atof(err.c_str() + cushion + 13);
    return c;
}

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    return bool(f);
}

// Orvex's two settings files, as the whole-program tests write them: the station through the
// relay, the sidetone (and with it the receive audio) on JACK.
bool WriteSettings(const std::string& dir, uint16_t port, bool audio) {
    std::string ini = orvex::test::kDefaultOrvexIni;
    const auto replace = [&](const std::string& from, const std::string& to) {
        const std::size_t at = ini.find(from);
        if (at != std::string::npos) ini.replace(at, from.size(), to);
    };
    replace("IP=\n", "IP=127.0.0.1\n");
    replace("Port=50004", "Port=" + std::to_string(port));
    replace("ID=\n", "ID=DEMO\n");
    replace("KeyBoard=1", "KeyBoard=0");
    return WriteFile(dir + "/Orvex.ini", ini) &&
           WriteFile(dir + "/OrvexExtra.ini",
                     std::string("[Sidetone]\nOutput=jack\n\n[ReceiveAudio]\nEnabled=") +
                         (audio ? "1" : "0") + "\nVolume=100\nMuteWhileKeying=0\n");
}

std::string FrameArg(double frame) {
    char b[16];
    std::snprintf(b, sizeof b, "%g", frame);
    return b;
}

// The station server with its tone source, and the operator's server: one pair per period.
struct Servers {
    std::unique_ptr<orvex::test::DummyJackServer> station;
    std::unique_ptr<orvex::test::DummyJackServer> op;
    ChildProcess tone;
    int64_t firstSampleNs = 0;
    std::vector<int64_t> burstNs;  // the tone source's "burst <k> <ns>" lines read so far
    std::size_t parsed = 0;        // of its output

    // When burst `k`'s first sample entered the station's server, or 0 when not known.
    int64_t CaptureNs(int64_t k) {
        const std::string text = tone.Text();
        std::size_t at;
        while ((at = text.find("burst ", parsed)) != std::string::npos) {
            const std::size_t end = text.find('\n', at);
            if (end == std::string::npos) break;
            long long number = 0, ns = 0;
            if (std::sscanf(text.c_str() + at, "burst %lld %lld", &number, &ns) == 2 &&
                number == static_cast<long long>(burstNs.size()))
                burstNs.push_back(ns);
            parsed = end + 1;
        }
        return k >= 0 && k < static_cast<int64_t>(burstNs.size()) ? burstNs[size_t(k)] : 0;
    }
};

bool StartServers(const Options& o, int period, Servers& s, std::string* why) {
    s.station = orvex::test::StartDummyJackServer(static_cast<uint32_t>(period));
    s.op = orvex::test::StartDummyJackServer(static_cast<uint32_t>(period));
    if (!s.station->Running()) return *why = s.station->Error(), false;
    if (!s.op->Running()) return *why = s.op->Error(), false;
    if (!s.tone.Start(o.build + "/tests/support/orvex_test_jack_tone", {s.station->Name()}) ||
        !s.tone.WaitFor("first ", 10000))
        return *why = "tone source: " + s.tone.Text(), false;
    // The line is whole once its newline is there.
    for (int i = 0;
         i < 100 && s.tone.Text().find('\n', s.tone.Text().find("first ")) == std::string::npos;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    s.firstSampleNs = Figure(s.tone.Text(), "first ");
    if (s.firstSampleNs <= 0) return *why = "tone source: no first sample", false;
    return true;
}

// One run: the station, the relay, Orvex and the recorder for settle + seconds; with `audio`
// off only the CPU figures are taken.
Case RunCase(const Options& o, Servers& s, const Profile& p, double frame, bool audio,
             unsigned seed) {
    Case r;
    KeydProcess keyd;
    if (!keyd.Start(o.build + "/src/orvex-keyd",
                    {"--id", "DEMO", "--rx-audio", "tone:out", "--rx-audio-server",
                     s.station->Name(), "--rx-audio-frame", FrameArg(frame)})) {
        r.why = "orvex-keyd did not start: " + keyd.text();
        return r;
    }
    RelaySettings net;
    static_cast<Impairment&>(net) = p.way;
    net.back = p.way;
    net.seed = seed;
    JitterRelay relay(net, keyd.port());
    if (!relay.Start()) {
        r.why = "relay: no socket";
        return r;
    }
    const orvex::test::TempDir temp;
    const std::string dir = temp.path().toStdString();
    if (!WriteSettings(dir, relay.port(), audio)) {
        r.why = "cannot write the settings";
        return r;
    }
    ChildProcess orvex;
    if (!orvex.Start(o.build + "/src/orvex",
                     {"--config-dir", dir, "--virtual-board", "--connect-at-start"},
                     {{"QT_QPA_PLATFORM", "offscreen"},
                      {"QT_LOGGING_RULES", "orvex.app.debug=true"},
                      {"JACK_DEFAULT_SERVER", s.op->Name()}}) ||
        !orvex.WaitFor("orvex-sidetone: JACK", 20000)) {
        r.why = "orvex did not play into JACK: " + orvex.Text();
        return r;
    }
    const double total = o.settle + o.seconds;
    orvex::test::JackRecorder recorder(s.op->Name(), total + 5);
    if (!recorder.Open()) {
        r.why = "recorder did not open";
        return r;
    }
    // The window builds the tone again once it has read its settings: the port may be between
    // two builds for a moment.
    bool connected = false;
    for (int i = 0; i < 100 && !connected; ++i) {
        connected = recorder.ConnectFrom("orvex:sidetone");
        if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!connected) {
        r.why = "orvex:sidetone never showed";
        return r;
    }
    if (audio && !keyd.child().WaitFor("receive audio: sending to", 20000)) {
        r.why = "no audio was asked for: " + keyd.text();
        return r;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(o.settle));
    const double keyd0 = orvex::test::ProcessCpuSeconds(keyd.child().pid());
    const double orvex0 = orvex::test::ProcessCpuSeconds(orvex.pid());
    std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
    r.keydCpu = orvex::test::ProcessCpuSeconds(keyd.child().pid()) - keyd0;
    r.orvexCpu = orvex::test::ProcessCpuSeconds(orvex.pid()) - orvex0;
    recorder.Stop();
    orvex.Stop(SIGTERM);
    relay.Stop();
    keyd.Stop();
    if (relay.tooLong() > 0) {
        r.why = "the relay dropped datagrams too long for it";
        return r;
    }
    if (o.verbose) std::fprintf(stderr, "%s\n%s\n", orvex.Text().c_str(), keyd.text().c_str());
    r.ok = true;
    if (!audio) return r;

    r.counts = ParseCounts(orvex.Text());
    r.relayDropped = static_cast<long long>(relay.returnDropped());
    std::vector<float> heard = recorder.Samples();
    for (float& v : heard)
        if (std::isnan(v)) v = 0.0f;
    std::vector<orvex::test::BurstAt> bursts = orvex::test::FindBursts(heard, 0.5);
    const int64_t startNs = recorder.TimeOfFrame(0);
    std::vector<orvex::test::BurstDelay> delays =
        orvex::test::BurstDelays(bursts, s.firstSampleNs, startNs);
    // Each burst's own capture time, as the tone source saw its cycle: if the station's server
    // skipped cycles, the signal's samples no longer count the time from its first one.
    // Likewise each burst's output time from the operator server's cycle that carried it.
    int64_t unknown = 0;
    double captureShiftMs = 0, outputShiftMs = 0;
    for (std::size_t i = 0; i < delays.size(); ++i) {
        orvex::test::BurstDelay& d = delays[i];
        const int64_t captured = s.CaptureNs(d.burst);
        const int64_t output = recorder.CycleTimeOfFrame(bursts[i].position);
        if (captured == 0 || output == 0) {
            ++unknown;
            continue;
        }
        captureShiftMs = static_cast<double>(captured - d.captureNs) / 1e6;
        outputShiftMs = static_cast<double>(output - d.outputNs) / 1e6;
        d.captureNs = captured;
        d.outputNs = output;
    }
    if (o.verbose)
        std::fprintf(stderr,
                     "cycle times: %lld unknown; the last burst's capture %.2f ms and output %.2f "
                     "ms after the sample counts' times; recorder: %d irregular cycles; the way "
                     "back's latest datagram %.3f ms after its time\n",
                     static_cast<long long>(unknown), captureShiftMs, outputShiftMs,
                     recorder.Irregular(), static_cast<double>(relay.backLateMaxNs()) / 1e6);
    // The measured seconds: bursts heard from the settle time on, and as many as were played
    // into them.
    const int64_t fromNs = startNs + static_cast<int64_t>((total - o.seconds) * 1e9);
    const int64_t toNs =
        startNs +
        static_cast<int64_t>(static_cast<double>(recorder.Samples().size()) * 1e9 / 48000.0) -
        static_cast<int64_t>(0.3e9);
    if (o.verbose) {
        std::fprintf(stderr, "delay of each burst, ms, from the recording's start:");
        for (const auto& d : delays)
            std::fprintf(stderr, " %.1f@%.1fs", d.Ms(),
                         static_cast<double>(d.outputNs - startNs) / 1e9);
        std::fprintf(stderr, "\n");
    }
    std::vector<double> ms;
    int64_t firstBurst = -1, lastBurst = -1;
    for (const auto& d : delays) {
        if (d.outputNs < fromNs || d.outputNs >= toNs) continue;
        ms.push_back(d.Ms());
        if (firstBurst < 0) firstBurst = d.burst;
        lastBurst = d.burst;
    }
    if (ms.empty()) {
        float peak = 0;
        for (const float v : heard) peak = std::max(peak, std::fabs(v));
        r.ok = false;
        r.why = "no burst heard in the measured seconds (" + std::to_string(delays.size()) +
                " in the recording of " + std::to_string(heard.size()) + " samples, peak " +
                std::to_string(peak) + ")";
        if (o.verbose) r.why += "\n" + orvex.Text() + "\n" + keyd.text();
        return r;
    }
    // Of the bursts from the first to the last one heard in the measured seconds.
    r.found = ms.size();
    r.played = static_cast<std::size_t>(lastBurst - firstBurst + 1);
    r.p50 = Percentile(ms, 0.5);
    r.p99 = Percentile(ms, 0.99);
    return r;
}

void PrintHeader() {
    std::printf(
        "%-6s %-27s %5s | %7s %7s | %7s %7s | %6s | %7s | %6s %5s %5s %5s %5s %6s | %5s | %6s "
        "%6s\n",
        "period", "profile", "frame", "p50", "p99", "over50", "over99", "target", "bursts", "recv",
        "lost", "recov", "conc", "late", "cush", "relay", "keyd%", "orvex%");
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, size_t(n)) : std::string(argv[0]);
    dir = dir.substr(0, dir.rfind('/'));
    o.build = dir + "/../..";  // build/bench/receive -> build
    const auto list = [](const std::string& text, auto parse) {
        std::vector<decltype(parse(std::string()))> out;
        std::stringstream in(text);
        std::string item;
        while (std::getline(in, item, ','))
            if (!item.empty()) out.push_back(parse(item));
        return out;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&](const char* name) -> const char* {
            const std::string prefix = std::string(name) + "=";
            return a.rfind(prefix, 0) == 0 ? a.c_str() + prefix.size() : nullptr;
        };
        if (const char* v = value("--seconds")) {
            o.seconds = std::atof(v);
        } else if (const char* v = value("--settle")) {
            o.settle = std::atof(v);
        } else if (const char* v = value("--repeats")) {
            o.repeats = std::max(1, std::atoi(v));
        } else if (const char* v = value("--periods")) {
            o.periods = list(v, [](const std::string& t) { return std::atoi(t.c_str()); });
        } else if (const char* v = value("--frames")) {
            o.frames = list(v, [](const std::string& t) { return std::atof(t.c_str()); });
        } else if (const char* v = value("--only")) {
            o.only = v;
        } else if (const char* v = value("--build")) {
            o.build = v;
        } else if (a == "--verbose") {
            o.verbose = true;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--seconds=S (6)] [--settle=S (12)] [--repeats=N (1)] "
                         "[--periods=64,128] [--frames=2.5,5,10,20] [--only=TEXT] [--verbose] "
                         "[--build=DIR]\n",
                         argv[0]);
            return 2;
        }
    }
    if (o.seconds < 2 || o.settle < 0) {
        std::fprintf(stderr, "--seconds of at least 2, --settle not negative\n");
        return 2;
    }
    std::printf(
        "receive audio through orvex-keyd, the relay (both ways) and Orvex: %g s per case "
        "after %g s to settle, %d repeat(s), medians\n",
        o.seconds, o.settle, o.repeats);
    std::printf(
        "delays in ms; over = beyond the network's own fixed delay (the way back's "
        "base); target (clean path) = frame + period + 5 ms; counts over the whole run; "
        "CPU per stream in %% of one core (with audio less without)\n");
    PrintHeader();
    int failures = 0;
    for (const int period : o.periods) {
        Servers servers;
        std::string why;
        if (!StartServers(o, period, servers, &why)) {
            std::fprintf(stderr, "period %d: %s\n", period, why.c_str());
            ++failures;
            continue;
        }
        // The CPU without audio, once per repeat (it depends on neither profile nor frame).
        std::vector<double> keydIdle, orvexIdle;
        for (int k = 0; k < o.repeats; ++k) {
            const Case idle =
                RunCase(o, servers, kNetworkProfiles[0], 5, false, 1000u + unsigned(k));
            if (!idle.ok) {
                std::fprintf(stderr, "period %d, audio off: %s\n", period, idle.why.c_str());
                continue;
            }
            keydIdle.push_back(idle.keydCpu);
            orvexIdle.push_back(idle.orvexCpu);
        }
        const double keydOff = Median(keydIdle), orvexOff = Median(orvexIdle);
        for (const Profile& p : kNetworkProfiles) {
            if (!o.only.empty() && std::string(p.name).find(o.only) == std::string::npos) continue;
            for (const double frame : o.frames) {
                std::vector<double> p50, p99, keydCpu, orvexCpu, found, played;
                std::vector<double> recv, lost, recov, conc, late, relay, cushion;
                for (int k = 0; k < o.repeats; ++k) {
                    const Case c = RunCase(o, servers, p, frame, true, 1u + unsigned(k));
                    if (!c.ok) {
                        std::fprintf(stderr, "period %d, %s, %g ms: %s\n", period, p.name, frame,
                                     c.why.c_str());
                        ++failures;
                        continue;
                    }
                    p50.push_back(c.p50);
                    p99.push_back(c.p99);
                    found.push_back(double(c.found));
                    played.push_back(double(c.played));
                    recv.push_back(double(c.counts.received));
                    lost.push_back(double(c.counts.lost));
                    recov.push_back(double(c.counts.recovered));
                    conc.push_back(double(c.counts.concealed));
                    late.push_back(double(c.counts.late));
                    relay.push_back(double(c.relayDropped));
                    cushion.push_back(c.counts.cushionMs);
                    keydCpu.push_back((c.keydCpu - keydOff) / o.seconds * 100);
                    orvexCpu.push_back((c.orvexCpu - orvexOff) / o.seconds * 100);
                }
                if (p50.empty()) continue;
                const double base = p.way.baseMs;
                const double target = frame + period / 48.0 + 5;
                const double over50 = Median(p50) - base, over99 = Median(p99) - base;
                const bool clean = std::strcmp(p.name, "clean") == 0;
                const char* verdict =
                    !clean ? "" : (over99 <= target && Median(conc) == 0 ? " ok" : " MISSED");
                std::printf(
                    "%-6d %-27s %5g | %7.2f %7.2f | %7.2f %7.2f | %6.2f | %3.0f/%-3.0f | "
                    "%6.0f %5.0f %5.0f %5.0f %5.0f %6.1f | %5.0f | %6.2f %6.2f%s\n",
                    period, p.name, frame, Median(p50), Median(p99), over50, over99, target,
                    Median(found), Median(played), Median(recv), Median(lost), Median(recov),
                    Median(conc), Median(late), Median(cushion), Median(relay), Median(keydCpu),
                    Median(orvexCpu), verdict);
                std::fflush(stdout);
            }
        }
        servers.tone.Stop(SIGTERM);
    }
    return failures == 0 ? 0 : 1;
}
