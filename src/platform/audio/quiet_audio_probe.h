#pragma once
// Keeps the sound libraries under PortAudio quiet while it looks for devices.
//
// On Linux, PortAudio probes ALSA and JACK. Both libraries print every failed probe to standard
// error themselves: on a machine without a sound card (a server, a virtual display, a
// container) some thirty lines of "ALSA lib pcm.c ... Unknown PCM" and "Cannot connect to
// server socket" come before Orvex's own single line about the silent sidetone, and a newcomer
// takes them for a crash. Orvex reports the outcome of opening the output itself; these
// libraries' running commentary adds nothing.
//
// The printer hooks are looked up at run time in the copies already loaded (dlopen with
// RTLD_NOLOAD): ALSA's by PortAudio, JACK's by Orvex's own JACK output as well. A PortAudio
// built without ALSA, or a platform without it, simply has nothing to silence. The same quiet
// serves Orvex's own JACK output when it looks for a server that is not running.
//
// Some of ALSA's plugins print with fprintf of their own, past ALSA's printer: the JACK plugin
// of a desktop (libasound2-plugins) says "snd_pcm_jack_open: WARNING: JACK client name ...
// truncated to 31 characters" whenever a device list is probed. So while the outermost probe
// lasts, standard error itself goes to an anonymous file; when it ends, the lines that Orvex
// wrote meanwhile (from any thread; Orvex's lines start with "orvex") are written out after
// all and the rest is dropped. Nothing is lost but the libraries' commentary.

#include <string>
#include <string_view>

namespace orvex {

// While one of these lives, ALSA's error printer and JACK's error and info printers discard
// what they are given; the destructor puts the printers back (ALSA's default, and JACK's
// printers as they were). Use it around PortAudio calls that probe or open devices, on one
// thread at a time: the printers are process-wide.
class QuietAudioProbe {
public:
    QuietAudioProbe();
    ~QuietAudioProbe();
    QuietAudioProbe(const QuietAudioProbe&) = delete;
    QuietAudioProbe& operator=(const QuietAudioProbe&) = delete;

    // Whether the printers of ALSA and of JACK were found in the process (false when PortAudio
    // does not use that library here).
    static bool AlsaFound();
    static bool JackFound();

private:
    using JackPrinter = void (*)(const char*);
    JackPrinter savedJackError_ = nullptr;
    JackPrinter savedJackInfo_ = nullptr;
    int savedStderr_ = -1;  // standard error as it was, while it is held
    int heldStderr_ = -1;   // the anonymous file it writes to meanwhile
};

// The lines of `text` that Orvex wrote (each beginning with "orvex"), in order, each with its
// line break; the pure part of the probe's hold on standard error.
std::string OrvexLinesOf(std::string_view text);

// Asks JACK never to start a server of its own when PortAudio probes it (JACK_NO_START_SERVER),
// unless the operator has said otherwise in the environment. Starting a sound server is not a
// keying program's business, and a failed start prints more. Call it at program start, before
// any thread exists: it changes the environment.
void KeepJackServerStopped();

}  // namespace orvex
