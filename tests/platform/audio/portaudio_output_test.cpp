// The real sound-card output, on whatever this machine has. Without a sound card (as in CI)
// the tone must be silent and every operation must still work; with one, a stream opens and
// closes. The volume is 0 so that a developer's speakers stay quiet. The other tests use the
// capture output.

#include "platform/audio/portaudio_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/audio/sidetone.h"

namespace orvex {
namespace {

// The sound libraries under PortAudio report every card and server they fail to find on
// stderr; on a machine without sound that is a screenful per open. Test results go to stdout.
class QuietStderr {
public:
    QuietStderr() : saved_(dup(STDERR_FILENO)) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDERR_FILENO);
            close(null);
        }
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_;
};

TEST(PortAudioOutput, OpensOrStaysSilentAndRebuildsCleanly) {
    const QuietStderr quiet;
    auto output = std::make_unique<PortAudioOutput>();
    PortAudioOutput* pa = output.get();
    Sidetone tone(std::move(output));
    tone.SetToneFormat(48000);
    tone.SetToneVolume(0);
    const bool opened = tone.BuildTone(800, 1800.0, 1.0);
    EXPECT_EQ(pa->IsOpen(), opened);
    EXPECT_EQ(pa->Format() != PortAudioOutput::DeviceFormat::None, opened);
    tone.ToneOn();
    tone.ToneOn();
    tone.ToneOff();
    const bool reopened = tone.BuildTone(1000, 10.0, 1.0);
    EXPECT_EQ(pa->IsOpen(), reopened);
    tone.ToneClose();
    EXPECT_FALSE(pa->IsOpen());
    tone.ToneClose();
}

}  // namespace
}  // namespace orvex
