// The station's receive audio end to end through two real audio servers: a JACK server (dummy
// driver, private name) where a test client plays tone bursts into the port orvex-keyd
// captures, and a second one where Orvex plays its sidetone, recorded by another test client.
// Orvex connects to the station, asks for the audio and plays it; the recording must hold the
// bursts whole, in order, at one delay from their capture.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <vector>

#include "jitter_relay.h"
#include "processes.h"
#include "support/burst_alignment.h"
#include "support/default_settings_files.h"
#include "support/jack_dummy.h"
#include "support/jack_tone_source.h"
#include "support/library_thread_skip.h"

namespace {

using orvex::e2e::Keyd;
using orvex::test::JackToneSource;

class ReceiveAudio : public ::testing::Test {
protected:
    void SetUp() override {
        if (!station_.Running()) GTEST_SKIP() << "no JACK server: " << station_.Error();
        if (!operator_.Running()) GTEST_SKIP() << "no second JACK server: " << operator_.Error();
        QStringList toneArgs{QString::fromStdString(station_.Name())};
        if (steadyTone_) toneArgs.prepend(QStringLiteral("--steady"));
        ASSERT_TRUE(
            tone_.Start(orvex::e2e::BinaryDir() + "/tests/support/orvex_test_jack_tone", toneArgs));
        ASSERT_TRUE(tone_.WaitFor("first ")) << qPrintable(tone_.Err());
        const QString line = tone_.Out().section("first ", 1).section('\n', 0, 0);
        firstSampleNs_ = line.toLongLong();
        ASSERT_GT(firstSampleNs_, 0);
    }

    void WriteSettings(quint16 port, const char* extra) {
        QByteArray ini = orvex::test::kDefaultOrvexIni;
        ini.replace("IP=\n", "IP=127.0.0.1\n");
        ini.replace("Port=50004", "Port=" + QByteArray::number(port));
        ini.replace("ID=\n", "ID=DEMO\n");
        ini.replace("KeyBoard=1", "KeyBoard=0");
        QFile f(dir_.filePath("Orvex.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ini);
        QFile x(dir_.filePath("OrvexExtra.ini"));
        ASSERT_TRUE(x.open(QIODevice::WriteOnly));
        x.write(QByteArray("[Sidetone]\nOutput=jack\n\n[ReceiveAudio]\nEnabled=1\nVolume=100\n") +
                extra);
    }

    bool StartOrvex(const QStringList& extra = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_LOGGING_RULES", "orvex.app.debug=true");
        env.insert("JACK_DEFAULT_SERVER", QString::fromStdString(operator_.Name()));
        return orvex_.Start(
            orvex::e2e::BinaryDir() + "/src/orvex",
            QStringList{"--config-dir", dir_.path(), "--virtual-board", "--connect-at-start"} +
                extra,
            env);
    }

    // Records Orvex's output for `seconds` once it plays into the second server.
    std::vector<float> Record(double seconds, orvex::test::JackRecorder& recorder) {
        EXPECT_TRUE(orvex_.WaitFor("orvex-sidetone: JACK")) << qPrintable(orvex_.Err());
        EXPECT_TRUE(recorder.Open());
        // The window builds the tone again once it has read its settings: the port may be
        // between two builds for a moment.
        bool connected = false;
        for (int i = 0; i < 50 && !connected; ++i) {
            connected = recorder.ConnectFrom("orvex:sidetone");
            if (!connected) QThread::msleep(100);
        }
        EXPECT_TRUE(connected) << qPrintable(orvex_.Err());
        QThread::msleep(static_cast<unsigned long>(seconds * 1000));
        recorder.Stop();
        return recorder.Samples();
    }

    std::unique_ptr<orvex::test::DummyJackServer> stationServer_ =
        orvex::test::StartDummyJackServer(128);
    std::unique_ptr<orvex::test::DummyJackServer> operatorServer_ =
        orvex::test::StartDummyJackServer(128);
    orvex::test::DummyJackServer& station_ = *stationServer_;
    orvex::test::DummyJackServer& operator_ = *operatorServer_;
    bool steadyTone_ = false;  // one unbroken tone instead of the numbered bursts
    orvex::e2e::Child tone_;   // the tone source, on the station's server
    std::int64_t firstSampleNs_ = 0;
    QTemporaryDir dir_;
    Keyd keyd_;
    orvex::e2e::Child orvex_;
};

TEST_F(ReceiveAudio, TheReceiverIsHeardWholeInOrderAtOneDelay) {
    ASSERT_TRUE(keyd_.Start({"--id", "DEMO", "--rx-audio", QStringLiteral("tone:out"),
                             "--rx-audio-server", QString::fromStdString(station_.Name())}))
        << qPrintable(keyd_.Out());
    WriteSettings(keyd_.port(), "");
    ASSERT_TRUE(StartOrvex());
    ASSERT_TRUE(keyd_.WaitFor("receive audio: sending to")) << qPrintable(keyd_.Out());
    orvex::test::JackRecorder recorder(operator_.Name(), 7.0);
    const std::vector<float> heard = Record(4.0, recorder);
    orvex_.StopWith(SIGTERM);
    keyd_.StopWith(SIGTERM);
    // The server before the recorder's client closes (see DummyJackServer::Stop).
    operator_.Stop();

    std::vector<float> clean;
    for (const float s : heard) clean.push_back(std::isnan(s) ? 0.0f : s);
    std::vector<orvex::test::BurstAt> bursts = orvex::test::FindBursts(clean, 0.8);
    ASSERT_GE(bursts.size(), 30u) << "of some 40 in four seconds\n" << qPrintable(orvex_.Err());
    const std::vector<orvex::test::BurstDelay> delays =
        orvex::test::BurstDelays(bursts, firstSampleNs_, recorder.TimeOfFrame(0));
    std::vector<double> delaysMs;
    for (std::size_t i = 0; i < bursts.size(); ++i) {
        EXPECT_EQ(bursts[i].burst, bursts[0].burst + static_cast<std::int64_t>(i))
            << "every burst, in order";
        delaysMs.push_back(delays[i].Ms());
    }
    // After the first two seconds, one delay to within a frame. The cushion learns the path in
    // those seconds: the two servers' blocks take a while to show every way they lie against
    // each other, and on a loaded machine their late cycles add to it.
    const auto settled = delaysMs.begin() + 20;
    const auto [lo, hi] = std::minmax_element(settled, delaysMs.end());
    EXPECT_LE(*hi - *lo, 5.0) << "capture to output from " << *lo << " to " << *hi << " ms";
    EXPECT_GT(*lo, 0.0);
    EXPECT_LT(*hi, 60.0) << "a loopback path";
    std::printf("capture to output: %.2f .. %.2f ms over %zu bursts\n", *lo, *hi,
                delaysMs.size() - 20);
}

// Through the benchmark's impairment relay, which drops the station's audio frames on the way
// back: single losses come back from the next datagram's copy, bursts are concealed, and Orvex
// counts both (its line at exit).
TEST_F(ReceiveAudio, LossesOnTheWayBackAreRecoveredOrConcealedAndCounted) {
    ORVEX_SKIP_IF_LIBRARY_THREADS_END("libjack");
    const struct {
        const char* name;
        int every;
        int burst;
    } cases[] = {{"single losses", 40, 1}, {"bursts of five", 100, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Keyd keyd;  // a station of its own: the last client would hold the key for a while
        ASSERT_TRUE(keyd.Start({"--id", "DEMO", "--rx-audio", QStringLiteral("tone:out"),
                                "--rx-audio-server", QString::fromStdString(station_.Name())}))
            << qPrintable(keyd.Out());
        orvex::bench::RelaySettings impair;
        impair.shape = orvex::bench::RelaySettings::Shape::None;
        impair.returnDropEvery = c.every;
        impair.returnBurst = c.burst;
        orvex::bench::JitterRelay relay(impair, keyd.port());
        ASSERT_TRUE(relay.Start());
        WriteSettings(relay.port(), "");
        orvex::e2e::Child orvex;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("JACK_DEFAULT_SERVER", QString::fromStdString(operator_.Name()));
        ASSERT_TRUE(orvex.Start(
            orvex::e2e::BinaryDir() + "/src/orvex",
            {"--config-dir", dir_.path(), "--virtual-board", "--connect-at-start"}, env));
        ASSERT_TRUE(orvex.WaitFor("orvex-sidetone: JACK"));
        // Three seconds of audio once it flows.
        ASSERT_TRUE(orvex::e2e::WaitUntil([&] { return relay.returnDropped() > 0; }))
            << qPrintable(keyd.Out()) << qPrintable(orvex.Err());
        QThread::msleep(3000);
        ASSERT_TRUE(orvex.StopWith(SIGTERM)) << qPrintable(orvex.Err());
        relay.Stop();
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("orvex-receive: (\\d+) frames received, (\\d+) lost "
                                              "\\((\\d+) recovered, (\\d+) concealed\\)"))
                .match(orvex.Err());
        ASSERT_TRUE(m.hasMatch()) << qPrintable(orvex.Err());
        const long long received = m.captured(1).toLongLong(), lost = m.captured(2).toLongLong(),
                        recovered = m.captured(3).toLongLong(),
                        concealed = m.captured(4).toLongLong();
        const auto dropped = static_cast<long long>(relay.returnDropped());
        EXPECT_GT(received, 400);
        EXPECT_EQ(lost, recovered + concealed);
        // Every frame the relay dropped was missing at its turn (the last few may have been
        // dropped after Orvex stopped playing); a few more may have come late while the cushion
        // learned the path, or on a loaded machine.
        EXPECT_LE(lost, dropped + 4);
        EXPECT_GE(lost, dropped - c.burst - 1);
        const long long losses = dropped / c.burst;
        if (c.burst == 1) {
            EXPECT_GE(recovered, lost - 2) << "single losses come back from the copy";
        } else {
            EXPECT_GE(concealed, (losses - 1) * (c.burst - 1)) << "bursts are concealed";
            EXPECT_GE(recovered, losses - 1) << "the burst's last frame comes with the next";
        }
        keyd.StopWith(SIGTERM);
        EXPECT_FALSE(keyd.Out().contains("bad datagram")) << qPrintable(keyd.Out());
    }
}

// Through the relay with 0-20 ms of jitter on the way back, datagrams overtaking each other: the
// cushion grows to cover the jitter within the first second, then the bursts come out whole and
// in order at one delay. No datagram is lost, so all that Orvex conceals is frames that came
// after their turn while it learned the path.
TEST_F(ReceiveAudio, ThroughJitterAndReorderingTheBurstsStayWholeInOrderAtOneDelay) {
    ORVEX_SKIP_IF_LIBRARY_THREADS_END("libjack");
    ASSERT_TRUE(keyd_.Start({"--id", "DEMO", "--rx-audio", QStringLiteral("tone:out"),
                             "--rx-audio-server", QString::fromStdString(station_.Name())}))
        << qPrintable(keyd_.Out());
    orvex::bench::RelaySettings impair;
    impair.shape = orvex::bench::Impairment::Shape::None;
    impair.maxMs = 0;
    impair.back.shape = orvex::bench::Impairment::Shape::Uniform;
    impair.back.maxMs = 20;
    impair.back.baseMs = 5;
    impair.back.reorder = true;
    orvex::bench::JitterRelay relay(impair, keyd_.port());
    ASSERT_TRUE(relay.Start());
    WriteSettings(relay.port(), "");
    ASSERT_TRUE(StartOrvex());
    ASSERT_TRUE(keyd_.WaitFor("receive audio: sending to")) << qPrintable(keyd_.Out());
    orvex::test::JackRecorder recorder(operator_.Name(), 8.0);
    const std::vector<float> heard = Record(4.0, recorder);
    ASSERT_TRUE(orvex_.StopWith(SIGTERM)) << qPrintable(orvex_.Err());
    keyd_.StopWith(SIGTERM);
    relay.Stop();
    operator_.Stop();

    std::vector<float> clean;
    for (const float s : heard) clean.push_back(std::isnan(s) ? 0.0f : s);
    std::vector<orvex::test::BurstAt> bursts = orvex::test::FindBursts(clean, 0.8);
    ASSERT_GE(bursts.size(), 25u) << "of some 40 in four seconds\n" << qPrintable(orvex_.Err());
    const std::vector<orvex::test::BurstDelay> delays =
        orvex::test::BurstDelays(bursts, firstSampleNs_, recorder.TimeOfFrame(0));
    // From the second second on: every burst whole (a step inside one would break its match),
    // in order, at one delay that covers the jitter.
    std::vector<double> settled;
    for (std::size_t i = 10; i < bursts.size(); ++i) {
        EXPECT_EQ(bursts[i].burst, bursts[i - 1].burst + 1) << "whole and in order";
        settled.push_back(delays[i].Ms());
    }
    const auto [lo, hi] = std::minmax_element(settled.begin(), settled.end());
    EXPECT_LE(*hi - *lo, 5.0) << "capture to output from " << *lo << " to " << *hi << " ms";
    EXPECT_GT(*lo, 5.0 + 15.0) << "the cushion covers most of the 20 ms of jitter";
    EXPECT_LT(*hi, 80.0) << "a loopback path with 25 ms at most";
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("orvex-receive: (\\d+) frames received, (\\d+) lost "
                                          "\\((\\d+) recovered, (\\d+) concealed\\)"))
            .match(orvex_.Err());
    ASSERT_TRUE(m.hasMatch()) << qPrintable(orvex_.Err());
    EXPECT_LE(m.captured(4).toLongLong(), 5) << "concealed only while the cushion learned";
    std::printf("through 0-20 ms of jitter: %.2f .. %.2f ms over %zu bursts\n", *lo, *hi,
                settled.size());
}

// The mute while keying, through both servers: the station captures one unbroken tone, Orvex
// keys a few marks from a paddle script and plays the receive audio beside its sidetone, and the
// recording holds both. The sidetone shows each key edge at its sample; the tone must stop once
// per mark, from the key-down's echo (one shift for every mark) until the hang after the key-up,
// and play everywhere else. Without the mute it never stops.
class ReceiveAudioMute : public ReceiveAudio {
protected:
    ReceiveAudioMute() { steadyTone_ = true; }

    static constexpr double kSidetoneHz = 800.0;  // Orvex.ini's default
    static constexpr int kHangMs = 100;
    static constexpr int kMarkMs = 120;

    // Marks of kMarkMs every 600 ms from 1.5 s on, through the dot contact (J2 bit 3, active
    // low) in the through mode: whenever the link comes up, whole marks follow.
    QString WritePaddleScript() {
        QByteArray script = "# marks of 120 ms\n";
        for (int start = 1500; start < 20000; start += 600)
            script +=
                QByteArray::number(start) + " 07\n" + QByteArray::number(start + kMarkMs) + " 0F\n";
        QFile f(dir_.filePath("marks.paddle"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(script);
        return f.fileName();
    }

    // The amplitude of `hz` around each hop of 24 samples (0.5 ms): a Hann-windowed Goertzel
    // over 2 ms, so the sidetone and the receive tone are told apart. NaN where the window
    // holds a frame of a cycle the recorder was not run in (a starved server): unknown.
    static std::vector<float> Envelope(const std::vector<float>& x, double hz) {
        constexpr int kHop = 24, kWindow = 96;
        std::vector<float> amp;
        double wsum = 0;
        for (int k = 0; k < kWindow; ++k) wsum += 0.5 - 0.5 * std::cos(2 * M_PI * k / kWindow);
        for (std::size_t at = 0; at + kWindow <= x.size(); at += kHop) {
            double re = 0, im = 0;
            bool unknown = false;
            for (int k = 0; k < kWindow; ++k) {
                const double w = 0.5 - 0.5 * std::cos(2 * M_PI * k / kWindow);
                unknown = unknown || std::isnan(x[at + k]);
                const double v = std::isnan(x[at + k]) ? 0.0 : x[at + k];
                const double ph = 2 * M_PI * hz * static_cast<double>(at + k) / 48000.0;
                re += w * v * std::cos(ph);
                im -= w * v * std::sin(ph);
            }
            amp.push_back(unknown ? NAN : static_cast<float>(2 * std::hypot(re, im) / wsum));
        }
        return amp;
    }

    struct Span {
        double startMs, endMs;  // from the recording's start
        bool unknown = false;   // next to a stretch the recorder did not hear: not whole
    };
    // The spans where `on` holds, in ms, spans shorter than `minMs` (of either kind) left out.
    static std::vector<Span> Spans(const std::vector<float>& amp, float threshold, bool above,
                                   double minMs) {
        std::vector<Span> spans;
        const double hopMs = 0.5, centre = 1.0;  // a hop, and the window's centre
        bool in = false, previousNan = false, startUnknown = false;
        std::size_t from = 0;
        for (std::size_t i = 0; i <= amp.size(); ++i) {
            const bool nan = i < amp.size() && std::isnan(amp[i]);
            const bool on = i < amp.size() && !nan && ((amp[i] > threshold) == above);
            if (on && !in) {
                from = i;
                startUnknown = previousNan;
            }
            if (!on && in) {
                const Span s{from * hopMs + centre, i * hopMs + centre, startUnknown || nan};
                if (!spans.empty() && s.startMs - spans.back().endMs < minMs) {
                    spans.back().endMs = s.endMs;  // a flicker inside one span
                    spans.back().unknown = spans.back().unknown || s.unknown;
                } else {
                    spans.push_back(s);
                }
            }
            previousNan = nan;
            in = on;
        }
        std::erase_if(spans,
                      [&](const Span& s) { return s.endMs - s.startMs < minMs && !s.unknown; });
        return spans;
    }

    // Runs Orvex with the mute `on` and returns the recording.
    std::vector<float> KeyAndRecord(bool on) {
        EXPECT_TRUE(keyd_.Start({"--id", "DEMO", "--rx-audio", QStringLiteral("tone:out"),
                                 "--rx-audio-server", QString::fromStdString(station_.Name())}))
            << qPrintable(keyd_.Out());
        WriteSettings(keyd_.port(),
                      on ? "MuteWhileKeying=1\nHangMs=100\n" : "MuteWhileKeying=0\nHangMs=100\n");
        EXPECT_TRUE(StartOrvex({"--paddle-script", WritePaddleScript()}));
        EXPECT_TRUE(keyd_.WaitFor("receive audio: sending to")) << qPrintable(keyd_.Out());
        orvex::test::JackRecorder recorder(operator_.Name(), 6.0);
        // A little for the cushion to settle first.
        QThread::msleep(500);
        std::vector<float> heard = Record(4.0, recorder);
        orvex_.StopWith(SIGTERM);
        keyd_.StopWith(SIGTERM);
        operator_.Stop();
        return heard;
    }
};

TEST_F(ReceiveAudioMute, TheReceiveAudioStopsFromEachKeyDownsEchoUntilTheHangAfterTheKeyUp) {
    const std::vector<float> heard = KeyAndRecord(true);
    const std::vector<float> side = Envelope(heard, kSidetoneHz);
    const std::vector<float> rx = Envelope(heard, JackToneSource::kSteadyHz);
    const float sideTop = *std::max_element(side.begin(), side.end());
    ASSERT_GT(sideTop, 0.05f) << "no sidetone recorded\n" << qPrintable(orvex_.Err());
    const std::vector<Span> marks = Spans(side, sideTop / 2, true, 3.0);
    // The receive tone is 0.5 at full volume; silent is far below half of it.
    const std::vector<Span> silent = Spans(rx, 0.25f, false, 3.0);
    ASSERT_FALSE(silent.empty());
    // The audio flows from the first span's end on; the recording's last span may be cut.
    // A silence that begins in the recording's first 50 ms is the stream still starting (on a
    // loaded machine the station's server can hold back its first cycles).
    const double flowingMs = silent.front().startMs < 50.0 ? silent.front().endMs : 0.0;
    const double endMs = static_cast<double>(rx.size()) * 0.5;
    std::vector<double> shifts;
    std::size_t next = 0;
    for (const Span& m : marks) {
        // Only marks whose whole mute lies inside the flowing audio.
        if (m.startMs < flowingMs + 20 || m.endMs + kHangMs + 80 > endMs) continue;
        if (m.unknown) continue;
        SCOPED_TRACE(testing::Message() << "mark at " << m.startMs << " ms");
        while (next < silent.size() && silent[next].endMs < m.startMs) {
            if (silent[next].startMs >= flowingMs + 1 && !silent[next].unknown)
                ADD_FAILURE() << "silent without a mark from " << silent[next].startMs << " to "
                              << silent[next].endMs << " ms";
            ++next;
        }
        ASSERT_LT(next, silent.size()) << "no mute for this mark";
        const Span& mute = silent[next++];
        if (mute.unknown) continue;
        // From the key-down's echo less the 5 ms lead, to the key-up's echo plus the hang.
        const double shift = mute.startMs + 5.0 - m.startMs;
        shifts.push_back(shift);
        EXPECT_NEAR(mute.endMs - mute.startMs, (m.endMs - m.startMs) + kHangMs + 5.0, 3.0)
            << "muted " << mute.startMs << " .. " << mute.endMs;
    }
    ASSERT_GE(shifts.size(), 3u) << "of some five marks in three seconds\n"
                                 << qPrintable(orvex_.Err());
    const auto [lo, hi] = std::minmax_element(shifts.begin(), shifts.end());
    EXPECT_LE(*hi - *lo, 3.0) << "one echo delay for every mark";
    // The echo comes at least a frame (5 ms) and the codec's 2.5 ms after the key edge, beside
    // the round trip and both ends' buffers.
    EXPECT_GT(*lo, 7.5) << "the mute follows the echo, not the key";
    EXPECT_LT(*hi, 60.0) << "a loopback path";
    std::printf("mute: %zu marks, from %.2f .. %.2f ms after each key-down\n", shifts.size(), *lo,
                *hi);
}

TEST_F(ReceiveAudioMute, WithoutTheMuteTheReceiveAudioPlaysThroughTheMarks) {
    const std::vector<float> heard = KeyAndRecord(false);
    const std::vector<float> side = Envelope(heard, kSidetoneHz);
    const std::vector<float> rx = Envelope(heard, JackToneSource::kSteadyHz);
    const float sideTop = *std::max_element(side.begin(), side.end());
    ASSERT_GT(sideTop, 0.05f) << "no sidetone recorded\n" << qPrintable(orvex_.Err());
    ASSERT_GE(Spans(side, sideTop / 2, true, 3.0).size(), 3u) << "marks were keyed";
    std::vector<Span> silent = Spans(rx, 0.25f, false, 3.0);
    // Before the audio flows, the recording may start silent.
    if (!silent.empty() && silent.front().startMs < 50.0) silent.erase(silent.begin());
    for (const Span& s : silent)
        if (!s.unknown) ADD_FAILURE() << "silent from " << s.startMs << " to " << s.endMs << " ms";
}

}  // namespace
