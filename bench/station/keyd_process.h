#pragma once
// orvex-keyd as a child process of the station benchmark: started with fork and exec (its
// report collected from one pipe by a reader thread), on a free port of 127.0.0.1 read from its
// port file (support/station_port_file.h), stopped with SIGTERM. Used from the benchmark's main
// thread.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/station_port_file.h"

namespace orvex::bench {

class KeydProcess {
public:
    bool Start(const std::string& path, std::vector<std::string> args) {
        for (const std::string& a : portFile_.Args()) args.push_back(a);
        int out[2];
        if (pipe(out) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(out[0]);
            std::vector<char*> argv{const_cast<char*>(path.c_str())};
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        fd_ = out[0];
        reader_ = std::thread([this] {
            char buf[4096];
            ssize_t n;
            while ((n = read(fd_, buf, sizeof buf)) > 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                text_.append(buf, size_t(n));
            }
        });
        port_ = portFile_.WaitForPort(
            [this] {
                int status = 0;
                return waitpid(pid_, &status, WNOHANG) == 0;
            },
            5000);
        return port_ != 0;
    }
    int Stop() {
        int status = 0;
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        return status;
    }
    ~KeydProcess() { Stop(); }
    uint16_t port() const { return port_; }
    std::string text() {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }

private:
    orvex::test::StationPortFile portFile_;
    pid_t pid_ = -1;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::mutex mutex_;
    std::string text_;
    std::thread reader_;
};

}  // namespace orvex::bench
