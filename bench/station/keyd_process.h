#pragma once
// orvex-keyd as a child process of the station and receive benchmarks (support/child_process.h):
// its report collected from one pipe, on a free port of 127.0.0.1 read from its port file
// (support/station_port_file.h), stopped with SIGTERM. Used from the benchmark's main thread.

#include <signal.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/station_port_file.h"

namespace orvex::bench {

class KeydProcess {
public:
    bool Start(const std::string& path, std::vector<std::string> args) {
        for (const std::string& a : portFile_.Args()) args.push_back(a);
        if (!child_.Start(path, args)) return false;
        port_ = portFile_.WaitForPort([this] { return child_.Running(); }, 5000);
        return port_ != 0;
    }
    ~KeydProcess() { Stop(); }
    int Stop() { return child_.Stop(SIGTERM); }
    uint16_t port() const { return port_; }
    std::string text() { return child_.Text(); }
    orvex::test::ChildProcess& child() { return child_; }

private:
    orvex::test::StationPortFile portFile_;
    orvex::test::ChildProcess child_;
    uint16_t port_ = 0;
};

}  // namespace orvex::bench
