// orvex-keyd's audio thread cuts the input's blocks into frames, and every frame carries its
// first sample's capture time, whether the input's block times jitter (the count's time holds)
// or jump. A jump of more than a frame (an input that started again, or began with a block of
// silence well before its real ones) also has the frame begun before it left unsent, so that no
// frame joins the sound from both sides; a smaller one only times the samples anew.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "domain/link/audio_messages.h"
#include "platform/realtime/mono_clock.h"
#include "station/audio/audio_sender.h"

namespace orvex::station {
namespace {

struct Case {
    const char* name;
    int jumpAtBlock;        // the block whose time is off the count (-1: none)
    std::int64_t offsetNs;  // how far off: beyond 2 ms a jump, within it jitter
    bool jumpHoldsOn;       // the blocks after the jump follow it (a jump) or the count (jitter)
};

const Case kCases[] = {
    {"no jump", -1, 0, false},
    {"1 ms of jitter on one block", 5, 1'000'000, false},
    {"the input started again 50 ms later, mid-frame", 5, 50'000'000, true},
    {"the input 3 ms later, less than a frame: timed anew, nothing dropped", 5, 3'000'000, true},
    {"a block 40 ms early (a device's first silence), then the real ones", 1, 40'000'000, true},
};

TEST(AudioSenderFrames, EveryFrameCarriesItsFirstSamplesTime) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int station = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int client = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t n = sizeof a;
        ::getsockname(client, reinterpret_cast<sockaddr*>(&a), &n);

        OpusSettings codec;  // 240 samples, 5 ms
        AudioSender sender(station, codec);
        ASSERT_TRUE(sender.Start().ok);
        AudioListener listener;
        listener.to = Endpoint::Ipv4(0x7F000001, ntohs(a.sin_port));
        listener.untilNs = MonotonicNs() + 10 * kNsPerS;
        sender.SetListener(listener);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

        // Blocks of 128 as PortAudio's ALSA device hands them; where each sample was captured.
        constexpr int kBlock = 128;
        constexpr std::int64_t kStartNs = 1'000'000'000'000;
        std::vector<std::int64_t> sampleNs;
        float block[kBlock] = {};
        std::int64_t shift = 0;
        for (int b = 0; b < 40; ++b) {
            std::int64_t t = kStartNs + std::int64_t(b) * kBlock * kNsPerS / 48000 + shift;
            if (b == c.jumpAtBlock) {
                t += c.offsetNs;
                if (c.jumpHoldsOn) shift += c.offsetNs;
            }
            for (int i = 0; i < kBlock; ++i) block[i] = 0.1f * float(i % 16);
            for (int i = 0; i < kBlock; ++i)
                sampleNs.push_back(b == c.jumpAtBlock && !c.jumpHoldsOn
                                       ? t - c.offsetNs + std::int64_t(i) * kNsPerS / 48000
                                       : t + std::int64_t(i) * kNsPerS / 48000);
            sender.OnCapture(block, kBlock, t);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sender.Stop();

        std::vector<std::uint64_t> times;
        std::uint8_t buf[2048];
        for (ssize_t got; (got = ::recv(client, buf, sizeof buf, MSG_DONTWAIT)) > 0;) {
            link::AudioFrame f;
            ASSERT_EQ(link::DecodeAudio(buf, std::size_t(got), f), link::DecodeResult::Ok);
            EXPECT_EQ(f.sequence, times.size()) << "numbered one by one from 0";
            times.push_back(f.captureMicros);
        }
        ::close(station);
        ::close(client);

        // Where the frames must start: every 240 samples of an unbroken run, a new run at the
        // jump (the samples since the last whole frame before it are not sent).
        std::vector<std::int64_t> expected;
        std::vector<std::size_t> runs = {0};
        if (c.jumpHoldsOn && c.offsetNs > 5'000'000)
            runs.push_back(std::size_t(c.jumpAtBlock * kBlock));
        runs.push_back(sampleNs.size());
        for (std::size_t r = 0; r + 1 < runs.size(); ++r)
            for (std::size_t s = runs[r]; s + 240 <= runs[r + 1]; s += 240)
                expected.push_back(sampleNs[s]);
        ASSERT_EQ(times.size(), expected.size());
        for (std::size_t i = 0; i < times.size(); ++i)
            EXPECT_NEAR(double(times[i]), double(expected[i] / kNsPerUs), 30.0) << "frame " << i;
    }
}

}  // namespace
}  // namespace orvex::station
