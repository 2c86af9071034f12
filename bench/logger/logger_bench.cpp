// Loggers' way in, timed from outside: a cwdaemon request to the first key-down, and an abort
// to the key going up, for the real orvex executable (virtual board, keying server of ours on
// 127.0.0.1 reading the status stream) beside the real cwdaemon keying its null device (its
// keying events read from its debug output) on the same machine, in the same run.
//
//   orvex_bench_logger [--requests N] [--repeat R]
//
// Per run and program: N caret requests "E^" one after the other (each waits for its answer),
// the time from the request's sendto() to the first key-down; then N/5 aborts, each sent well
// into a dash of "TTTTTTTTTT", the time from its sendto() to the key going up. Printed: p50,
// p99, max per run, then the medians over the runs and the ratios Orvex / cwdaemon. Orvex's
// figures include up to one tick of waiting for the tick (5 ms by default) and the datagram;
// cwdaemon's include the pipe of its debug output.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

#ifndef ORVEX_BENCH_ORVEX
#define ORVEX_BENCH_ORVEX "orvex"
#endif

namespace {

double NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int UdpSocket(unsigned short* port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

unsigned short FreePort() {
    unsigned short p = 0;
    close(UdpSocket(&p));
    return p;
}

void SendTo(int fd, unsigned short port, const std::string& bytes) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

struct Stats {
    double p50 = 0, p99 = 0, max = 0;
};
Stats Of(std::vector<double> v) {
    Stats s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.p50 = v[v.size() / 2];
    s.p99 = v[std::min(v.size() - 1, static_cast<std::size_t>(v.size() * 0.99))];
    s.max = v.back();
    return s;
}
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// How a program's key is watched: Poll() waits up to `ms` for events and reports key changes
// (with the time they were seen) and answers to the logger.
class Keying {
public:
    virtual ~Keying() = default;
    // -1 nothing, 0 key up seen, 1 key down seen; `answer` set when an answer came.
    virtual int Poll(int ms, bool* answer) = 0;
    virtual unsigned short LoggerPort() const = 0;
    int logger = -1;
};

// Orvex: the status stream from its keying link.
class OrvexKeying : public Keying {
public:
    bool Start(const char* exe) {
        logger = UdpSocket(&loggerLocal_);
        server_ = UdpSocket(&serverPort_);
        dir_ = "/tmp/orvex-logger-bench-XXXXXX";
        if (mkdtemp(dir_.data()) == nullptr) return false;
        std::ofstream(dir_ + "/Orvex.ini")
            << "[TargetServer]\nIP=127.0.0.1\nPort=" << serverPort_
            << "\nID=BENCH\n\n[KeyMode]\nMODE=0\nSpeed=30\nKeyBoard=0\nLocal=1\n";
        cwPort_ = FreePort();
        const std::string port = std::to_string(cwPort_);
        const char* argv[] = {
            exe,          "--config-dir", dir_.c_str(), "--virtual-board", "--connect-at-start",
            "--cwdaemon", port.c_str(),   nullptr};
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, exe, &fa, nullptr, const_cast<char**>(argv), environ) != 0)
            return false;
        // Wait for the handshake: the ID, answered "OK".
        const double until = NowMs() + 20000;
        while (NowMs() < until) {
            pollfd p{server_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[512];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n =
                recvfrom(server_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n > 1) {
                sendto(server_, "OK", 2, 0, reinterpret_cast<sockaddr*>(&from), len);
                usleep(300000);
                return true;
            }
        }
        return false;
    }
    ~OrvexKeying() override {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (!dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }
    unsigned short LoggerPort() const override { return cwPort_; }
    int Poll(int ms, bool* answer) override {
        pollfd p[2] = {{server_, POLLIN, 0}, {logger, POLLIN, 0}};
        if (poll(p, 2, ms) <= 0) return -1;
        char buf[512];
        if (p[1].revents & POLLIN) {
            if (recv(logger, buf, sizeof buf, 0) > 0) *answer = true;
        }
        int seen = -1;
        if (p[0].revents & POLLIN) {
            ssize_t n;
            while ((n = recv(server_, buf, sizeof buf, 0)) > 0) {
                if (n != 1) continue;
                const int key = buf[0] & 1;
                if (key != last_) {
                    last_ = key;
                    seen = key;
                    break;  // one change at a time, timed as it is read
                }
            }
        }
        return seen;
    }

private:
    pid_t pid_ = -1;
    int server_ = -1;
    unsigned short serverPort_ = 0, loggerLocal_ = 0, cwPort_ = 0;
    std::string dir_;
    int last_ = 0;
};

// cwdaemon: its "keying event" lines on its debug output.
class CwdaemonKeying : public Keying {
public:
    bool Start() {
        unsigned short local = 0;
        logger = UdpSocket(&local);
        port_ = FreePort();
        int pipefd[2];
        if (pipe(pipefd) != 0) return false;
        out_ = pipefd[0];
        fcntl(out_, F_SETFL, O_NONBLOCK);
        const std::string port = std::to_string(port_);
        // Line-buffered, so that each keying event leaves the pipe as it happens.
        const char* argv[] = {"stdbuf", "-oL", "cwdaemon", "-n", "-d",         "null", "-x",
                              "n",      "-y",  "i",        "-p", port.c_str(), nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&fa, pipefd[0]);
        if (posix_spawnp(&pid_, "stdbuf", &fa, nullptr, const_cast<char**>(argv), environ) != 0)
            return false;
        close(pipefd[1]);
        usleep(300000);
        SendTo(logger, port_,
               "\x1b"
               "230");
        return true;
    }
    ~CwdaemonKeying() override {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    unsigned short LoggerPort() const override { return port_; }
    int Poll(int ms, bool* answer) override {
        pollfd p[2] = {{out_, POLLIN, 0}, {logger, POLLIN, 0}};
        if (poll(p, 2, ms) <= 0) return -1;
        char buf[4096];
        if (p[1].revents & POLLIN) {
            if (recv(logger, buf, sizeof buf, 0) > 0) *answer = true;
        }
        if (p[0].revents & POLLIN) {
            const ssize_t n = read(out_, buf, sizeof buf);
            if (n > 0) line_.append(buf, n);
        }
        std::size_t nl;
        while ((nl = line_.find('\n')) != std::string::npos) {
            const std::string l = line_.substr(0, nl);
            line_.erase(0, nl + 1);
            if (l.find("keying event \"1\"") != std::string::npos) return 1;
            if (l.find("keying event \"0\"") != std::string::npos) return 0;
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    unsigned short port_ = 0;
    std::string line_;
};

struct Run {
    std::vector<double> firstDown, abortUp;
};

// Waits for key `want` (or the answer when want is 2); the time it was seen, or -1.
double WaitFor(Keying& k, int want, double capMs) {
    const double until = NowMs() + capMs;
    while (NowMs() < until) {
        bool answer = false;
        const int seen = k.Poll(5, &answer);
        if (want == 2 && answer) return NowMs();
        if (seen == want) return NowMs();
    }
    return -1;
}

Run Measure(Keying& k, int requests) {
    Run r;
    for (int i = 0; i < requests; ++i) {
        const double t0 = NowMs();
        SendTo(k.logger, k.LoggerPort(), "E^");
        const double down = WaitFor(k, 1, 3000);
        if (down >= 0) r.firstDown.push_back(down - t0);
        WaitFor(k, 2, 3000);  // its answer: keyed to the end
        usleep(20000);
    }
    for (int i = 0; i < std::max(1, requests / 5); ++i) {
        SendTo(k.logger, k.LoggerPort(), "TTTTTTTTTT");
        if (WaitFor(k, 1, 3000) < 0) continue;
        // Well into the dash (120 ms at 30 wpm), at a moment that does not keep step with the
        // tick: the key was seen at a tick, and a fixed sleep would land each abort at the same
        // point of the next one.
        usleep(30000 + static_cast<useconds_t>(std::rand() % 5000));
        const double t0 = NowMs();
        SendTo(k.logger, k.LoggerPort(),
               "\x1b"
               "4");
        const double up = WaitFor(k, 0, 3000);
        if (up >= 0) r.abortUp.push_back(up - t0);
        usleep(300000);
        bool a;
        while (k.Poll(0, &a) != -1) {
        }
    }
    return r;
}

void Print(const char* who, int run, const Run& r) {
    const Stats d = Of(r.firstDown), u = Of(r.abortUp);
    std::printf(
        "%-9s run %d  request->key down p50 %6.2f p99 %6.2f max %6.2f ms (n=%zu)   "
        "abort->key up p50 %6.2f p99 %6.2f max %6.2f ms (n=%zu)\n",
        who, run, d.p50, d.p99, d.max, r.firstDown.size(), u.p50, u.p99, u.max, r.abortUp.size());
}

}  // namespace

int main(int argc, char** argv) {
    int requests = 50, repeat = 3;
    std::srand(static_cast<unsigned>(NowMs()));
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--requests") == 0) requests = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::atoi(argv[i + 1]);
    }
    std::vector<double> ratio[6];
    std::vector<double> fig[2][6];
    for (int run = 1; run <= repeat; ++run) {
        Run runs[2];
        {
            OrvexKeying orvex;
            if (!orvex.Start(ORVEX_BENCH_ORVEX)) {
                std::fprintf(stderr, "orvex did not start or connect\n");
                return 1;
            }
            runs[0] = Measure(orvex, requests);
        }
        {
            CwdaemonKeying cw;
            if (!cw.Start()) {
                std::fprintf(stderr, "cwdaemon did not start (scripts/install-deps.sh)\n");
                return 1;
            }
            runs[1] = Measure(cw, requests);
        }
        Print("orvex", run, runs[0]);
        Print("cwdaemon", run, runs[1]);
        for (int w = 0; w < 2; ++w) {
            const Stats d = Of(runs[w].firstDown), u = Of(runs[w].abortUp);
            const double v[6] = {d.p50, d.p99, d.max, u.p50, u.p99, u.max};
            for (int i = 0; i < 6; ++i) fig[w][i].push_back(v[i]);
        }
        for (int i = 0; i < 6; ++i)
            ratio[i].push_back(fig[1][i].back() > 0 ? fig[0][i].back() / fig[1][i].back() : 0);
    }
    const char* names[6] = {"request->down p50", "request->down p99", "request->down max",
                            "abort->up p50",     "abort->up p99",     "abort->up max"};
    std::printf("\nmedians over %d runs        orvex ms   cwdaemon ms   ratio orvex/cwdaemon\n",
                repeat);
    for (int i = 0; i < 6; ++i)
        std::printf("%-26s %8.2f   %11.2f   %8.2f\n", names[i], Median(fig[0][i]),
                    Median(fig[1][i]), Median(ratio[i]));
    return 0;
}
