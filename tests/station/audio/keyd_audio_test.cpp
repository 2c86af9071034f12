// orvex-keyd's receive audio through a real JACK server (dummy driver, private name): a tone
// source of the test plays into the port the station captures; clients on loopback identify,
// take the extended link and ask for audio, or do not. What each of them receives is decoded.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <optional>
#include <vector>

#include "domain/link/audio_messages.h"
#include "domain/link/link_auth.h"
#include "domain/link/link_messages.h"
#include "e2e/processes.h"
#include "platform/codec/opus_codec.h"
#include "support/jack_dummy.h"
#include "support/jack_tone_source.h"
#include "support/library_thread_skip.h"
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

// A client of the station as Orvex is one: identifies, keys a design byte, takes the offer and
// streams extended datagrams; with `ask`, requests audio once a second; every audio datagram it
// receives is kept.
class AudioClient {
public:
    AudioClient(quint16 port, const char* passPhrase) : port_(port), passPhrase_(passPhrase) {}

    // Up to the offer; false when the station did not offer.
    bool Join() {
        peer_.SendTo("JA1ZZZ", port_);
        const auto ok = peer_.Receive();
        if (!ok || ok->bytes != "OK") return false;
        peer_.SendTo(QByteArray(1, char(0)), port_);
        for (;;) {
            const auto d = peer_.Receive();
            if (!d) return false;
            if (link::DecodeOffer(Bytes(d->bytes), std::size_t(d->bytes.size()), offer_) ==
                link::DecodeResult::Ok)
                break;
        }
        signing_ = offer_.hasMac;
        if (signing_ && passPhrase_ != nullptr) {
            link::LinkKey pass;
            if (!link::DerivePassKey(passPhrase_, offer_.salt, pass)) return false;
            link::DeriveSessionKey(pass, offer_.nonce, session_);
        }
        return true;
    }

    // `ms` of the extended stream (key up), asking for audio each second when `ask`.
    void Stream(int ms, bool ask, bool signRequests = true) {
        QElapsedTimer clock;
        clock.start();
        int64_t nextAsk = 0;
        while (clock.elapsed() < ms) {
            link::StatusDatagram d;
            d.count = link::kDefaultHistory;
            d.tickMicros = 5000;
            d.sequence = tick_++;
            std::uint8_t bytes[link::kMaxMessageSize];
            const std::size_t n = link::EncodeStatus(d, signing_, bytes, sizeof bytes);
            if (signing_) link::Sign(session_, bytes, n);
            peer_.SendTo(AsBytes(bytes, n), port_);
            if (ask && clock.elapsed() >= nextAsk) {
                SendRequest(true, signRequests);
                nextAsk += 1000;
            }
            Collect();
            QThread::msleep(5);
        }
        Collect();
    }

    void SendRequest(bool want, bool sign = true) {
        std::uint8_t bytes[64];
        const bool mac = signing_ && sign;
        const std::size_t n =
            link::EncodeAudioRequest({++request_, want, mac}, mac, bytes, sizeof bytes);
        if (mac) link::Sign(session_, bytes, n);
        peer_.SendTo(AsBytes(bytes, n), port_);
    }

    void Collect() {
        for (const Datagram& d : peer_.ReceiveAll()) {
            link::AudioFrame f;
            if (link::DecodeAudio(Bytes(d.bytes), std::size_t(d.bytes.size()), f) ==
                link::DecodeResult::Ok)
                audio_.push_back(d.bytes);
        }
    }

    const link::Offer& offer() const { return offer_; }
    const std::vector<QByteArray>& audio() const { return audio_; }
    const link::LinkKey& session() const { return session_; }
    test::UdpPeer& peer() { return peer_; }

private:
    test::UdpPeer peer_{1 << 20};
    quint16 port_;
    const char* passPhrase_;
    link::Offer offer_;
    link::LinkKey session_;
    bool signing_ = false;
    std::uint64_t tick_ = 0;
    std::uint32_t request_ = 0;
    std::vector<QByteArray> audio_;
};

// The frequency of every whole burst in `pcm` (one that starts after a silence and has 40 ms
// of signal), by its zero crossings from 10 to 40 ms in.
std::vector<double> BurstFrequencies(const std::vector<float>& pcm) {
    std::vector<double> out;
    std::size_t quiet = 0;
    for (std::size_t i = 0; i + 2400 < pcm.size(); ++i) {
        if (std::fabs(pcm[i]) < 0.02f) {
            ++quiet;
            continue;
        }
        if (quiet < 480) {
            quiet = 0;
            continue;  // not after a silence: the middle of a burst, or its first sample
        }
        quiet = 0;
        int crossings = 0;
        for (std::size_t k = i + 480; k < i + 1920; ++k)
            if ((pcm[k - 1] < 0) != (pcm[k] < 0)) ++crossings;
        out.push_back(crossings / 2.0 / 0.03);
        i += 2000;
    }
    return out;
}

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

    OpusFrameDecoder decoder;
    ASSERT_TRUE(decoder.Open(240));
    std::vector<float> pcm;
    std::uint32_t last = 0;
    std::uint64_t lastCapture = 0;
    std::uint32_t gaps = 0;
    int offClock = 0;
    for (std::size_t i = 0; i < client.audio().size(); ++i) {
        const QByteArray& bytes = client.audio()[i];
        link::AudioFrame f;
        ASSERT_EQ(link::DecodeAudio(Bytes(bytes), std::size_t(bytes.size()), f),
                  link::DecodeResult::Ok);
        EXPECT_EQ(f.frameSamples, 240);
        EXPECT_FALSE(f.hasMac);
        if (i > 0) {
            // In order, one frame apart on the capture clock (a machine under load may drop a
            // datagram on loopback, or the input may restart its count after an overrun).
            ASSERT_GT(f.sequence, last) << "in order";
            gaps += f.sequence - last - 1;
            const double step = double(f.captureMicros - lastCapture) / double(f.sequence - last);
            if (std::fabs(step - 5000.0) > 50.0) ++offClock;
            ASSERT_NE(f.previous, nullptr);
        }
        last = f.sequence;
        lastCapture = f.captureMicros;
        float out[240];
        ASSERT_TRUE(decoder.Decode(f.packet, f.packetSize, out));
        pcm.insert(pcm.end(), out, out + 240);
    }
    EXPECT_LE(gaps, 3u) << "frames lost on loopback";
    EXPECT_LE(offClock, 3) << "frames off the 5 ms capture clock";
    // The bursts: each onset after a silence, and the frequency of its middle, in order.
    const std::vector<double> heard = BurstFrequencies(pcm);
    ASSERT_GE(heard.size(), 8u);
    // Each burst's frequency is one step of 125 Hz above the one before (modulo the eight).
    for (std::size_t i = 1; i < heard.size(); ++i) {
        double step = heard[i] - heard[i - 1];
        if (step < -400) step += 1000;
        EXPECT_NEAR(step, 125.0, 40.0) << "burst " << i << " of " << heard.size();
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
