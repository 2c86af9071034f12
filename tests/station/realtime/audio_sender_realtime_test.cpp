// orvex-keyd's audio thread is real-time code, as is the capture callback that feeds it: per
// block and per frame they must not allocate, free or take a mutex, whether nobody listens, a
// plain listener or a signing one, through a change of listener. The sound card input's own
// callback is counted too, on a real device: PipeWire's ALSA device of a private daemon.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <thread>

#include "domain/link/audio_messages.h"
#include "platform/audio/portaudio_capture.h"
#include "platform/realtime/mono_clock.h"
#include "platform/realtime/rt_section.h"
#include "station/audio/audio_sender.h"
#include "support/library_thread_skip.h"
#include "support/private_pipewire.h"
#include "support/rt_calls/rt_calls.h"

namespace orvex::station {
namespace {

class Socket {
public:
    Socket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
    }
    ~Socket() { ::close(fd_); }
    int fd() const { return fd_; }
    uint16_t port() const { return port_; }
    int Drain() {
        int frames = 0;
        uint8_t buf[2048];
        while (::recv(fd_, buf, sizeof buf, MSG_DONTWAIT) > 0) ++frames;
        return frames;
    }

private:
    int fd_;
    uint16_t port_ = 0;
};

TEST(AudioSenderRealtime, CapturingEncodingAndSendingAllocateNothingAndTakeNoLock) {
    if (!orvex::test::RtCallsCounted()) GTEST_SKIP() << "the allocator is the sanitizer's";
    Socket station, client;
    OpusSettings codec;
    AudioSender sender(station.fd(), codec);
    const Outcome started = sender.Start();
    ASSERT_TRUE(started.ok) << qPrintable(started.error);

    AudioListener plain;
    plain.to = Endpoint::Ipv4(0x7F000001, client.port());
    AudioListener signing = plain;
    signing.sign = true;
    signing.key.bytes[0] = 7;

    const orvex::test::RtCalls before = orvex::test::RtCalls::Now();
    float block[256];
    int64_t t = MonotonicNs();
    int received = 0;
    for (int b = 0; b < 600; ++b) {
        // As the input's thread runs it: a real-time section around each block.
        {
            rt::Section section;
            for (int i = 0; i < 256; ++i) block[i] = 0.3f * std::sin(0.07f * float(b * 256 + i));
            sender.OnCapture(block, 256, t);
            if (b == 100) {
                plain.untilNs = MonotonicNs() + kNsPerS * 10;
                sender.SetListener(plain);
            }
            if (b == 300) {
                signing.untilNs = MonotonicNs() + kNsPerS * 10;
                sender.SetListener(signing);
            }
            if (b == 500) sender.SetListener(AudioListener{});
        }
        t += 256 * kNsPerS / 48000;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        received += client.Drain();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    received += client.Drain();
    const orvex::test::RtCalls seen = orvex::test::RtCalls::Now() - before;
    sender.Stop();
    orvex::test::ExpectNoRtCalls(seen, "in the capture callback or on the audio thread");
    // 400 blocks of 256 listened to: 426 frames of 240, give or take the edges.
    EXPECT_GT(received, 400);
    EXPECT_LT(received, 440);
    EXPECT_EQ(sender.Counts().framesSent, uint64_t(received));
    EXPECT_EQ(sender.Counts().framesCaptured, uint64_t(600 * 256 / 240));
}

#if defined(ORVEX_HAVE_PIPEWIRE)
// PortAudio's callback with its capture time, into the sender, for a second of blocks.
TEST(AudioSenderRealtime, TheSoundCardInputsCallbackAllocatesNothingAndTakesNoLock) {
    ORVEX_SKIP_IF_LIBRARY_THREADS_END("PortAudio");
    if (!orvex::test::RtCallsCounted()) GTEST_SKIP() << "the allocator is the sanitizer's";
    if (const std::string why = orvex::test::PrivatePipeWire::WhyNotInstalled(true); !why.empty())
        GTEST_SKIP() << why;
    orvex::test::PrivatePipeWire pw;
    ASSERT_TRUE(pw.Start()) << pw.Error();
    Socket station, client;
    AudioSender sender(station.fd(), OpusSettings{});
    ASSERT_TRUE(sender.Start().ok);
    AudioListener listener;
    listener.to = Endpoint::Ipv4(0x7F000001, client.port());
    listener.untilNs = MonotonicNs() + kNsPerS * 10;
    sender.SetListener(listener);

    PortAudioCapture capture("pipewire");
    std::string why;
    ASSERT_TRUE(capture.Open(sender, &why)) << why;
    const orvex::test::RtCalls before = orvex::test::RtCalls::Now();
    const std::uint64_t capturedBefore = sender.Counts().framesCaptured;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const orvex::test::RtCalls seen = orvex::test::RtCalls::Now() - before;
    const std::uint64_t captured = sender.Counts().framesCaptured - capturedBefore;
    EXPECT_FALSE(capture.Gone());
    capture.Close();
    sender.Stop();
    orvex::test::ExpectNoRtCalls(seen, "in PortAudio's capture callback or on the audio thread");
    // A second of 5 ms frames, give or take the device's start.
    EXPECT_GT(captured, 150u);
    EXPECT_LT(captured, 210u);
    EXPECT_GT(client.Drain(), 150);
}
#endif

}  // namespace
}  // namespace orvex::station
