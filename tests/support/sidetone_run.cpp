#include "support/sidetone_run.h"

#include <dlfcn.h>
#include <jack/jack.h>
#include <time.h>

#include <algorithm>
#include <cmath>

extern char** environ;

namespace orvex::test {

void SleepUntil(int64_t ns) {
    timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

std::unique_ptr<JackOutput> JackOutputTo(const std::string& server, double marginMs) {
    AudioOutputOptions options;
    options.jackServer = server;
    options.jackConnect = false;
    options.marginMs = marginMs;
    return std::make_unique<JackOutput>(options);
}

bool PipeWiresLibJack() {
    Dl_info info{};
    return dladdr(reinterpret_cast<void*>(&jack_client_open), &info) != 0 && info.dli_fname &&
           std::string(info.dli_fname).find("pipewire") != std::string::npos;
}

LibraryPathEnvironment::LibraryPathEnvironment(const char* dir) {
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("LD_LIBRARY_PATH=", 0) != 0) env_.push_back(*e);
    env_.push_back(std::string("LD_LIBRARY_PATH=") + dir);
    for (auto& e : env_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
}

}  // namespace orvex::test
