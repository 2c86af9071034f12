// orvex_bench_pipeline: runs the pipeline benchmark for each tick and GUI load asked for, each
// in a child process of its own, and prints the figures as tables with the targets checked.
//
//   orvex_bench_pipeline [--seconds S] [--tick 5|1|both] [--gui on|off|both] [--verbose]
//                        [--dump PREFIX] [--rt-pipeline]
//
// Defaults: 30 s per run, both ticks, both loads (four runs, about two minutes).

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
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

struct Options {
    bool child = false;
    double seconds = 30.0;
    std::vector<int> ticks{5, 1};
    std::vector<bool> guis{false, true};
    bool verbose = false;
    std::string dumpPrefix;
    bool rtPipeline = false;
};

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: orvex_bench_pipeline [--seconds S] [--tick 5|1|both|N] "
                 "[--gui on|off|both] [--verbose] [--dump PREFIX] [--rt-pipeline]\n"
                 "Measures the datagram stream of the tick -> virtual board -> engine -> UDP\n"
                 "pipeline, idle and with a GUI thread that repaints without pause.\n"
                 "--dump writes the raw times of each run to PREFIX-<tick>-<load>-*.csv.\n"
                 "--rt-pipeline also gives the engine and board read threads SCHED_FIFO\n"
                 "(an experiment: the program itself leaves them at normal priority).\n");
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
        } else if (arg == "--rt-pipeline") {
            o.rtPipeline = true;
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

// Finds the running executable through /proc, so that the children run this same program whatever
// argv[0] or the working directory is. Empty on failure, which main() treats as fatal.
std::string SelfPath() {
    char path[PATH_MAX];
    // readlink writes no terminating null; the byte kept free here makes room for the one stored
    // below.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    path[n] = '\0';
    return path;
}

// Runs this program with --child for one configuration and returns its result line's fields
// (empty when the child failed). The child's standard error passes through.
ResultFields RunInChild(const std::string& self, const Options& o, int tick, bool gui) {
    const std::string seconds = std::to_string(o.seconds);
    const std::string tickText = std::to_string(tick);
    std::vector<const char*> args{self.c_str(), "--child",        "--seconds", seconds.c_str(),
                                  "--tick",     tickText.c_str(), "--gui",     gui ? "on" : "off"};
    if (o.verbose) args.push_back("--verbose");
    if (o.rtPipeline) args.push_back("--rt-pipeline");
    // One set of files per configuration.
    const std::string dump =
        o.dumpPrefix.empty() ? "" : o.dumpPrefix + "-" + tickText + "ms-" + (gui ? "busy" : "idle");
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

// A missing key and text that is not a number both read as 0, the same as a measured 0. Where the
// difference matters, look at Str().
double Num(const ResultFields& f, const std::string& key) {
    const auto it = f.find(key);
    return it == f.end() ? 0.0 : std::atof(it->second.c_str());
}
// The "?" shows a gap in the tables and differs from "0" and "1", so a missing flag passes for
// neither in the comparisons here.
std::string Str(const ResultFields& f, const std::string& key) {
    const auto it = f.find(key);
    return it == f.end() ? "?" : it->second;
}

// Serves as the first column and also as the key by which GroupRuns() puts runs together, so two
// configurations must not share a label. The longest, "10ms busy", just fills the nine-character
// column.
std::string Label(const ResultFields& r) {
    return Str(r, "tick") + "ms " + (Str(r, "gui") == "1" ? "busy" : "idle");
}

// Prefix "dev" reads dev_p50, dev_p99 and dev_max and gives text such as "0.012 0.345 1.200",
// sized for the 24-character columns of PrintTables().
std::string Triple(const ResultFields& r, const std::string& prefix) {
    char t[64];
    std::snprintf(t, sizeof t, "%.3f %.3f %.3f", Num(r, prefix + "_p50"), Num(r, prefix + "_p99"),
                  Num(r, prefix + "_max"));
    return t;
}

void PrintTables(const std::vector<ResultFields>& runs, double seconds) {
    std::printf(
        "\nPipeline: tick thread -> virtual board -> engine thread -> UDP 127.0.0.1 "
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
        if (Str(r, "rt_raised") != "none")
            std::printf("experiment: %s: also raised to SCHED_FIFO/30: %s\n", Label(r).c_str(),
                        Str(r, "rt_raised").c_str());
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

}  // namespace
}  // namespace orvex::bench

int main(int argc, char** argv) {
    using namespace orvex::bench;
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        Usage(stderr);
        return 2;
    }
    if (o.child) {
        RunConfig config;
        config.tickMs = o.ticks.front();
        config.gui = o.guis.front();
        config.seconds = o.seconds;
        config.verbose = o.verbose;
        config.dumpPrefix = o.dumpPrefix;
        config.rtPipeline = o.rtPipeline;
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
    for (const int tick : o.ticks) {
        for (const bool gui : o.guis) {
            std::fprintf(stderr, "pipeline: %d ms tick, GUI %s, %.0f s ...\n", tick,
                         gui ? "busy" : "idle", o.seconds);
            ResultFields r = RunInChild(self, o, tick, gui);
            if (r.empty()) {
                std::fprintf(stderr, "pipeline: the %d ms %s run failed\n", tick,
                             gui ? "busy" : "idle");
                failed = true;
                continue;
            }
            runs.push_back(std::move(r));
        }
    }
    PrintTables(runs, o.seconds);
    return failed ? 1 : 0;
}
