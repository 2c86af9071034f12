#include "support/station_port_file.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace orvex::test {

StationPortFile::StationPortFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvex-keyd-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
    path_ = (dir_.empty() ? pattern : dir_) + "/port";
}

StationPortFile::~StationPortFile() {
    if (dir_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::vector<std::string> StationPortFile::Args() const {
    return {"--listen", "127.0.0.1:0", "--port-file", path_};
}

std::uint16_t StationPortFile::Port() const {
    // The station replaces the file whole (a rename), so a file that is there is complete.
    std::ifstream file(path_);
    unsigned long port = 0;
    if (file >> port && port > 0 && port <= 65535) return static_cast<std::uint16_t>(port);
    return 0;
}

std::uint16_t StationPortFile::WaitForPort(const std::function<bool()>& running, int capMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(capMs);
    for (;;) {
        if (const std::uint16_t port = Port(); port != 0) return port;
        if (!running() || std::chrono::steady_clock::now() >= end) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace orvex::test
