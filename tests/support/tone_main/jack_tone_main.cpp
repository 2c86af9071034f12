// orvex_test_jack_tone [--steady] SERVER [NAME]: plays the tests' tone bursts (jack_tone_source.h),
// or with --steady one unbroken tone, into a
// port "NAME:out" (default "tone:out") of the JACK server SERVER until SIGTERM, and prints "first
// <ns>" once, the monotonic time of the signal's first sample, then "burst <k> <ns>" for each
// burst played, the monotonic time its first sample entered the server. A process of its own
// because one process's libjack speaks to one server: a test that records another server runs this
// beside it.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "support/jack_tone_source.h"

namespace {
volatile std::sig_atomic_t stop = 0;
void OnSignal(int) { stop = 1; }
}  // namespace

int main(int argc, char** argv) {
    const bool steady = argc > 1 && std::strcmp(argv[1], "--steady") == 0;
    if (steady) {
        --argc;
        ++argv;
    }
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: orvex_test_jack_tone [--steady] SERVER [NAME]\n");
        return 2;
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    orvex::test::JackToneSource source(argv[1], argc == 3 ? argv[2] : "tone", steady);
    // While other tests start and stop servers of their own, libjack's shared registry can refuse
    // a first client for a moment ("Init not done"); a few tries over two seconds ride that out.
    bool open = false;
    for (int attempt = 0; attempt < 20 && !open && !stop; ++attempt) {
        open = source.Open();
        if (!open) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!open) {
        std::fprintf(stderr, "orvex_test_jack_tone: cannot open a client on %s\n", argv[1]);
        return 1;
    }
    bool told = false;
    int64_t bursts = 0;
    while (!stop) {
        if (!told && source.FirstSampleNs() != 0) {
            std::printf("first %lld\n", static_cast<long long>(source.FirstSampleNs()));
            std::fflush(stdout);
            told = true;
        }
        for (; bursts < source.BurstsStamped(); ++bursts)
            std::printf("burst %lld %lld\n", static_cast<long long>(bursts),
                        static_cast<long long>(source.BurstNs(bursts)));
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    source.Close();
    return 0;
}
