// orvex_bench_pipeline: runs the pipeline benchmark for each tick and GUI load asked for, each
// run in a child process of its own beside the reference sender, repeats each configuration,
// and prints the figures and their ratios to the reference (medians of the repeats) with the
// targets checked.
//
//   orvex_bench_pipeline [--seconds S] [--tick 5|1|both] [--gui on|off|both] [--repeat N]
//                        [--verbose] [--dump PREFIX]
//
// Defaults: 30 s per run, both ticks, both loads, 3 repeats (twelve runs, about seven minutes).

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "pipeline_bench.h"

namespace orvex::bench {
namespace {

constexpr double kTargetP99At5Ms = 0.5;  // ms
constexpr double kTargetGuiRatio = 1.5;  // p99 with GUI load / p99 idle
// Against the reference sender measured in the same run.
constexpr double kTargetDeviationRatio = 1.25;  // p99 interval deviation
constexpr double kTargetCpuRatio = 1.25;        // CPU per tick at 1 ms
constexpr double kTargetWakeRatio = 1.5;        // wake-up -> datagram, p50 and p99

struct Options {
    bool child = false;
    double seconds = 30.0;
    std::vector<int> ticks{5, 1};
    std::vector<bool> guis{false, true};
    bool verbose = false;
    std::string dumpPrefix;
    bool reference = false;
    int repeat = 3;
};

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: orvex_bench_pipeline [--seconds S] [--tick 5|1|both|N] "
                 "[--gui on|off|both] [--repeat N] [--verbose] [--dump PREFIX]\n"
                 "Measures the datagram stream of the tick -> virtual board -> keyer -> UDP\n"
                 "pipeline, idle and with a GUI thread that repaints without pause, against a\n"
                 "one-thread reference sender run at the same time; N runs per configuration\n"
                 "(default 3), medians printed.\n"
                 "--dump writes the raw times of each run to PREFIX-<tick>-<load>-<run>-*.csv.\n");
}

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--child") {
            o.child = true;
        } else if (arg == "--seconds") {
            o.seconds = std::atof(value().c_str());
            if (o.seconds <= 0) return false;
        } else if (arg == "--tick") {
            const std::string v = value();
            if (v == "both") {
                o.ticks = {5, 1};
            } else {
                const int tick = std::atoi(v.c_str());
                if (tick < 1 || tick > 10) return false;
                o.ticks = {tick};
            }
        } else if (arg == "--gui") {
            const std::string v = value();
            if (v == "both")
                o.guis = {false, true};
            else if (v == "on")
                o.guis = {true};
            else if (v == "off")
                o.guis = {false};
            else
                return false;
        } else if (arg == "--dump") {
            o.dumpPrefix = value();
            if (o.dumpPrefix.empty()) return false;
        } else if (arg == "--reference") {
            o.reference = true;
        } else if (arg == "--repeat") {
            o.repeat = std::atoi(value().c_str());
            if (o.repeat < 1) return false;
        } else if (arg == "--verbose") {
            o.verbose = true;
        } else if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            std::exit(0);
        } else if (arg.rfind("--benchmark_", 0) == 0) {
            // The benchmark script passes Google Benchmark's flags to every benchmark.
            std::fprintf(stderr, "pipeline: ignoring %s\n", arg.c_str());
        } else {
            return false;
        }
    }
    return true;
}

std::string SelfPath() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    path[n] = '\0';
    return path;
}

// Runs this program with --child for one configuration and returns its result line's fields
// (empty when the child failed). The child's standard error passes through.
ResultFields RunInChild(const std::string& self, const Options& o, int tick, bool gui, int run) {
    const std::string seconds = std::to_string(o.seconds);
    const std::string tickText = std::to_string(tick);
    std::vector<const char*> args{self.c_str(), "--child",        "--seconds", seconds.c_str(),
                                  "--tick",     tickText.c_str(), "--gui",     gui ? "on" : "off"};
    if (o.verbose) args.push_back("--verbose");
    // One set of files per run.
    const std::string dump = o.dumpPrefix.empty()
                                 ? ""
                                 : o.dumpPrefix + "-" + tickText + "ms-" + (gui ? "busy" : "idle") +
                                       "-" + std::to_string(run);
    if (!dump.empty()) {
        args.push_back("--dump");
        args.push_back(dump.c_str());
    }
    args.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) return {};
    const pid_t pid = fork();
    if (pid < 0) return {};
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execv(self.c_str(), const_cast<char* const*>(args.data()));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};

    ResultFields fields;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("RESULT", 0) != 0) continue;
        std::istringstream words(line.substr(6));
        std::string word;
        while (words >> word) {
            const auto eq = word.find('=');
            if (eq != std::string::npos) fields[word.substr(0, eq)] = word.substr(eq + 1);
        }
    }
    return fields;
}

double Num(const ResultFields& f, const std::string& key) {
    const auto it = f.find(key);
    return it == f.end() ? 0.0 : std::atof(it->second.c_str());
}
std::string Str(const ResultFields& f, const std::string& key) {
    const auto it = f.find(key);
    return it == f.end() ? "?" : it->second;
}

std::string Label(const ResultFields& r) {
    return Str(r, "tick") + "ms " + (Str(r, "gui") == "1" ? "busy" : "idle");
}

std::string Triple(const ResultFields& r, const std::string& prefix) {
    char t[64];
    std::snprintf(t, sizeof t, "%.3f %.3f %.3f", Num(r, prefix + "_p50"), Num(r, prefix + "_p99"),
                  Num(r, prefix + "_max"));
    return t;
}

void PrintTables(const std::vector<ResultFields>& runs, double seconds) {
    std::printf(
        "\nPipeline: tick thread -> virtual board -> keyer -> UDP 127.0.0.1 "
        "(%.0f s measured per run; times in ms)\n\n",
        seconds);
    std::printf("%-9s | %9s %4s %4s %5s | %-24s | %-24s | %-24s\n", "run", "datagrams", "lost",
                "dup", "seqD", "interval dev p50 p99 max", "report->dgram p50 p99 max",
                "contact->air p50 p99 max");
    for (const ResultFields& r : runs) {
        const std::string seq = Str(r, "seq_valid") == "1" ? Str(r, "seq_delta") : "n/a";
        std::printf("%-9s | %9s %4s %4s %5s | %-24s | %-24s | %-24s\n", Label(r).c_str(),
                    Str(r, "datagrams").c_str(), Str(r, "lost").c_str(), Str(r, "dup").c_str(),
                    seq.c_str(), Triple(r, "dev").c_str(), Triple(r, "lat").c_str(),
                    Triple(r, "air").c_str());
    }

    std::printf("\n%-9s | %-24s %7s | %6s %9s | %7s %7s | %-13s | %s\n", "run",
                "tick thread dev p99 max", "skipped", "CPU %", "maxRSS", "GUI fps", "GUI CPU",
                "tick sched", "load 1m before/after");
    for (const ResultFields& r : runs) {
        char dev[48];
        std::snprintf(dev, sizeof dev, "%.3f %.3f", Num(r, "tickdev_p99"), Num(r, "tickdev_max"));
        char rss[32];
        std::snprintf(rss, sizeof rss, "%.1f MiB", Num(r, "maxrss_kib") / 1024.0);
        const bool gui = Str(r, "gui") == "1";
        std::printf("%-9s | %-24s %7s | %6s %9s | %7s %6s%% | %-13s | %s / %s\n", Label(r).c_str(),
                    dev, Str(r, "tick_lost").c_str(), Str(r, "cpu").c_str(), rss,
                    gui ? Str(r, "gui_fps").c_str() : "-", Str(r, "gui_cpu").c_str(),
                    Str(r, "sched").c_str(), Str(r, "load_before").c_str(),
                    Str(r, "load_after").c_str());
    }
    std::printf(
        "\nlost / dup: datagram intervals longer than 1.5 / shorter than 0.5 tick periods (a late\n"
        "  datagram followed by an early one counts once in each). seqD: datagrams minus the "
        "input\n"
        "  reports that caused them over the same span (0: none lost or duplicated after the "
        "tick).\n"
        "report->dgram: input report produced by the virtual board -> datagram received.\n"
        "contact->air: paddle contact changed -> first datagram with the new key state.\n"
        "tick thread dev: the board's report times against the period; skipped: tick deadlines\n"
        "  the tick thread missed by more than a period (lost at the source).\n"
        "CPU %%: whole process, user + system, over the measured window, of one core. maxRSS:\n"
        "  ru_maxrss. GUI CPU: the GUI thread's own CPU time over the window.\n");
    for (const ResultFields& r : runs) {
        if (Str(r, "stamps_ok") != "1")
            std::printf(
                "warning: %s: the board's report stamps did not match its report count; "
                "report->dgram and seqD are not valid\n",
                Label(r).c_str());
        if (Num(r, "lat_missed") > 0)
            std::printf(
                "note: %s: %s paddle changes reached the receiver only after the next "
                "change (not in the latency figures)\n",
                Label(r).c_str(), Str(r, "lat_missed").c_str());
    }

    std::printf("\nTargets:\n");
    for (const ResultFields& r : runs) {
        const bool ok = Num(r, "lost") == 0 && Num(r, "dup") == 0;
        std::printf("  %-9s no lost or duplicated tick (intervals) ....... %s\n", Label(r).c_str(),
                    ok ? "met" : "MISSED");
    }
    for (const ResultFields& r : runs) {
        if (Str(r, "tick") != "5") continue;
        const double p99 = Num(r, "dev_p99");
        std::printf("  %-9s p99 interval deviation %.3f <= %.1f ms ...... %s\n", Label(r).c_str(),
                    p99, kTargetP99At5Ms, p99 <= kTargetP99At5Ms ? "met" : "MISSED");
    }
    for (const ResultFields& busy : runs) {
        if (Str(busy, "gui") != "1") continue;
        for (const ResultFields& idle : runs) {
            if (Str(idle, "gui") != "0" || Str(idle, "tick") != Str(busy, "tick")) continue;
            const double ratio =
                Num(idle, "dev_p99") > 0 ? Num(busy, "dev_p99") / Num(idle, "dev_p99") : 0.0;
            std::printf("  %-9s p99 busy / p99 idle %.2f <= %.1f ............. %s\n",
                        (Str(busy, "tick") + "ms").c_str(), ratio, kTargetGuiRatio,
                        ratio <= kTargetGuiRatio ? "met" : "MISSED");
        }
    }
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

double Ratio(double value, double reference) { return reference > 0 ? value / reference : 0.0; }

// The runs of one configuration (tick, GUI load), in the order they ran.
struct Group {
    std::string label;
    std::string tick;
    std::vector<const ResultFields*> runs;
};

std::vector<Group> GroupRuns(const std::vector<ResultFields>& runs) {
    std::vector<Group> groups;
    for (const ResultFields& r : runs) {
        const std::string label = Label(r);
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const Group& g) { return g.label == label; });
        if (it == groups.end()) {
            groups.push_back({label, Str(r, "tick"), {}});
            it = groups.end() - 1;
        }
        it->runs.push_back(&r);
    }
    return groups;
}

// Median over a group's runs of f(run).
template <typename F>
double MedianOf(const Group& g, F f) {
    std::vector<double> values;
    for (const ResultFields* r : g.runs) values.push_back(f(*r));
    return Median(values);
}

void PrintRatios(const std::vector<ResultFields>& runs) {
    const std::vector<Group> groups = GroupRuns(runs);
    std::printf(
        "\nAgainst the reference sender run at the same time (one thread, absolute deadlines,\n"
        "one sendto per period): each ratio is Orvex / reference within one run, median of the\n"
        "runs; goals in brackets.\n\n");
    std::printf("%-9s %4s | %-9s | %-9s | %-16s %-8s | %-15s %-8s | %-13s | %-10s | %s\n", "config",
                "runs", "p99 dev", "CPU/tick", "wake->sendto p50", "p99", "wake->dgram p50", "p99",
                "report->dgram", "lost+dup", "load 1m");
    std::printf("%-9s %4s | %-9s | %-9s | %-16s %-8s | %-15s %-8s | %-13s | %-10s |\n", "", "",
                "(<= 1.25)", "(<= 1.25)", "(<= 1.5)", "(<= 1.5)", "(<= 1.5)", "(<= 1.5)",
                "p99 (n/a)", "Orvex/ref");
    for (const Group& g : groups) {
        const double dev = MedianOf(g, [](const ResultFields& r) {
            return Ratio(Num(r, "dev_p99"), Num(r, "ref_dev_p99"));
        });
        const double cpu = MedianOf(g, [](const ResultFields& r) {
            return Ratio(Num(r, "cpu_us_per_tick"), Num(r, "ref_cpu_us_per_tick"));
        });
        const double w50 = MedianOf(g, [](const ResultFields& r) {
            return Ratio(Num(r, "wake_p50"), Num(r, "ref_wake_p50"));
        });
        const double w99 = MedianOf(g, [](const ResultFields& r) {
            return Ratio(Num(r, "wake_p99"), Num(r, "ref_wake_p99"));
        });
        const double lat = MedianOf(g, [](const ResultFields& r) {
            return Ratio(Num(r, "lat_p99"), Num(r, "ref_wake_p99"));
        });
        const double s50 = MedianOf(g, [](const ResultFields& r) {
            return Ratio(Num(r, "send_p50"), Num(r, "ref_send_p50"));
        });
        const double s99 = MedianOf(g, [](const ResultFields& r) {
            return Ratio(Num(r, "send_p99"), Num(r, "ref_send_p99"));
        });
        double lost = 0;
        double refLost = 0;
        for (const ResultFields* r : g.runs) {
            lost += Num(*r, "lost") + Num(*r, "dup") + std::abs(Num(*r, "seq_delta"));
            refLost += Num(*r, "ref_lost") + Num(*r, "ref_dup");
        }
        const double load =
            MedianOf(g, [](const ResultFields& r) { return Num(r, "load_before"); });
        char lostText[32];
        std::snprintf(lostText, sizeof lostText, "%.0f/%.0f", lost, refLost);
        std::printf(
            "%-9s %4zu | %-9.2f | %-9.2f | %-16.2f %-8.2f | %-15.2f %-8.2f | %-13.2f | %-10s | "
            "%.2f\n",
            g.label.c_str(), g.runs.size(), dev, cpu, s50, s99, w50, w99, lat, lostText, load);
    }

    std::printf("\nThe same figures, medians of the runs (Orvex / reference):\n\n");
    std::printf("%-9s | %-15s | %-15s | %-19s %-15s | %-18s %-15s | %s\n", "config", "p99 dev ms",
                "CPU us/tick", "wake->sendto p50 us", "p99 us", "wake->dgram p50 us", "p99 us",
                "rep->dgram p99 us");
    for (const Group& g : groups) {
        const auto pair = [&](const char* mine, const char* ref, double scale) {
            char text[48];
            std::snprintf(text, sizeof text, "%.3g / %.3g",
                          MedianOf(g, [&](const ResultFields& r) { return Num(r, mine); }) * scale,
                          MedianOf(g, [&](const ResultFields& r) { return Num(r, ref); }) * scale);
            return std::string(text);
        };
        const double lat = MedianOf(g, [](const ResultFields& r) { return Num(r, "lat_p99"); });
        std::printf("%-9s | %-15s | %-15s | %-19s %-15s | %-18s %-15s | %.1f\n", g.label.c_str(),
                    pair("dev_p99", "ref_dev_p99", 1).c_str(),
                    pair("cpu_us_per_tick", "ref_cpu_us_per_tick", 1).c_str(),
                    pair("send_p50", "ref_send_p50", 1000).c_str(),
                    pair("send_p99", "ref_send_p99", 1000).c_str(),
                    pair("wake_p50", "ref_wake_p50", 1000).c_str(),
                    pair("wake_p99", "ref_wake_p99", 1000).c_str(), lat * 1000);
    }
    std::printf(
        "\np99 dev: |interval between datagrams - tick| at the receiver. CPU/tick: process CPU\n"
        "  (getrusage) over the window less the benchmark's own threads (receiver, paddle, and\n"
        "  the GUI thread with Qt's pooled painters when they are the load), per tick; the\n"
        "  reference runs in a process of its own, less its receiver. wake->sendto / ->dgram:\n"
        "  for Orvex, from the virtual board's answer inside the tick's write (the nearest\n"
        "  moment to the tick's wake-up visible from outside the engine), for the reference\n"
        "  from its wake-up, to the return of the datagram's sendto() / its arrival at the\n"
        "  receiver. report->dgram p99: paddle changes\n"
        "  only, input report -> first datagram carrying the change, over the reference's\n"
        "  wake->dgram p99. lost+dup: lost and duplicated intervals plus |seqD|, summed over\n"
        "  the runs (Orvex) / lost and duplicated intervals (reference).\n");

    std::printf("\nScheduling each thread got (first run of each configuration):\n");
    for (const Group& g : groups) {
        std::printf("  %-9s Orvex: %s\n", g.label.c_str(), Str(*g.runs.front(), "threads").c_str());
        std::printf("  %-9s reference: %s\n", "", Str(*g.runs.front(), "ref_threads").c_str());
    }

    std::printf("\nTargets against the reference:\n");
    for (const Group& g : groups) {
        const auto check = [&](const char* what, const char* mine, const char* ref, double goal) {
            const double ratio = MedianOf(
                g, [&](const ResultFields& r) { return Ratio(Num(r, mine), Num(r, ref)); });
            std::printf("  %-9s %-26s %5.2f <= %.2f ... %s\n", g.label.c_str(), what, ratio, goal,
                        ratio <= goal ? "met" : "MISSED");
        };
        check("p99 interval deviation", "dev_p99", "ref_dev_p99", kTargetDeviationRatio);
        if (g.tick == "1")
            check("CPU per tick", "cpu_us_per_tick", "ref_cpu_us_per_tick", kTargetCpuRatio);
        check("wake->sendto p50", "send_p50", "ref_send_p50", kTargetWakeRatio);
        check("wake->sendto p99", "send_p99", "ref_send_p99", kTargetWakeRatio);
        check("wake->dgram p50", "wake_p50", "ref_wake_p50", kTargetWakeRatio);
        check("wake->dgram p99", "wake_p99", "ref_wake_p99", kTargetWakeRatio);
    }
}

}  // namespace
}  // namespace orvex::bench

int main(int argc, char** argv) {
    using namespace orvex::bench;
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        Usage(stderr);
        return 2;
    }
    if (o.reference) return RunReference(o.ticks.front(), o.seconds, argc, argv);
    if (o.child) {
        RunConfig config;
        config.tickMs = o.ticks.front();
        config.gui = o.guis.front();
        config.seconds = o.seconds;
        config.verbose = o.verbose;
        config.dumpPrefix = o.dumpPrefix;
        return RunChild(config, argc, argv);
    }

    const std::string self = SelfPath();
    if (self.empty()) {
        std::fprintf(stderr, "pipeline: cannot find my own executable\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::vector<ResultFields> runs;
    bool failed = false;
    // Configurations take turns, so that a change in the machine's load over the whole session
    // spreads over all of them instead of landing on one.
    for (int run = 1; run <= o.repeat; ++run) {
        for (const int tick : o.ticks) {
            for (const bool gui : o.guis) {
                std::fprintf(stderr, "pipeline: %d ms tick, GUI %s, %.0f s, run %d of %d ...\n",
                             tick, gui ? "busy" : "idle", o.seconds, run, o.repeat);
                ResultFields r = RunInChild(self, o, tick, gui, run);
                if (r.empty()) {
                    std::fprintf(stderr, "pipeline: the %d ms %s run %d failed\n", tick,
                                 gui ? "busy" : "idle", run);
                    failed = true;
                    continue;
                }
                runs.push_back(std::move(r));
            }
        }
    }
    // Runs of one configuration together in the per-run tables.
    std::stable_sort(runs.begin(), runs.end(), [](const ResultFields& a, const ResultFields& b) {
        if (Num(a, "tick") != Num(b, "tick")) return Num(a, "tick") > Num(b, "tick");
        return Str(a, "gui") < Str(b, "gui");
    });
    PrintTables(runs, o.seconds);
    PrintRatios(runs);
    return failed ? 1 : 0;
}
