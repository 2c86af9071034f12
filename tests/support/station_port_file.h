#pragma once
// Starting orvex-keyd on a port the system picks, for every test, benchmark and soak run that
// starts it as a child process: the arguments that ask for a free port on 127.0.0.1 and for the
// port file (--port-file), and the wait for the port written there. Whoever starts the process
// keeps its own way of starting it (QProcess, fork and exec, with or without real-time
// priority); nothing reads the port out of the station's report. Any thread; the wait sleeps.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvex::test {

class StationPortFile {
public:
    // A private folder of its own under the system's temporary folder, removed again at the end.
    StationPortFile();
    ~StationPortFile();
    StationPortFile(const StationPortFile&) = delete;
    StationPortFile& operator=(const StationPortFile&) = delete;

    // "--listen 127.0.0.1:0 --port-file <path>", to add to orvex-keyd's arguments.
    std::vector<std::string> Args() const;

    // The port orvex-keyd wrote, or 0 while it has not (yet). For a caller that waits its own
    // way (an event loop that must keep running).
    std::uint16_t Port() const;

    // The port orvex-keyd wrote, once it listens; 0 when `running` turns false first or `capMs`
    // passes (it then never listened: a bad option, a port it could not open).
    std::uint16_t WaitForPort(const std::function<bool()>& running, int capMs) const;

    const std::string& path() const { return path_; }

private:
    std::string dir_;
    std::string path_;
};

}  // namespace orvex::test
