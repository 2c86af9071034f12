#pragma once
// Load for the station benchmark: one busy process per core at normal priority, killed again
// by Stop() or at the end of its scope.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace orvex::bench {

class CpuHog {
public:
    void Start() {
        const long cores = sysconf(_SC_NPROCESSORS_ONLN);
        for (long i = 0; i < cores; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile unsigned long x = 0;
                for (;;) x = x * 1103515245u + 12345u;
            }
            pids_.push_back(pid);
        }
    }
    void Stop() {
        for (pid_t p : pids_) {
            kill(p, SIGKILL);
            waitpid(p, nullptr, 0);
        }
        pids_.clear();
    }
    ~CpuHog() { Stop(); }

private:
    std::vector<pid_t> pids_;
};

}  // namespace orvex::bench
