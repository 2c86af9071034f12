// orvex-keyd's receive audio from a sound card input by name (--rx-audio alsa:NAME), through a
// real sound server: a private PipeWire with WirePlumber and a null sink, started by the test
// (support/private_pipewire.h), and its ALSA plugin as the device, as a desktop with
// pipewire-alsa offers it to every ALSA program under the name "pipewire". pw-play plays the
// tests' tone bursts into the sink; the capture records the sink's monitor, which WirePlumber
// makes the default source of a graph without a microphone. A client of the station proves the
// pass phrase, asks for audio and decodes what comes. Then the server goes away under the open
// capture and comes back, hangs for a while (SIGSTOP) and goes on, and a name that is not there
// is tried: the station says so once, tries again, and keys through all of it.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <vector>

#include "domain/link/audio_messages.h"
#include "domain/link/byte_link.h"
#include "domain/link/link_auth.h"
#include "e2e/processes.h"
#include "platform/realtime/mono_clock.h"
#include "support/jack_tone_source.h"
#include "support/library_thread_skip.h"
#include "support/private_pipewire.h"
#include "support/station_audio_client.h"

namespace orvex::station {
namespace {

#if defined(ORVEX_HAVE_PIPEWIRE)

constexpr const char* kDevice = "alsa:pipewire";
constexpr int kFrameSamples = 480;  // --rx-audio-frame 10

// The tests' tone bursts (jack_tone_source.h), `seconds` of them, as a 16-bit mono WAV file.
bool WriteBursts(const QString& path, int seconds) {
    const std::uint32_t frames = std::uint32_t(seconds) * 48000;
    QByteArray wav;
    const auto u32 = [&wav](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) wav.append(char((v >> (8 * i)) & 0xFF));
    };
    const auto u16 = [&wav](std::uint16_t v) {
        wav.append(char(v & 0xFF));
        wav.append(char(v >> 8));
    };
    wav.append("RIFF");
    u32(36 + frames * 2);
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(48000);
    u32(48000 * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(frames * 2);
    for (std::uint32_t n = 0; n < frames; ++n)
        u16(std::uint16_t(std::int16_t(std::lround(test::JackToneSource::Sample(n) * 32767.0f))));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(wav) == wav.size();
}

class KeydAlsaAudio : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = test::PrivatePipeWire::WhyNotInstalled(true); !why.empty())
            GTEST_SKIP() << why;
        // Installed, so it must start: a daemon that does not is a fault of this machine's
        // sound stack that the test has to show.
        ASSERT_TRUE(pw_.Start()) << pw_.Error();
        ASSERT_TRUE(WriteBursts(dir_.filePath("bursts.wav"), 30));
    }
    void TearDown() override {
        if (keyd_.Running()) keyd_.StopWith(SIGTERM);
        if (player_.Running()) player_.StopWith(SIGTERM);
        pw_.Stop();
    }

    // The bursts into the null sink (the default one), from their start.
    bool Play() {
        if (player_.Running()) player_.StopWith(SIGTERM);
        return player_.Start(QStringLiteral("pw-play"), {dir_.filePath("bursts.wav")});
    }

    QString KeyFile() {
        const QString path = dir_.filePath("station.key");
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write("open sesame\n");
        return path;
    }

    bool StartKeyd(const QString& device) {
        return keyd_.Start({"--id", "JA1ZZZ", "--key-file", KeyFile(), "--rx-audio", device,
                            "--rx-audio-frame", "10"});
    }

    // The bursts playing into PipeWire and the station capturing them from its ALSA device.
    void StartCapturing() {
        ASSERT_TRUE(Play()) << qPrintable(player_.Err());
        ASSERT_TRUE(StartKeyd(kDevice)) << qPrintable(keyd_.Out());
        ASSERT_TRUE(keyd_.WaitFor(QStringLiteral("receive audio: capturing alsa:pipewire")))
            << qPrintable(keyd_.Out());
    }

    // The client keys for 100 ms; true once the station has played the key-down.
    bool Keys(test::StationAudioClient& client) {
        const int before = keyd_.Out().count(QStringLiteral("key down at"));
        client.Stream(100, true, true, link::kKeyBit);
        client.Stream(100, true);
        return e2e::WaitUntil(
            [&] { return keyd_.Out().count(QStringLiteral("key down at")) > before; }, 5000);
    }

    // What the client heard of the bursts, checked: frames of the configured length, in order,
    // one frame apart on the capture clock, decoding to whole bursts in their order and at one
    // level.
    void ExpectTheBursts(const std::vector<QByteArray>& audio, std::size_t atLeast) {
        ASSERT_GE(audio.size(), atLeast) << qPrintable(keyd_.Out());
        const test::HeardAudio heard = test::DecodeHeard(audio, 50.0);
        ASSERT_TRUE(heard.decoded);
        EXPECT_EQ(heard.frameSamples, kFrameSamples);
        EXPECT_TRUE(heard.sameLength);
        EXPECT_TRUE(heard.inOrder);
        EXPECT_TRUE(heard.carryPrevious);
        EXPECT_LE(heard.gaps, 3u) << "frames lost on loopback";
        EXPECT_LE(heard.offClock, 3) << "frames off the 10 ms capture clock";
        const std::vector<test::HeardBurst> bursts = test::FindBursts(heard.pcm);
        ASSERT_GE(bursts.size(), std::size_t(atLeast) * kFrameSamples / 4800 * 3 / 4);
        // Each burst against the one before it and against the same tone eight bursts (800 ms)
        // earlier. A sound server on a loaded machine may miss a cycle now and then, which
        // spoils the burst it falls in (and so one or two of these comparisons): a burst or two
        // may be unlike, not more.
        int unlike = 0;
        QString which;
        for (std::size_t i = 1; i < bursts.size(); ++i) {
            // One step of 125 Hz above the one before (modulo the eight).
            double step = bursts[i].hz - bursts[i - 1].hz;
            if (step < -400) step += 1000;
            bool like = std::fabs(step - 125.0) <= 40.0;
            // Every sample kept, where no frame was lost: the same tone eight bursts later, to
            // the sample but for the codec's noise at the onset, and at its level (the codec
            // gives each tone a level of its own, within a decibel of the others). Not against
            // the first burst: the encoder starts from nothing, and its first cycles come out
            // softer.
            if (i >= 9) {
                if (heard.gaps == 0)
                    like =
                        like && std::fabs(double(bursts[i].onset - bursts[i - 8].onset) -
                                          double(8 * test::JackToneSource::kPeriodSamples)) <= 8.0;
                like = like &&
                       std::fabs(20 * std::log10(bursts[i].level / bursts[i - 8].level)) <= 0.5;
            }
            like = like && std::fabs(20 * std::log10(bursts[i].level / bursts[0].level)) <= 2.0;
            if (!like) {
                ++unlike;
                which += QStringLiteral("\n  burst %1: onset %2, %3 Hz, level %4")
                             .arg(i)
                             .arg(bursts[i].onset)
                             .arg(bursts[i].hz)
                             .arg(bursts[i].level);
            }
        }
        EXPECT_LE(unlike, 2) << bursts.size() << " bursts, unlike:" << qPrintable(which);
        // The source's 0.5 is an RMS of 0.35; the sound server mixes the mono file to the
        // stereo sink and the sink's monitor back to the mono capture, which adds up to 3 dB.
        EXPECT_GT(bursts[0].level, 0.25);
        EXPECT_LT(bursts[0].level, 0.75);
    }

    QTemporaryDir dir_;
    test::PrivatePipeWire pw_;
    e2e::Child player_;
    e2e::Keyd keyd_;
};

std::uint32_t Sequence(const QByteArray& datagram) {
    link::AudioFrame f;
    link::DecodeAudio(reinterpret_cast<const std::uint8_t*>(datagram.constData()),
                      std::size_t(datagram.size()), f);
    return f.sequence;
}
std::uint32_t FirstSequence(const std::vector<QByteArray>& audio) {
    return audio.empty() ? 0 : Sequence(audio.front());
}
std::uint32_t LastSequence(const std::vector<QByteArray>& audio) {
    return audio.empty() ? 0 : Sequence(audio.back());
}

// The operator's name for the PipeWire device, a client that proves the pass phrase, and the
// bursts come to it whole, in order, signed, one 10 ms frame apart on the station's clock.
TEST_F(KeydAlsaAudio, TheAskingClientHearsWhatTheSoundCardInputCaptures) {
    ORVEX_SKIP_IF_LIBRARY_THREADS_END("PortAudio");
    ASSERT_TRUE(Play()) << qPrintable(player_.Err());
    ASSERT_TRUE(StartKeyd(kDevice)) << qPrintable(keyd_.Out());
    ASSERT_TRUE(
        keyd_.WaitFor(QStringLiteral("receive audio: capturing alsa:pipewire into pipewire")))
        << qPrintable(keyd_.Out()) << qPrintable(keyd_.Err());
    test::StationAudioClient client(keyd_.port(), "open sesame");
    ASSERT_TRUE(client.Join());
    ASSERT_TRUE(client.offer().hasMac);
    EXPECT_TRUE(client.offer().audio);
    client.Stream(1500, true);
    ExpectTheBursts(client.audio(), 100);
    for (const QByteArray& a : client.audio())
        ASSERT_TRUE(link::Verify(client.session(),
                                 reinterpret_cast<const std::uint8_t*>(a.constData()),
                                 std::size_t(a.size())));
    EXPECT_TRUE(Keys(client)) << qPrintable(keyd_.Out());
    keyd_.StopWith(SIGTERM);
    EXPECT_TRUE(keyd_.Out().contains("receive audio: frames captured")) << qPrintable(keyd_.Out());
}

// The sound server goes away under the open capture: the station says so once, keys on,
// tries again each second without saying it again, and captures once the server is back.
TEST_F(KeydAlsaAudio, ADeviceThatVanishesIsLoggedOnceRetriedAndTakenBackWhileKeyingGoesOn) {
    ORVEX_SKIP_IF_LIBRARY_THREADS_END("PortAudio");
    ASSERT_NO_FATAL_FAILURE(StartCapturing());
    test::StationAudioClient client(keyd_.port(), "open sesame");
    ASSERT_TRUE(client.Join());
    client.Stream(800, true);
    ASSERT_GT(client.audio().size(), 40u) << qPrintable(keyd_.Out());

    pw_.StopDaemons();
    player_.WaitForExit();
    client.Stream(1200, true);
    ASSERT_TRUE(keyd_.WaitFor(QStringLiteral("receive audio: alsa:pipewire has gone")))
        << qPrintable(keyd_.Out());
    // Down for three retries: nothing comes, the key still keys, and nothing more is said.
    client.Stream(200, true);
    const std::uint32_t lastBefore = LastSequence(client.audio());
    client.ClearAudio();
    client.Stream(2500, true);
    EXPECT_TRUE(client.audio().empty()) << client.audio().size() << " frames without a device";
    EXPECT_TRUE(Keys(client)) << qPrintable(keyd_.Out());
    EXPECT_EQ(keyd_.Out().count(QStringLiteral("receive audio: alsa:pipewire")), 1)
        << "its end, and not one line per retry:\n"
        << qPrintable(keyd_.Out());

    client.ClearAudio();
    const std::int64_t backMicros = MonotonicNs() / kNsPerUs;
    ASSERT_TRUE(pw_.Start()) << pw_.Error();
    ASSERT_TRUE(Play()) << qPrintable(player_.Err());
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            client.Stream(50, true);
            return keyd_.Out().count(QStringLiteral("receive audio: capturing alsa:pipewire")) == 2;
        },
        10000))
        << qPrintable(keyd_.Out());
    client.Stream(1500, true);
    ASSERT_FALSE(client.audio().empty());
    // The numbers go on from the last frame before the server went (frames captured while it
    // was gone: none), and the first frame is the input's again: none holds what was captured
    // before the server went, nor carries that time.
    const std::uint32_t first = FirstSequence(client.audio());
    EXPECT_GT(first, lastBefore);
    EXPECT_LE(first, lastBefore + 3) << "frames lost on loopback";
    for (const QByteArray& a : client.audio()) {
        link::AudioFrame f;
        ASSERT_EQ(link::DecodeAudio(reinterpret_cast<const std::uint8_t*>(a.constData()),
                                    std::size_t(a.size()), f),
                  link::DecodeResult::Ok);
        EXPECT_GT(std::int64_t(f.captureMicros), backMicros) << "frame " << f.sequence;
    }
    ExpectTheBursts(client.audio(), 100);
    keyd_.StopWith(SIGTERM);
}

// The sound server hangs for a while under the open capture: PortAudio's stream stays open and
// silent even after the server goes on. The station takes a few silent seconds for a failure,
// says so once, opens the device again, and captures again once the server runs.
TEST_F(KeydAlsaAudio, ADeviceThatFallsSilentIsLoggedOnceAndOpenedAgain) {
    ORVEX_SKIP_IF_LIBRARY_THREADS_END("PortAudio");
    ASSERT_NO_FATAL_FAILURE(StartCapturing());
    test::StationAudioClient client(keyd_.port(), "open sesame");
    ASSERT_TRUE(client.Join());
    client.Stream(500, true);
    ASSERT_GT(client.audio().size(), 20u) << qPrintable(keyd_.Out());

    pw_.Freeze(true);
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            client.Stream(50, true);
            return keyd_.Out().contains(
                QStringLiteral("receive audio: alsa:pipewire delivers no sound"));
        },
        10000))
        << qPrintable(keyd_.Out());
    EXPECT_TRUE(Keys(client)) << qPrintable(keyd_.Out());
    client.Stream(1500, true);
    pw_.Freeze(false);
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            client.Stream(50, true);
            return keyd_.Out().count(QStringLiteral("receive audio: capturing alsa:pipewire")) == 2;
        },
        10000))
        << qPrintable(keyd_.Out());
    client.ClearAudio();
    client.Stream(1000, true);
    EXPECT_GT(client.audio().size(), 60u) << qPrintable(keyd_.Out());
    const QString out = keyd_.Out();
    EXPECT_EQ(out.count(QStringLiteral("receive audio: alsa:pipewire")), 1)
        << "one line for the silence, not one per try:\n"
        << qPrintable(out);
    keyd_.StopWith(SIGTERM);
}

// A name no input has: said once with the names there are, tried again each second, keying as
// ever.
TEST_F(KeydAlsaAudio, AMissingNameIsLoggedOnceWithTheNamesThereAreAndKeyingGoesOn) {
    // Only listed, never opened: no stream, no thread of PortAudio's, so the sanitizer's
    // build runs this one too.
    ASSERT_TRUE(StartKeyd(QStringLiteral("alsa:no such card"))) << qPrintable(keyd_.Out());
    ASSERT_TRUE(keyd_.WaitFor(QStringLiteral("receive audio: alsa:no such card: ")))
        << qPrintable(keyd_.Out());
    test::StationAudioClient client(keyd_.port(), "open sesame");
    ASSERT_TRUE(client.Join());
    EXPECT_TRUE(client.offer().audio);
    client.Stream(2500, true);
    EXPECT_TRUE(client.audio().empty());
    EXPECT_TRUE(Keys(client)) << qPrintable(keyd_.Out());
    keyd_.StopWith(SIGTERM);
    const QString out = keyd_.Out();
    EXPECT_EQ(out.count(QStringLiteral("receive audio: alsa:no such card")), 1) << qPrintable(out);
    // The names an operator can give instead, the server's own among them.
    EXPECT_TRUE(out.contains(QRegularExpression(
        QStringLiteral("no sound input named no such card \\(inputs: .*\"pipewire\""))))
        << qPrintable(out);
}

#else

TEST(KeydAlsaAudio, NeedsPipeWire) { GTEST_SKIP() << "built without PipeWire"; }

#endif

}  // namespace
}  // namespace orvex::station
