// A start on a machine without sound says one thing, in Orvex's words: the sound libraries
// under PortAudio keep their probing to themselves while it looks for a device, and speak
// again afterwards.

#include "platform/audio/quiet_audio_probe.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QList>
#include <QTemporaryFile>
#include <cstdio>
#include <cstdlib>

#include "platform/audio/portaudio_output.h"
#include "platform/audio/sidetone.h"

namespace orvex {
namespace {

// Everything written to file descriptor 2 while it lives, the C libraries' fprintf included.
class CapturedStderr {
public:
    CapturedStderr() {
        file_.open();
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        dup2(file_.handle(), STDERR_FILENO);
    }
    ~CapturedStderr() { Restore(); }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    // Ends the capture and gives what was written.
    QByteArray Text() {
        Restore();
        file_.seek(0);
        return file_.readAll();
    }

private:
    void Restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }

    QTemporaryFile file_;
    int saved_ = -1;
};

// Asks ALSA for a device that cannot exist: ALSA prints "ALSA lib ... Unknown PCM".
void AskAlsaForNothing() {
    using Open = int (*)(void**, const char*, int, int);
    using Close = int (*)(void*);
    auto open = reinterpret_cast<Open>(dlsym(RTLD_DEFAULT, "snd_pcm_open"));
    auto close = reinterpret_cast<Close>(dlsym(RTLD_DEFAULT, "snd_pcm_close"));
    ASSERT_NE(open, nullptr);
    void* pcm = nullptr;
    if (open(&pcm, "orvex_no_such_pcm", 0 /* playback */, 0) == 0 && close != nullptr) close(pcm);
}

// Asks JACK for its server without starting one. Returns false when a server answered.
bool AskJackForNoServer() {
    using Open = void* (*)(const char*, int, int*, ...);
    using Close = int (*)(void*);
    auto open = reinterpret_cast<Open>(dlsym(RTLD_DEFAULT, "jack_client_open"));
    auto close = reinterpret_cast<Close>(dlsym(RTLD_DEFAULT, "jack_client_close"));
    if (open == nullptr) return false;
    int status = 0;
    void* client = open("orvex-test", 0x01 /* JackNoStartServer */, &status);
    if (client == nullptr) return true;
    if (close != nullptr) close(client);
    return false;
}

TEST(QuietAudioProbe, OpeningTheSoundCardLeavesOnlyOrvexsOwnLines) {
    CapturedStderr captured;
    {
        Sidetone tone(std::make_unique<PortAudioOutput>());
        tone.SetToneFormat(48000);
        tone.SetToneVolume(0);  // a developer's speakers stay quiet
        tone.BuildTone(800, 0.1, 1.0);
        tone.BuildTone(600, 0.1, 1.0);  // a rebuild probes again
        tone.ToneClose();
    }
    const QByteArray text = captured.Text();
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty()) continue;
        EXPECT_TRUE(line.startsWith("orvex")) << "a stray line: " << line.toStdString();
    }
    EXPECT_FALSE(text.contains("ALSA lib")) << text.toStdString();
    EXPECT_FALSE(text.contains("jack")) << text.toStdString();
    EXPECT_FALSE(text.contains("JACK")) << text.toStdString();
}

// Whatever ALSA plugins are installed (a desktop's JACK plugin prints past ALSA's printer), only
// Orvex's own lines come out of a probe, those from any thread in the meantime included.
TEST(QuietAudioProbe, OnlyOrvexsLinesLeaveTheProbeAndStandardErrorComesBack) {
    CapturedStderr captured;
    {
        const QuietAudioProbe quiet;
        std::fprintf(stderr, "snd_pcm_jack_open: WARNING: a plugin's own line\n");
        std::fprintf(stderr, "orvex-tick: SCHED_FIFO 40 (kernel)\n");
        const QByteArray direct("Cannot connect to server socket\n");
        ASSERT_EQ(write(STDERR_FILENO, direct.data(), direct.size()), direct.size());
    }
    std::fprintf(stderr, "after the probe\n");
    EXPECT_EQ(captured.Text(), QByteArray("orvex-tick: SCHED_FIFO 40 (kernel)\nafter the probe\n"));
}

TEST(QuietAudioProbe, OrvexLinesOfKeepsOnlyOrvexsLinesInOrder) {
    const struct {
        const char* text;
        const char* kept;
    } cases[] = {
        {"", ""},
        {"ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) Unknown PCM x\n", ""},
        {"orvex.sidetone: a\nnoise\norvex-tick: b\n", "orvex.sidetone: a\norvex-tick: b\n"},
        {"orvex: cut short", "orvex: cut short\n"},  // a last line without its break
        {"xorvex: not ours\n orvex: nor this\n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(OrvexLinesOf(c.text), c.kept) << c.text;
}

TEST(QuietAudioProbe, AlsaIsQuietOnlyWhileTheProbeLasts) {
    if (!QuietAudioProbe::AlsaFound()) GTEST_SKIP() << "PortAudio does not use ALSA here";
    {
        CapturedStderr captured;
        {
            const QuietAudioProbe quiet;
            AskAlsaForNothing();
        }
        EXPECT_EQ(captured.Text(), QByteArray());
    }
    // ALSA's own printer is back: a later fault of the sound card is not hidden.
    CapturedStderr captured;
    AskAlsaForNothing();
    EXPECT_TRUE(captured.Text().contains("orvex_no_such_pcm"));
}

TEST(QuietAudioProbe, NestedProbesStayQuietUntilTheOutermostEnds) {
    if (!QuietAudioProbe::AlsaFound()) GTEST_SKIP() << "PortAudio does not use ALSA here";
    CapturedStderr captured;
    {
        const QuietAudioProbe outer;
        { const QuietAudioProbe inner; }
        AskAlsaForNothing();
    }
    EXPECT_EQ(captured.Text(), QByteArray());
}

TEST(QuietAudioProbe, JackIsQuietWhileTheProbeLasts) {
    if (!QuietAudioProbe::JackFound()) GTEST_SKIP() << "PortAudio does not use JACK here";
    CapturedStderr captured;
    bool noServer = false;
    {
        const QuietAudioProbe quiet;
        noServer = AskJackForNoServer();
    }
    EXPECT_EQ(captured.Text(), QByteArray());
    if (!noServer) return;  // a JACK server runs here: nothing to say either way
    CapturedStderr after;
    AskJackForNoServer();
    EXPECT_FALSE(after.Text().isEmpty()) << "JACK's printers are not back";
}

TEST(QuietAudioProbe, NoJackServerIsStartedUnlessTheOperatorAsks) {
    const QByteArray saved = qgetenv("JACK_NO_START_SERVER");
    const bool wasSet = qEnvironmentVariableIsSet("JACK_NO_START_SERVER");

    qunsetenv("JACK_NO_START_SERVER");
    KeepJackServerStopped();
    EXPECT_EQ(qgetenv("JACK_NO_START_SERVER"), QByteArray("1"));

    qputenv("JACK_NO_START_SERVER", "");  // set, to anything: the operator's choice stands
    KeepJackServerStopped();
    EXPECT_EQ(qgetenv("JACK_NO_START_SERVER"), QByteArray(""));

    if (wasSet)
        qputenv("JACK_NO_START_SERVER", saved);
    else
        qunsetenv("JACK_NO_START_SERVER");
}

}  // namespace
}  // namespace orvex
