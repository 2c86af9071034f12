// One configuration of the pipeline benchmark, run in this process: the engine with the
// virtual board and a capture sidetone, a UDP receiver on loopback that plays the keying
// server, a paddle that changes its contact at random moments, and, when asked, a GUI thread
// that never stops repainting. Once the link is up it starts the reference sender in a process
// of its own (this program with --reference), so both streams are measured over the same time.
//
// Where the times come from (all CLOCK_MONOTONIC):
//   - input report produced: the virtual board reads its clock once for every port report it
//     answers while a paddle script is installed (to find the script's step). The benchmark
//     installs a script that keeps every contact open and hands the board a clock that also
//     stamps each call, so the stamps are the moments the tick thread's writes produced the
//     input reports. The board answers inside the tick's write, so a stamp is also the nearest
//     moment to the tick's wake-up that can be had from outside the engine: it stands for the
//     wake-up in "wake->dgram" (it comes after the wake-up, so the figure is a little kind to
//     the pipeline). The first answer reads the clock twice (it also marks the script's
//     start); the stamp count is checked against the board's report count, so a change in the
//     board that breaks this is reported instead of giving wrong figures.
//   - datagram sent: this program defines sendto() itself (below), so the data plane's call
//     lands here; it makes the system call and, when the tick thread sent one byte, stamps the
//     moment the call returned. Nothing in the engine is changed for it.
//   - datagram received: the receiver thread, right after recvfrom() returns.
//   - contact changed: the paddle thread, right after the contact changed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "engine/api/keyer_link.h"
#include "engine/api/usb_io_window_link.h"
#include "engine/engine.h"
#include "pipeline_bench.h"
#include "pipeline_receiver.h"
#include "platform/audio/capture_output.h"
#include "platform/audio/sidetone.h"
#include "platform/hid/virtual_board.h"

namespace orvex::bench {

namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr std::int64_t kNsPerS = 1'000'000'000;
constexpr int kConnectTimeoutMs = 10000;
constexpr int kDotBit = 3;  // the keyer's default dot contact
const char* const kDeviceLine = "Virtual USB-IO Device VID=1352 PID=0121";
const char* const kId = "BENCH";

std::int64_t ThreadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::int64_t{ts.tv_sec} * kNsPerS + ts.tv_nsec;
}

// CPU time, by thread id, of Qt's pooled worker threads ("Thread (pooled)"). They appear only
// under the GUI load (the raster paint engine hands work to them), so they are the load's and are
// left out of the pipeline's CPU with the GUI thread.
std::map<int, std::int64_t> PooledThreadsCpuNs() {
    std::map<int, std::int64_t> cpu;
    ForEachThread([&](int tid, const std::string& comm) {
        if (comm.rfind("Thread (pooled)", 0) != 0) return;
        // The kernel's clock id for one thread's CPU time (what pthread_getcpuclockid makes).
        const auto clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6);
        cpu[tid] = CpuClockNs(clock);
    });
    return cpu;
}

std::int64_t PooledCpuBetween(const std::map<int, std::int64_t>& from,
                              const std::map<int, std::int64_t>& to) {
    std::int64_t total = 0;
    for (const auto& [tid, ns] : to) {
        const auto it = from.find(tid);
        total += ns - (it == from.end() ? 0 : it->second);
    }
    return total;
}

double ProcessCpuS(const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double LoadAverage1() {
    std::ifstream in("/proc/loadavg");
    double load = -1;
    in >> load;
    return load;
}

// Stamps of the virtual board's clock reads. Written only by the tick thread (the one thread
// that writes port reports here), read after the run.
// The tick thread, once its first report is answered: the only thread whose sends are stamped.
std::atomic<bool> g_tickKnown{false};
pthread_t g_tickThread{};

// The moments the tick thread's one-byte sendto() calls returned. One writer (the tick thread),
// storage sized up front.
class SendLog {
public:
    explicit SendLog(std::size_t capacity) : times_(capacity) {}
    void Record() {
        const std::size_t i = count_.load(std::memory_order_relaxed);
        if (i < times_.size()) times_[i] = MonotonicNs();
        count_.store(i + 1, std::memory_order_release);
    }
    // After the tick has ended.
    std::vector<std::int64_t> Times() const {
        const std::size_t n = std::min(count_.load(std::memory_order_acquire), times_.size());
        return {times_.begin(), times_.begin() + static_cast<std::ptrdiff_t>(n)};
    }

private:
    std::vector<std::int64_t> times_;
    std::atomic<std::size_t> count_{0};
};

// Set while a run records the tick thread's sends (see the sendto() below).
std::atomic<SendLog*> g_sendLog{nullptr};

class ReportLog {
public:
    explicit ReportLog(std::size_t capacity) : times_(capacity) {}

    std::int64_t Record() {
        const std::int64_t now = MonotonicNs();
        const std::size_t i = count_.load(std::memory_order_relaxed);
        if (i < times_.size()) times_[i] = now;
        count_.store(i + 1, std::memory_order_release);
        if (i == 0) {
            // The first read is on the tick thread: record what scheduling it was given.
            int policy = -1;
            sched_param param{};
            pthread_getschedparam(pthread_self(), &policy, &param);
            policy_ = policy;
            priority_ = param.sched_priority;
            g_tickThread = pthread_self();
            g_tickKnown.store(true, std::memory_order_release);
        }
        return now;
    }
    std::size_t Count() const { return count_.load(std::memory_order_acquire); }
    // The stamps of the reports: the first answer's extra read dropped.
    std::vector<std::int64_t> ReportTimes() const {
        const std::size_t n = std::min(Count(), times_.size());
        if (n < 2) return {};
        return {times_.begin() + 1, times_.begin() + static_cast<std::ptrdiff_t>(n)};
    }
    std::string Scheduling() const {
        std::ostringstream s;
        switch (policy_) {
            case SCHED_FIFO:
                s << "SCHED_FIFO/" << priority_;
                break;
            case SCHED_RR:
                s << "SCHED_RR/" << priority_;
                break;
            case SCHED_OTHER:
                s << "SCHED_OTHER";
                break;
            default:
                s << "unknown";
                break;
        }
        return s.str();
    }

private:
    std::vector<std::int64_t> times_;
    std::atomic<std::size_t> count_{0};
    int policy_ = -1;
    int priority_ = 0;
};

// The operator's hand: closes and opens the dot contact at random moments, three to seven
// periods apart, so the changes fall at every phase of the tick.
class Paddle {
public:
    Paddle(VirtualBoard& board, std::int64_t periodNs, std::size_t capacity)
        : board_(board), periodNs_(periodNs) {
        toggles_.reserve(capacity);
    }
    ~Paddle() { Stop(); }
    void Start() {
        thread_ = std::thread([this] { Run(); });
        pthread_setname_np(thread_.native_handle(), "pl-paddle");
        pthread_getcpuclockid(thread_.native_handle(), &cpuClock_);
    }
    // The paddle thread's CPU clock; valid between Start() and Stop().
    clockid_t CpuClock() const { return cpuClock_; }
    void Stop() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    // After Stop().
    const std::vector<Toggle>& Toggles() const { return toggles_; }

private:
    void Run() {
        std::mt19937_64 rng(20240501);
        std::uniform_int_distribution<std::int64_t> gap(3 * periodNs_, 7 * periodNs_);
        bool closed = false;
        std::int64_t next = MonotonicNs() + gap(rng);  // absolute, CLOCK_MONOTONIC
        while (!stop_.load()) {
            const timespec ts{static_cast<time_t>(next / kNsPerS),
                              static_cast<long>(next % kNsPerS)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
            }
            if (stop_.load()) break;
            closed = !closed;
            board_.SetPaddleContact(kDotBit, closed);
            const std::int64_t now = MonotonicNs();
            if (toggles_.size() < toggles_.capacity()) toggles_.push_back({now, closed});
            // Counted from the change itself, so a late wake-up never makes a change too short
            // for the tick to see.
            next = now + gap(rng);
        }
        board_.SetPaddleContact(kDotBit, false);
    }

    VirtualBoard& board_;
    const std::int64_t periodNs_;
    std::thread thread_;
    clockid_t cpuClock_{};
    std::atomic<bool> stop_{false};
    std::vector<Toggle> toggles_;
};

// The reference sender's process: this program with --reference, its result line read from a
// pipe once it has ended.
class ReferenceProcess {
public:
    ~ReferenceProcess() { Finish(); }

    bool Start(int tickMs, double seconds) {
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return false;
        self[n] = '\0';
        int out[2];
        if (pipe(out) != 0) return false;
        const std::string tick = std::to_string(tickMs);
        const std::string secs = std::to_string(seconds);
        const char* args[] = {self,        "--reference", "--tick", tick.c_str(),
                              "--seconds", secs.c_str(),  nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        const int error =
            posix_spawn(&pid_, self, &actions, nullptr, const_cast<char* const*>(args), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (error != 0) {
            close(out[0]);
            return false;
        }
        fd_ = out[0];
        return true;
    }
    // Waits for the process to end; its result line's fields (empty when it failed).
    ResultFields Finish() {
        ResultFields fields;
        if (pid_ <= 0) return fields;
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd_, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        close(fd_);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fields;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("REFERENCE", 0) != 0) continue;
            std::istringstream words(line.substr(9));
            std::string word;
            while (words >> word) {
                const auto eq = word.find('=');
                if (eq != std::string::npos) fields[word.substr(0, eq)] = word.substr(eq + 1);
            }
        }
        return fields;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

std::string Fixed(double v, int decimals = 3) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

void Put(std::ostringstream& out, const char* key, const std::string& value) {
    out << ' ' << key << '=' << value;
}

void PutSummary(std::ostringstream& out, const std::string& prefix, const Summary& s,
                int decimals = 3) {
    Put(out, (prefix + "_n").c_str(), std::to_string(s.n));
    Put(out, (prefix + "_p50").c_str(), Fixed(s.p50, decimals));
    Put(out, (prefix + "_p99").c_str(), Fixed(s.p99, decimals));
    Put(out, (prefix + "_max").c_str(), Fixed(s.max, decimals));
}

}  // namespace

int RunChild(const RunConfig& config, int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const std::int64_t periodNs = std::int64_t{config.tickMs} * kNsPerMs;
    // Everything is stored in buffers sized up front, so that recording allocates nothing.
    const auto capacity =
        static_cast<std::size_t>((config.seconds + 60.0) * 1000.0 / config.tickMs + 1000.0);

    const double loadBefore = LoadAverage1();
    ReportLog reports(capacity);
    SendLog sends(capacity);
    g_sendLog.store(&sends, std::memory_order_release);
    Receiver receiver(capacity, /*handshake=*/true);
    if (!receiver.Open()) {
        std::fprintf(stderr, "pipeline: cannot open the UDP receiver: %s\n", std::strerror(errno));
        return 2;
    }
    receiver.Start("pl-receiver");
    ReferenceProcess reference;
    bool referenceStarted = false;

    auto board = std::make_shared<VirtualBoard>([&reports] { return reports.Record() / kNsPerMs; });
    // A script that keeps every contact open: it only makes the board read its clock per report.
    board->SetPaddleScript({PaddleStep{0, 0x0F}});
    Paddle paddle(*board, periodNs, capacity);

    Sidetone tone(std::make_unique<CaptureOutput>());  // never pulled: no sound device needed
    EngineOptions options;
    options.controller = board;
    options.sidetone = &tone;
    options.realHid = false;
    auto engine = std::make_unique<Engine>(options);

    BusyWidget busy;
    if (config.gui) busy = MakeBusyWidget();

    bool startAsked = false;
    bool connected = false;
    bool finished = false;
    std::string failure;
    std::string threads;
    std::int64_t fromNs = 0;
    std::int64_t toNs = 0;
    rusage usageFrom{};
    rusage usageTo{};
    std::int64_t guiCpuFrom = 0;
    std::int64_t guiCpuTo = 0;
    std::int64_t benchCpuFrom = 0;  // the receiver's and the paddle's threads
    std::int64_t benchCpuTo = 0;
    std::map<int, std::int64_t> pooledFrom;
    std::map<int, std::int64_t> pooledTo;
    std::uint64_t framesFrom = 0;
    std::uint64_t framesTo = 0;

    QObject::connect(&engine->Keyer(), &KeyerLink::logLine, &app, [&](const QString& line) {
        if (config.verbose) std::fprintf(stderr, "engine: %s\n", qPrintable(line));
    });
    QObject::connect(&engine->UsbIo(), &UsbIoWindowLink::currentDeviceChanged, &app,
                     [&](bool set, bool ready) {
                         if (!set || !ready || startAsked) return;
                         startAsked = true;
                         engine->Keyer().StartButtonClick(QStringLiteral("127.0.0.1"),
                                                          QString::number(receiver.Port()),
                                                          QString::fromLatin1(kId));
                     });
    QObject::connect(&engine->Keyer(), &KeyerLink::linkStateChanged, &app, [&](LinkState state) {
        if (state == LinkState::Disconnected && connected && !finished) {
            failure = "the server link dropped during the run";
            app.exit(3);
            return;
        }
        if (state != LinkState::Connected || connected) return;
        connected = true;
        referenceStarted = reference.Start(config.tickMs, config.seconds);
        paddle.Start();
        if (config.gui) StartRepainting(busy);
        QTimer::singleShot(kWarmUpMs, Qt::PreciseTimer, &app, [&] {
            fromNs = MonotonicNs();
            getrusage(RUSAGE_SELF, &usageFrom);
            guiCpuFrom = ThreadCpuNs();
            benchCpuFrom = CpuClockNs(receiver.CpuClock()) + CpuClockNs(paddle.CpuClock());
            pooledFrom = PooledThreadsCpuNs();
            framesFrom = busy.frames ? *busy.frames : 0;
            QTimer::singleShot(
                static_cast<int>(config.seconds * 1000.0), Qt::PreciseTimer, &app, [&] {
                    toNs = MonotonicNs();
                    getrusage(RUSAGE_SELF, &usageTo);
                    guiCpuTo = ThreadCpuNs();
                    benchCpuTo = CpuClockNs(receiver.CpuClock()) + CpuClockNs(paddle.CpuClock());
                    pooledTo = PooledThreadsCpuNs();
                    threads = ThreadPolicies();
                    framesTo = busy.frames ? *busy.frames : 0;
                    finished = true;
                    app.quit();
                });
        });
    });
    QTimer::singleShot(kConnectTimeoutMs, &app, [&] {
        if (connected) return;
        failure = "no connection to the receiver within 10 s";
        app.exit(2);
    });

    UsbIoStartValues start;
    start.currentDevice = QString::fromLatin1(kDeviceLine);
    start.inTimer = config.tickMs;
    engine->Start(start);
    engine->Keyer().HandOverReadyAction();
    engine->Keyer().PrepareSidetone(48000, QStringLiteral("800"), 30);
    engine->Keyer().SetKeyerControls(KeyerControls{});  // through mode, dot on J2 bit 3
    engine->Keyer().CalcKeyTiming(KeyTimingChoice{});   // speed 50, weights 1.0, 3.0, 1.0

    const int code = app.exec();
    const ResultFields referenceFields = reference.Finish();
    paddle.Stop();
    engine->Shutdown();  // the tick has ended: the stamp and report counts are final
    const std::uint64_t portReports = board->PortReportCount();
    g_sendLog.store(nullptr, std::memory_order_release);
    receiver.Stop();
    if (busy.widget) busy.widget->hide();

    if (code != 0 || !finished) {
        std::fprintf(stderr, "pipeline: %s\n",
                     failure.empty() ? "the run did not finish" : failure.c_str());
        return code != 0 ? code : 4;
    }
    if (!referenceStarted || referenceFields.empty()) {
        std::fprintf(stderr, "pipeline: the reference sender did not run\n");
        return 5;
    }

    // The datagram stream is the tick stream as the far end sees it.
    std::vector<std::int64_t> arrivalNs;
    arrivalNs.reserve(receiver.Arrivals().size());
    for (const Arrival& a : receiver.Arrivals()) arrivalNs.push_back(a.ns);
    const IntervalStats datagrams = AnalyseIntervals(arrivalNs, periodNs, fromNs, toNs);

    // The tick thread's own evenness: the moments the board produced its input reports.
    const std::vector<std::int64_t> reportNs = reports.ReportTimes();
    const bool stampsOk = reports.Count() == portReports + 1 && reports.Count() <= capacity;
    const IntervalStats ticks = AnalyseIntervals(reportNs, periodNs, fromNs, toNs);

    const SequenceCheck sequence =
        stampsOk ? CheckSequence(arrivalNs, reportNs, periodNs, fromNs, toNs) : SequenceCheck{};

    std::vector<Toggle> toggles;
    for (const Toggle& t : paddle.Toggles())
        if (t.ns >= fromNs && t.ns <= toNs) toggles.push_back(t);
    const Summary wakeToSend =
        stampsOk ? AnalyseStampToArrival(sends.Times(), reportNs, fromNs, toNs) : Summary{};
    const Summary wakeToArrival =
        stampsOk ? AnalyseStampToArrival(arrivalNs, reportNs, fromNs, toNs) : Summary{};
    const LatencyStats latency = AnalyseLatency(toggles, receiver.Arrivals(),
                                                stampsOk ? reportNs : std::vector<std::int64_t>{});

    if (!config.dumpPrefix.empty()) {
        std::ofstream a(config.dumpPrefix + "-datagrams.csv");
        a << "arrival_ns,status\n";
        for (const Arrival& x : receiver.Arrivals()) a << x.ns << ',' << int{x.status} << '\n';
        std::ofstream r(config.dumpPrefix + "-reports.csv");
        r << "report_ns\n";
        for (const std::int64_t t : reportNs) r << t << '\n';
        std::ofstream p(config.dumpPrefix + "-paddle.csv");
        p << "change_ns,closed\n";
        for (const Toggle& t : paddle.Toggles()) p << t.ns << ',' << int{t.closed} << '\n';
        std::ofstream w(config.dumpPrefix + "-window.csv");
        w << "from_ns,to_ns\n" << fromNs << ',' << toNs << '\n';
    }

    const double wallS = static_cast<double>(toNs - fromNs) / 1e9;
    const double cpuPercent = 100.0 * (ProcessCpuS(usageTo) - ProcessCpuS(usageFrom)) / wallS;
    const double guiPercent = 100.0 * static_cast<double>(guiCpuTo - guiCpuFrom) / 1e9 / wallS;
    const double fps = static_cast<double>(framesTo - framesFrom) / wallS;
    // CPU per tick: the whole process less the benchmark's own threads (the receiver, the
    // paddle, and the GUI thread and Qt's pooled painting helpers when they are the repainting
    // load), as the reference's figure is its process less its receiver.
    const double ticksInWindow = wallS * 1000.0 / config.tickMs;
    const double processNs = (ProcessCpuS(usageTo) - ProcessCpuS(usageFrom)) * 1e9;
    const double benchNs =
        static_cast<double>(benchCpuTo - benchCpuFrom) +
        (config.gui ? static_cast<double>(guiCpuTo - guiCpuFrom) +
                          static_cast<double>(PooledCpuBetween(pooledFrom, pooledTo))
                    : 0.0);

    std::ostringstream out;
    out << "RESULT";
    Put(out, "tick", std::to_string(config.tickMs));
    Put(out, "gui", config.gui ? "1" : "0");
    Put(out, "seconds", Fixed(wallS, 2));
    Put(out, "sched", reports.Scheduling());
    Put(out, "threads", threads.empty() ? "?" : threads);
    Put(out, "stamps_ok", stampsOk ? "1" : "0");
    Put(out, "datagrams", std::to_string(datagrams.datagrams));
    Put(out, "lost", std::to_string(datagrams.lost));
    Put(out, "dup", std::to_string(datagrams.duplicated));
    PutSummary(out, "dev", datagrams.deviation);
    Put(out, "seq_valid", sequence.valid ? "1" : "0");
    Put(out, "seq_reports", std::to_string(sequence.reports));
    Put(out, "seq_delta", std::to_string(sequence.delta));
    Put(out, "reports", std::to_string(ticks.datagrams));
    Put(out, "tick_lost", std::to_string(ticks.lost));
    PutSummary(out, "tickdev", ticks.deviation);
    PutSummary(out, "lat", latency.reportToDatagram, 4);
    PutSummary(out, "air", latency.contactToAir);
    Put(out, "lat_missed", std::to_string(latency.missed));
    PutSummary(out, "wake", wakeToArrival, 4);
    PutSummary(out, "send", wakeToSend, 4);
    Put(out, "cpu", Fixed(cpuPercent, 1));
    Put(out, "cpu_us_per_tick", Fixed((processNs - benchNs) / ticksInWindow / 1e3, 2));
    Put(out, "process_cpu_us_per_tick", Fixed(processNs / ticksInWindow / 1e3, 2));
    Put(out, "maxrss_kib", std::to_string(usageTo.ru_maxrss));
    Put(out, "gui_fps", Fixed(fps, 1));
    Put(out, "gui_cpu", Fixed(guiPercent, 1));
    Put(out, "overflow", std::to_string(receiver.Overflow()));
    Put(out, "load_before", Fixed(loadBefore, 2));
    Put(out, "load_after", Fixed(LoadAverage1(), 2));
    for (const auto& [key, value] : referenceFields) Put(out, key.c_str(), value);
    std::printf("%s\n", out.str().c_str());
    std::fflush(stdout);
    return 0;
}

}  // namespace orvex::bench

// The data plane sends each datagram with a plain sendto(); defined here, in the executable, it
// is the one the engine's library calls. It makes the same system call and, for a one-byte
// datagram from the tick thread during a run, stamps the moment it returned. On the tick thread
// this adds one clock read and one store, nothing that can block.
extern "C" ssize_t sendto(int fd, const void* buffer, size_t length, int flags, const sockaddr* to,
                          socklen_t toLength) {
    const auto n =
        static_cast<ssize_t>(syscall(SYS_sendto, fd, buffer, length, flags, to, toLength));
    using namespace orvex::bench;
    if (n == 1 && g_tickKnown.load(std::memory_order_acquire) &&
        pthread_equal(pthread_self(), g_tickThread) != 0) {
        if (SendLog* log = g_sendLog.load(std::memory_order_acquire)) log->Record();
    }
    return n;
}
