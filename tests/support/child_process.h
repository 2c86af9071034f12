#pragma once
// A program of the build as a child process for the benchmarks, without an event loop: started
// with fork and exec (extra environment variables set in the child only), both output channels
// collected into one text by a reader thread, stopped with a signal and waited for. Its process
// id is there for what a benchmark reads from /proc. Used from one thread (the reader aside).

#include <sys/types.h>

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvex::test {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False when the pipe or the fork fails; a program that cannot be run exits with 127.
    bool Start(const std::string& path, const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& env = {});
    bool Running();
    pid_t pid() const { return pid_; }
    // Sends `signal` and waits for the end (SIGKILL after `capMs`); the wait status, or -1 when
    // it was not running.
    int Stop(int signal, int capMs = 10000);
    // Everything written so far.
    std::string Text();
    // Waits up to `capMs` until `text` shows (false when the process ended first).
    bool WaitFor(const std::string& text, int capMs);

private:
    pid_t pid_ = -1;
    int status_ = -1;
    int fd_ = -1;
    std::mutex mutex_;
    std::string text_;
    std::thread reader_;
};

// The CPU time (user + system) the process `pid` has used so far, in seconds, from
// /proc/<pid>/stat; negative when it cannot be read.
double ProcessCpuSeconds(pid_t pid);

}  // namespace orvex::test
