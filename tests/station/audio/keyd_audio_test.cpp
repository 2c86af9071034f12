// orvex-keyd's receive audio through a real JACK server (dummy driver, private name): a tone
// source of the test plays into the port the station captures; clients on loopback identify,
// take the extended link and ask for audio, or do not. What each of them receives is decoded.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <optional>
#include <vector>

#include "domain/link/audio_messages.h"
#include "domain/link/link_auth.h"
#include "domain/link/link_messages.h"
#include "e2e/processes.h"
#include "support/jack_dummy.h"
#include "support/jack_tone_source.h"
#include "support/library_thread_skip.h"
#include "support/station_audio_client.h"
#include "support/udp_peer.h"

namespace orvex::station {
namespace {

using test::Datagram;

const std::uint8_t* Bytes(const QByteArray& b) {
    return reinterpret_cast<const std::uint8_t*>(b.constData());
}

QByteArray AsBytes(const std::uint8_t* b, std::size_t n) {
    return QByteArray(reinterpret_cast<const char*>(b), int(n));
}

using AudioClient = test::StationAudioClient;

class KeydAudio : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.Running()) GTEST_SKIP() << "no JACK server: " << server_.Error();
        // The source is a process of its own: this one keeps no JACK thread, so that starting
        // the station (a fork) stays a fork of a process the thread sanitizer can follow.
        ASSERT_TRUE(tone_.Start(e2e::BinaryDir() + "/tests/support/orvex_test_jack_tone",
                                {QString::fromStdString(server_.Name())}));
        ASSERT_TRUE(tone_.WaitFor("first ")) << qPrintable(tone_.Err());
    }
    void TearDown() override {
        if (keyd_.Running()) keyd_.StopWith(SIGTERM);
        if (tone_.Running()) tone_.StopWith(SIGTERM);
        server_.Stop();
    }

    bool StartKeyd(QStringList extra = {}) {
        QStringList args{"--id",
                         "JA1ZZZ",
                         "--rx-audio",
                         QStringLiteral("tone:out"),
                         "--rx-audio-server",
                         QString::fromStdString(server_.Name())};
        args << extra;
        if (!keyd_.Start(args)) return false;
        return keyd_.WaitFor("receive audio: capturing");
    }

    QString KeyFile() {
        const QString path = dir_.filePath("station.key");
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write("open sesame\n");
        return path;
    }

    std::unique_ptr<test::DummyJackServer> started_ = test::StartDummyJackServer(256);
    test::DummyJackServer& server_ = *started_;
    e2e::Child tone_;
    e2e::Keyd keyd_;
    QTemporaryDir dir_;
};

// The frames that come are the captured signal: numbered one by one, captured one frame apart,
// each carrying the frame before it again, and decoding to the tone bursts in their order.
TEST_F(KeydAudio, TheAskingClientHearsTheCapturedSignalInOrder) {
    ASSERT_TRUE(StartKeyd()) << qPrintable(keyd_.Out());
    AudioClient client(keyd_.port(), nullptr);
    ASSERT_TRUE(client.Join());
    EXPECT_TRUE(client.offer().audio) << "the offer says audio can be had";
    client.Stream(1500, true);
    ASSERT_GT(client.audio().size(), 150u) << qPrintable(keyd_.Out());

    // In order, one frame apart on the capture clock (a machine under load may drop a datagram
    // on loopback, or the input may restart its count after an overrun).
    const test::HeardAudio heard = test::DecodeHeard(client.audio(), 50.0);
    ASSERT_TRUE(heard.decoded);
    EXPECT_EQ(heard.frameSamples, 240);
    EXPECT_TRUE(heard.sameLength);
    EXPECT_TRUE(heard.inOrder);
    EXPECT_TRUE(heard.carryPrevious);
    EXPECT_LE(heard.gaps, 3u) << "frames lost on loopback";
    EXPECT_LE(heard.offClock, 3) << "frames off the 5 ms capture clock";
    for (const QByteArray& bytes : client.audio()) {
        link::AudioFrame f;
        ASSERT_EQ(link::DecodeAudio(Bytes(bytes), std::size_t(bytes.size()), f),
                  link::DecodeResult::Ok);
        EXPECT_FALSE(f.hasMac);
    }
    // The bursts: each onset after a silence, and the frequency of its middle, in order.
    const std::vector<test::HeardBurst> bursts = test::FindBursts(heard.pcm);
    ASSERT_GE(bursts.size(), 8u);
    // Each burst's frequency is one step of 125 Hz above the one before (modulo the eight).
    for (std::size_t i = 1; i < bursts.size(); ++i) {
        double step = bursts[i].hz - bursts[i - 1].hz;
        if (step < -400) step += 1000;
        EXPECT_NEAR(step, 125.0, 40.0) << "burst " << i << " of " << bursts.size();
    }
    keyd_.StopWith(SIGTERM);
    EXPECT_TRUE(keyd_.Out().contains("receive audio: sending to")) << qPrintable(keyd_.Out());
}

// Nothing goes to a stranger, to the admitted client before it asks, or to one that asks
// without proving the pass phrase; a client of the design is never offered audio at all.
TEST_F(KeydAudio, NothingGoesToWhoeverDidNotAskOrProve) {
    ASSERT_TRUE(StartKeyd({"--key-file", KeyFile()})) << qPrintable(keyd_.Out());
    AudioClient client(keyd_.port(), "open sesame");
    ASSERT_TRUE(client.Join());
    ASSERT_TRUE(client.offer().hasMac);
    EXPECT_TRUE(client.offer().audio);

    // A stranger asks, signed with nothing it could know.
    test::UdpPeer stranger;
    std::uint8_t bytes[64];
    const std::size_t n = link::EncodeAudioRequest({1, true, false}, false, bytes, sizeof bytes);
    stranger.SendTo(AsBytes(bytes, n), keyd_.port());

    // The admitted client streams without asking, then asks unsigned: still nothing.
    client.Stream(600, false);
    client.SendRequest(true, false);
    client.Stream(600, false);
    EXPECT_TRUE(client.audio().empty()) << client.audio().size() << " frames";
    for (const Datagram& d : stranger.ReceiveAll()) {
        link::AudioFrame f;
        EXPECT_NE(link::DecodeAudio(Bytes(d.bytes), std::size_t(d.bytes.size()), f),
                  link::DecodeResult::Ok)
            << "the stranger got audio";
    }

    // Signed, it is heard, every frame signed under the session's key.
    client.Stream(800, true);
    ASSERT_GT(client.audio().size(), 50u);
    for (const QByteArray& a : client.audio())
        ASSERT_TRUE(link::Verify(client.session(), Bytes(a), std::size_t(a.size())));

    // Asking to stop stops it.
    client.SendRequest(false);
    client.Stream(300, false);
    const std::size_t heard = client.audio().size();
    client.Stream(500, false);
    EXPECT_EQ(client.audio().size(), heard);
    keyd_.StopWith(SIGTERM);
}

// A client of the one-byte stream takes no offer and never asks: it is offered the extension,
// and gets nothing else but what the design answers.
TEST_F(KeydAudio, AClientOfTheDesignNeverReceivesAudio) {
    ASSERT_TRUE(StartKeyd()) << qPrintable(keyd_.Out());
    test::UdpPeer design;
    design.SendTo("JA1ZZZ", keyd_.port());
    const auto ok = design.Receive();
    ASSERT_TRUE(ok && ok->bytes == "OK");
    QElapsedTimer clock;
    clock.start();
    int audio = 0, other = 0;
    while (clock.elapsed() < 1500) {
        design.SendTo(QByteArray(1, char(0)), keyd_.port());
        for (const Datagram& d : design.ReceiveAll()) {
            link::AudioFrame f;
            if (link::DecodeAudio(Bytes(d.bytes), std::size_t(d.bytes.size()), f) ==
                link::DecodeResult::Ok)
                ++audio;
            else
                ++other;
        }
        QThread::msleep(5);
    }
    EXPECT_EQ(audio, 0);
    EXPECT_LE(other, 3) << "the offers, at most three";
    keyd_.StopWith(SIGTERM);
    EXPECT_FALSE(keyd_.Out().contains("receive audio: sending to")) << qPrintable(keyd_.Out());
}

// A sound card input by name (alsa:NAME) that is not there: said once, tried again each second,
// and the keying goes on.
TEST_F(KeydAudio, AMissingSoundCardInputIsLoggedOnceAndKeyingGoesOn) {
    ASSERT_TRUE(keyd_.Start({"--id", "JA1ZZZ", "--rx-audio", "alsa:no such card"}))
        << qPrintable(keyd_.Out());
    ASSERT_TRUE(keyd_.WaitFor("receive audio: alsa:no such card: "));
    AudioClient client(keyd_.port(), nullptr);
    ASSERT_TRUE(client.Join());
    client.Stream(2200, true);
    EXPECT_TRUE(client.audio().empty());
    keyd_.StopWith(SIGTERM);
    EXPECT_EQ(keyd_.Out().count("receive audio: alsa:no such card"), 1) << qPrintable(keyd_.Out());
    EXPECT_TRUE(keyd_.Out().contains("extended stream from"));
}

TEST_F(KeydAudio, AStationWithoutRxAudioOffersNone) {
    e2e::Keyd plain;
    ASSERT_TRUE(plain.Start({"--id", "JA1ZZZ"}));
    AudioClient client(plain.port(), nullptr);
    ASSERT_TRUE(client.Join());
    EXPECT_FALSE(client.offer().audio);
    client.Stream(600, true);
    EXPECT_TRUE(client.audio().empty());
    plain.StopWith(SIGTERM);
}

// The keying never waits for the sound input: a station whose source is not there says so
// once, keys as ever, and starts capturing when the source appears.
TEST_F(KeydAudio, AMissingSourceIsLoggedOnceAndRetriedWhileKeyingGoesOn) {
    ORVEX_SKIP_IF_LIBRARY_THREADS_END("libjack");
    QStringList args{"--id",
                     "JA1ZZZ",
                     "--rx-audio",
                     "late:out",
                     "--rx-audio-server",
                     QString::fromStdString(server_.Name())};
    ASSERT_TRUE(keyd_.Start(args)) << qPrintable(keyd_.Out());
    ASSERT_TRUE(keyd_.WaitFor("receive audio: late:out"));
    AudioClient client(keyd_.port(), nullptr);
    ASSERT_TRUE(client.Join());
    client.Stream(2500, true);
    EXPECT_TRUE(client.audio().empty());
    ASSERT_TRUE(keyd_.WaitFor("extended stream from"));  // reads what the station printed so far
    EXPECT_EQ(keyd_.Out().count("receive audio: late:out"), 1) << qPrintable(keyd_.Out());
    // The source comes: within the second's retry the station captures it and the asking
    // client hears it.
    // (A process of its own, as a source a rig's operator starts would be.)
    e2e::Child late;
    ASSERT_TRUE(late.Start(e2e::BinaryDir() + "/tests/support/orvex_test_jack_tone",
                           {QString::fromStdString(server_.Name()), "late"}));
    ASSERT_TRUE(late.WaitFor("first ")) << qPrintable(late.Err());
    ASSERT_TRUE(keyd_.WaitFor("receive audio: capturing late:out")) << qPrintable(keyd_.Out());
    client.Stream(1500, true);
    EXPECT_GT(client.audio().size(), 100u);
    keyd_.StopWith(SIGTERM);
    EXPECT_TRUE(keyd_.Out().contains("extended stream from"));
}

}  // namespace
}  // namespace orvex::station
