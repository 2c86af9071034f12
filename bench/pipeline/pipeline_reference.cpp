// The reference sender of the pipeline benchmark: the least any program can do to put one
// datagram on the wire per period. One thread wakes on absolute CLOCK_MONOTONIC deadlines
// (clock_nanosleep with TIMER_ABSTIME, the tick's rule for falling behind), stamps its wake-up
// and sends one byte with a plain sendto(). It asks for the same real-time priority as the tick,
// the same way (kernel first, then RealtimeKit), so both get what the machine grants.
//
// It runs in a process of its own, with its receiver, so that getrusage() gives its CPU alone
// (the receiver's thread is measured and taken off, as it is in the pipeline's process).

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "pipeline_bench.h"
#include "pipeline_receiver.h"
#include "platform/realtime/realtime.h"
#include "platform/tick/tick_timer.h"

namespace orvex::bench {

namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr std::int64_t kNsPerS = 1'000'000'000;

void SleepUntil(std::int64_t ns) {
    const timespec ts{static_cast<time_t>(ns / kNsPerS), static_cast<long>(ns % kNsPerS)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

double ProcessCpuNs(const rusage& r) {
    return (static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e9) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e3;
}

std::string Fixed(double v, int decimals = 3) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

class ReferenceSender {
public:
    ReferenceSender(std::uint16_t port, std::int64_t periodNs, std::size_t capacity)
        : periodNs_(periodNs), wakes_(capacity), sends_(capacity) {
        to_.sin_family = AF_INET;
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to_.sin_port = htons(port);
    }
    ~ReferenceSender() { Stop(); }

    bool Start() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        if (fd_ < 0) return false;
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    void Stop() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    // After Stop().
    std::vector<std::int64_t> Wakes() const {
        return {wakes_.begin(),
                wakes_.begin() + static_cast<std::ptrdiff_t>(std::min(count_, wakes_.size()))};
    }
    std::vector<std::int64_t> Sends() const {
        return {sends_.begin(),
                sends_.begin() + static_cast<std::ptrdiff_t>(std::min(count_, sends_.size()))};
    }
    std::size_t SendErrors() const { return sendErrors_; }
    const std::string& Grant() const { return grant_; }
    std::string Policy() const { return policy_; }

private:
    void Run() {
        // Asked on the thread itself, while it is still at normal priority (see realtime.h).
        const RealtimeGrant grant = RequestRealtime("pl-reference", kReferencePriority);
        grant_ = DescribeGrant("pl-reference", grant);
        int policy = 0;
        sched_param param{};
        pthread_getschedparam(pthread_self(), &policy, &param);
        policy_ = PolicyText(policy, param.sched_priority);

        std::int64_t deadline = MonotonicNs() + periodNs_;
        while (!stop_.load(std::memory_order_relaxed)) {
            SleepUntil(deadline);
            const std::int64_t wake = MonotonicNs();
            if (count_ < wakes_.size()) wakes_[count_] = wake;
            const auto byte = static_cast<std::uint8_t>(count_ & 0xFF);
            if (sendto(fd_, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_) != 1)
                ++sendErrors_;
            if (count_ < sends_.size()) sends_[count_] = MonotonicNs();
            ++count_;
            deadline = TickTimer::NextDeadline(deadline, MonotonicNs(), periodNs_);
        }
    }

    const std::int64_t periodNs_;
    sockaddr_in to_{};
    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::vector<std::int64_t> wakes_;
    std::vector<std::int64_t> sends_;  // when each sendto() returned
    std::size_t count_ = 0;
    std::size_t sendErrors_ = 0;
    std::string grant_;
    std::string policy_ = "?";
};

}  // namespace

std::string PolicyText(int policy, int priority) {
    switch (policy) {
        case SCHED_FIFO:
            return "FIFO/" + std::to_string(priority);
        case SCHED_RR:
            return "RR/" + std::to_string(priority);
        case SCHED_OTHER:
            return "OTHER";
        default:
            return "policy" + std::to_string(policy);
    }
}

bool ForEachThread(const std::function<void(int tid, std::string comm)>& visit) {
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return false;
    while (dirent* entry = readdir(dir)) {
        const int tid = std::atoi(entry->d_name);
        if (tid <= 0) continue;
        std::ifstream in(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string comm;
        std::getline(in, comm);
        visit(tid, std::move(comm));
    }
    closedir(dir);
    return true;
}

std::string ThreadPolicies() {
    std::map<std::string, int> counts;
    const bool read = ForEachThread([&](int tid, std::string comm) {
        for (char& c : comm)
            if (c == ' ' || c == ',' || c == '=') c = '_';
        sched_param param{};
        const int policy = sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK;
        sched_getparam(tid, &param);
        ++counts[comm + "=" + PolicyText(policy, param.sched_priority)];
    });
    if (!read) return "?";
    std::string text;
    for (const auto& [name, n] : counts) {
        if (!text.empty()) text += ',';
        text += name;
        if (n > 1) text += "x" + std::to_string(n);
    }
    return text;
}

int RunReference(int tickMs, double seconds, int argc, char** argv) {
    // RealtimeKit is reached over the bus, which needs the application object.
    QCoreApplication app(argc, argv);
    const std::int64_t periodNs = std::int64_t{tickMs} * kNsPerMs;
    const auto capacity = static_cast<std::size_t>((seconds + 10.0) * 1000.0 / tickMs + 1000.0);

    Receiver receiver(capacity, /*handshake=*/false);
    if (!receiver.Open()) {
        std::fprintf(stderr, "reference: cannot open the UDP receiver: %s\n", std::strerror(errno));
        return 2;
    }
    receiver.Start("pl-ref-receiver");
    ReferenceSender sender(receiver.Port(), periodNs, capacity);
    if (!sender.Start()) {
        std::fprintf(stderr, "reference: cannot open the sending socket: %s\n",
                     std::strerror(errno));
        return 2;
    }

    SleepUntil(MonotonicNs() + kWarmUpMs * kNsPerMs);
    rusage usageFrom{};
    getrusage(RUSAGE_SELF, &usageFrom);
    const std::int64_t receiverFrom = CpuClockNs(receiver.CpuClock());
    const std::int64_t fromNs = MonotonicNs();
    SleepUntil(fromNs + static_cast<std::int64_t>(seconds * 1e9));
    const std::int64_t toNs = MonotonicNs();
    rusage usageTo{};
    getrusage(RUSAGE_SELF, &usageTo);
    const std::int64_t receiverTo = CpuClockNs(receiver.CpuClock());
    const std::string threads = ThreadPolicies();
    // A few periods more, so that the last datagrams of the window are in.
    SleepUntil(toNs + 20 * periodNs);
    sender.Stop();
    receiver.Stop();

    std::vector<std::int64_t> arrivalNs;
    arrivalNs.reserve(receiver.Arrivals().size());
    for (const Arrival& a : receiver.Arrivals()) arrivalNs.push_back(a.ns);
    const IntervalStats intervals = AnalyseIntervals(arrivalNs, periodNs, fromNs, toNs);
    const std::vector<std::int64_t> wakes = sender.Wakes();
    const Summary wakeToArrival = AnalyseStampToArrival(arrivalNs, wakes, fromNs, toNs);
    const Summary wakeToSend = AnalyseStampToArrival(sender.Sends(), wakes, fromNs, toNs);
    // Every datagram carries its send count's low byte: a gap or repeat in that sequence is a
    // datagram lost or duplicated between the sender and the receiver.
    std::size_t sequenceBreaks = 0;
    for (std::size_t i = 1; i < receiver.Arrivals().size(); ++i)
        if (static_cast<std::uint8_t>(receiver.Arrivals()[i - 1].status + 1) !=
            receiver.Arrivals()[i].status)
            ++sequenceBreaks;

    const double wallNs = static_cast<double>(toNs - fromNs);
    const double ticks = wallNs / static_cast<double>(periodNs);
    const double receiverNs = static_cast<double>(receiverTo - receiverFrom);
    const double processNs = ProcessCpuNs(usageTo) - ProcessCpuNs(usageFrom);

    std::fprintf(stderr, "%s\n", sender.Grant().c_str());
    std::ostringstream out;
    out << "REFERENCE";
    out << " ref_sched=" << sender.Policy();
    out << " ref_datagrams=" << intervals.datagrams;
    out << " ref_lost=" << intervals.lost << " ref_dup=" << intervals.duplicated;
    out << " ref_seq_breaks=" << sequenceBreaks << " ref_send_errors=" << sender.SendErrors();
    out << " ref_dev_p50=" << Fixed(intervals.deviation.p50)
        << " ref_dev_p99=" << Fixed(intervals.deviation.p99)
        << " ref_dev_max=" << Fixed(intervals.deviation.max);
    out << " ref_wake_p50=" << Fixed(wakeToArrival.p50, 4)
        << " ref_wake_p99=" << Fixed(wakeToArrival.p99, 4)
        << " ref_wake_max=" << Fixed(wakeToArrival.max, 4);
    out << " ref_send_p50=" << Fixed(wakeToSend.p50, 4)
        << " ref_send_p99=" << Fixed(wakeToSend.p99, 4)
        << " ref_send_max=" << Fixed(wakeToSend.max, 4);
    out << " ref_cpu_us_per_tick=" << Fixed((processNs - receiverNs) / ticks / 1e3, 2);
    out << " ref_process_cpu_us_per_tick=" << Fixed(processNs / ticks / 1e3, 2);
    out << " ref_receiver_cpu_us_per_tick=" << Fixed(receiverNs / ticks / 1e3, 2);
    out << " ref_threads=" << threads;
    std::printf("%s\n", out.str().c_str());
    std::fflush(stdout);
    return 0;
}

}  // namespace orvex::bench
