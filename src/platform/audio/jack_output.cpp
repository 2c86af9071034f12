#include "platform/audio/jack_output.h"

#include <jack/jack.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/audio/quiet_audio_probe.h"
#include "platform/audio/sample_convert.h"
#include "platform/audio/sidetone_log.h"

namespace orvex {
namespace {

constexpr jack_nframes_t kChunk = 256;  // rendered in chunks of this size, on the stack

// The schedule of the server's frames: frame f (the server's count, jack_last_frame_time)
// stands for anchor + (f - anchor frame) / S. The anchor follows the cycles' wake-up times, slowly:
// once per window it moves toward the earliest wake-up of that window (the one least delayed by the
// scheduler), when that is off by more than kDeadBandNs, by at most kMaxSlewPpm of the
// window's time. That follows a sound card's clock, which differs from the monotonic one by some
// ppm, while a healthy server's schedule stays exactly as it is (a constant latency) and no
// single late or early cycle moves a mark by more than a fraction of a sample.
//
// The server's frame count, not one of our own: a cycle in which a starved client is not run
// still plays its frames. The server's own time estimate (jack_get_cycle_times) would serve as
// well on a healthy server, but one starved of CPU (non-real-time, on a loaded machine)
// reports cycle times that jump back and forth by whole periods.
constexpr double kSlewWindowNs = 50e6;
constexpr double kMaxSlewPpm = 100.0;
constexpr int64_t kDeadBandNs = 1'000'000;
constexpr int64_t kSettleFrames = 24000;  // half a second at 48 kHz

BlockClock ClockOf(JackOutput::CallbackContext& ctx, jack_nframes_t frames) {
    const int64_t now = MonotonicNs();
    const auto serverFrame =
        static_cast<jack_nframes_t>(jack_last_frame_time(static_cast<jack_client_t*>(ctx.client)));
    if (!ctx.anchored) {
        ctx.anchored = true;
        ctx.anchorNs = now;
        ctx.anchorFrame = serverFrame;
        ctx.windowEarliest = INT64_MAX;
        ctx.windowFrames = 0;
    }
    // The 32-bit count wraps after a day at 48 kHz: the difference is taken modulo 2^32.
    const auto since = static_cast<int64_t>(static_cast<int32_t>(serverFrame - ctx.anchorFrame));
    const int64_t planned =
        ctx.anchorNs + static_cast<int64_t>(static_cast<double>(since) * ctx.nsPerSample);
    if (now < planned && since < kSettleFrames && !ctx.edgePlayed) {
        // In the first moments, a cycle woke before its frames' planned time: the anchor came
        // from a late first wake-up, and edges planned on it would have less than their
        // margin. Move it back at once, but only while no edge has sounded: a step between a
        // mark's two edges would lengthen that mark by the step (a late first cycle at a long
        // period moved one by 4 samples). Later the schedule only slews: a server that skips
        // frames must not shift every later edge.
        ctx.anchorNs -= planned - now;
        return ClockOf(ctx, frames);
    }
    ctx.windowEarliest = std::min(ctx.windowEarliest, now - planned);
    ctx.windowFrames += frames;
    if (static_cast<double>(ctx.windowFrames) * ctx.nsPerSample >= kSlewWindowNs) {
        const auto limit = static_cast<int64_t>(static_cast<double>(ctx.windowFrames) *
                                                ctx.nsPerSample * kMaxSlewPpm * 1e-6);
        // Earlier as soon as a cycle woke early (an edge must never lose its margin); later
        // only past the dead band: a healthy server keeps its schedule and its latency.
        const int64_t off = ctx.windowEarliest;
        if (off < 0) ctx.anchorNs += std::max(off, -limit);
        if (off > kDeadBandNs) ctx.anchorNs += std::min(off - kDeadBandNs, limit);
        ctx.windowEarliest = INT64_MAX;
        ctx.windowFrames = 0;
    }
    if (since > (int64_t{1} << 30)) {
        // Half the count's range behind us: move the anchor frame on with it.
        ctx.anchorNs += static_cast<int64_t>(static_cast<double>(since) * ctx.nsPerSample);
        ctx.anchorFrame = serverFrame;
        return ClockOf(ctx, 0);
    }
    BlockClock clock;
    clock.nsPerSample = ctx.nsPerSample;
    clock.firstSampleNs =
        ctx.anchorNs + static_cast<int64_t>(static_cast<double>(since) * ctx.nsPerSample);
    return clock;
}

int Process(jack_nframes_t frames, void* arg) {
    auto* ctx = static_cast<JackOutput::CallbackContext*>(arg);
    auto* out =
        static_cast<float*>(jack_port_get_buffer(static_cast<jack_port_t*>(ctx->port), frames));
    const BlockClock clock = ClockOf(*ctx, frames);
    int32_t chunk[kChunk];
    jack_nframes_t done = 0;
    while (done < frames) {
        const jack_nframes_t n = std::min(kChunk, frames - done);
        BlockClock part = clock;
        part.firstSampleNs += static_cast<int64_t>(done * clock.nsPerSample);
        const RenderBlock block = ctx->renderer->Render(chunk, n, &part);
        ctx->edgePlayed = ctx->edgePlayed || block.switched;
        ToFloat(chunk, out + done, n, block.gain);
        done += n;
    }
    return 0;
}

// The server's name as libjack chooses it: the one asked for, else $JACK_DEFAULT_SERVER, else
// "default".
std::string ServerName(const std::string& asked) {
    if (!asked.empty()) return asked;
    const char* env = std::getenv("JACK_DEFAULT_SERVER");
    return env && *env ? env : "default";
}

}  // namespace

JackOutput::JackOutput(AudioOutputOptions options) : options_(std::move(options)) {}

JackOutput::~JackOutput() { Close(); }

bool JackOutput::Open(const WaveFormat& format, ToneRenderer& renderer) {
    Close();
    if (format.nSamplesPerSec == 0) return false;
    jack_status_t status{};
    auto opts = static_cast<jack_options_t>(JackNoStartServer |
                                            (options_.jackServer.empty() ? 0 : JackServerName));
    jack_client_t* client = nullptr;
    {
        // With no server running, libjack prints its failed connection: that is the normal
        // case on most machines, and Orvex says what it chose itself.
        const QuietAudioProbe quiet;
        client = options_.jackServer.empty()
                     ? jack_client_open("orvex", opts, &status)
                     : jack_client_open("orvex", opts, &status, options_.jackServer.c_str());
    }
    if (!client) return false;  // no server running: not an error, the sound card is next

    const jack_nframes_t rate = jack_get_sample_rate(client);
    if (rate != format.nSamplesPerSec) {
        qCInfo(lcSidetone) << "JACK runs at" << rate << "Hz, the tone at" << format.nSamplesPerSec
                           << "Hz: using the sound card instead";
        jack_client_close(client);
        return false;
    }
    jack_port_t* port = jack_port_register(client, "sidetone", JACK_DEFAULT_AUDIO_TYPE,
                                           JackPortIsOutput | JackPortIsTerminal, 0);
    if (!port) {
        jack_client_close(client);
        return false;
    }
    period_ = jack_get_buffer_size(client);
    // An edge must be in the ring before the cycle that plays its sample starts: one period,
    // plus the margin for the keying thread's own delays.
    latencyNs_ =
        static_cast<int64_t>(static_cast<double>(period_) * 1e9 / rate + options_.marginMs * 1e6);
    renderer.SetLatencyNs(latencyNs_);
    context_.client = client;
    context_.port = port;
    context_.renderer = &renderer;
    context_.nsPerSample = 1e9 / rate;
    if (jack_set_process_callback(client, &Process, &context_) != 0 || jack_activate(client) != 0) {
        jack_client_close(client);
        context_ = {};
        return false;
    }
    client_ = client;
    portName_ = jack_port_name(port);

    std::string connected;
    if (options_.jackConnect) {
        const char** playback = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                               JackPortIsPhysical | JackPortIsInput);
        for (int i = 0; playback && playback[i] && i < 2; ++i) {
            if (jack_connect(client, portName_.c_str(), playback[i]) == 0) {
                if (!connected.empty()) connected += ",";
                connected += playback[i];
            }
        }
        jack_free(playback);
    }
    jack_latency_range_t range{};
    jack_port_get_latency_range(port, JackPlaybackLatency, &range);

    char line[512];
    std::snprintf(line, sizeof line,
                  "JACK, server %s, port %s -> %s, %u frames at %u Hz, latency %.2f ms "
                  "(+%u frames in the server)",
                  ServerName(options_.jackServer).c_str(), portName_.c_str(),
                  connected.empty() ? "(none)" : connected.c_str(), period_, rate,
                  static_cast<double>(latencyNs_) / 1e6, range.max);
    description_ = line;
    return true;
}

void JackOutput::Close() {
    if (!client_) return;
    // Deactivating waits for a cycle in progress: after it the renderer is never touched.
    auto* client = static_cast<jack_client_t*>(client_);
    jack_deactivate(client);
    jack_client_close(client);
    client_ = nullptr;
    context_ = {};
    description_.clear();
    portName_.clear();
}

}  // namespace orvex
