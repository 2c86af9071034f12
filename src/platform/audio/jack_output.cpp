#include "platform/audio/jack_output.h"

#include <jack/jack.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/audio/graph_render.h"
#include "platform/audio/quiet_audio_probe.h"
#include "platform/audio/receive_audio_source.h"
#include "platform/audio/sample_convert.h"
#include "platform/audio/sidetone_log.h"
#include "platform/realtime/rt_section.h"

namespace orvex {
namespace {

int Process(jack_nframes_t frames, void* arg) {
    // Real-time: what the server's process thread runs here must never wait or allocate.
    rt::Section section;
    auto* ctx = static_cast<JackOutput::CallbackContext*>(arg);
    auto* out =
        static_cast<float*>(jack_port_get_buffer(static_cast<jack_port_t*>(ctx->port), frames));
    const int64_t now = MonotonicNs();
    const auto serverFrame =
        static_cast<uint32_t>(jack_last_frame_time(static_cast<jack_client_t*>(ctx->client)));
    const BlockClock clock = ctx->schedule.Cycle(now, serverFrame, frames, ctx->renderer->Quiet());
    ctx->jumps.store(ctx->schedule.Jumps(), std::memory_order_relaxed);
    ctx->skips.store(ctx->schedule.Skips(), std::memory_order_relaxed);
    // An edge must be in the ring before the cycle that plays its sample starts: one period,
    // plus the margin for the keying thread's own delays.
    ctx->renderer->FollowLatency(
        static_cast<int64_t>(static_cast<double>(frames) * ctx->nsPerSample) + ctx->marginNs,
        clock.firstSampleNs);
    ctx->watch.Store(frames, ctx->renderer->LatencyNs());
    RenderGraphCycle(*ctx->renderer, ctx->schedule, clock, ctx->rate, out, frames);
    return 0;
}

int BufferSize(jack_nframes_t frames, void* arg) {
    static_cast<JackOutput::CallbackContext*>(arg)->serverPeriod.store(frames,
                                                                       std::memory_order_relaxed);
    return 0;
}

void ResetContext(JackOutput::CallbackContext& ctx) {
    ctx.client = nullptr;
    ctx.port = nullptr;
    ctx.renderer = nullptr;
    ctx.schedule = FrameSchedule();
    ctx.watch.Reset();
    ctx.jumps.store(0, std::memory_order_relaxed);
    ctx.skips.store(0, std::memory_order_relaxed);
    ctx.serverPeriod.store(0, std::memory_order_relaxed);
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
    // What the server says before the first cycle; the cycles themselves say what is in use.
    const jack_nframes_t asked = jack_get_buffer_size(client);
    const double nsPerSample = 1e9 / rate;
    const auto marginNs = static_cast<int64_t>(options_.marginMs * 1e6);
    renderer.SetLatencyNs(static_cast<int64_t>(asked * nsPerSample) + marginNs);
    ResetContext(context_);
    context_.client = client;
    context_.port = port;
    context_.renderer = &renderer;
    context_.rate = rate;
    context_.nsPerSample = nsPerSample;
    context_.marginNs = marginNs;
    context_.schedule = FrameSchedule(nsPerSample);
    context_.serverPeriod.store(asked, std::memory_order_relaxed);
    if (jack_set_process_callback(client, &Process, &context_) != 0 ||
        jack_set_buffer_size_callback(client, &BufferSize, &context_) != 0 ||
        jack_activate(client) != 0) {
        jack_client_close(client);
        ResetContext(context_);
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
    // The first cycle names the period in use (a server that runs no cycle within half a second
    // is reported with the period it announced).
    const int64_t deadline = MonotonicNs() + 500'000'000;
    while (context_.watch.Cycles() == 0 && MonotonicNs() < deadline) {
        timespec pause{0, 2'000'000};
        nanosleep(&pause, nullptr);
    }
    uint32_t period = context_.watch.Period();
    int64_t latencyNs = context_.watch.LatencyNs();
    if (context_.watch.Cycles() == 0) {
        period = context_.serverPeriod.load(std::memory_order_relaxed);
        latencyNs = renderer.LatencyNs();
    }
    context_.watch.Reported(period, latencyNs);

    char line[512];
    std::snprintf(line, sizeof line,
                  "JACK, server %s, port %s -> %s, %u frames at %u Hz, latency %.2f ms "
                  "(+%u frames in the server)",
                  ServerName(options_.jackServer).c_str(), portName_.c_str(),
                  connected.empty() ? "(none)" : connected.c_str(), period, rate,
                  static_cast<double>(latencyNs) / 1e6, range.max);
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
    ResetContext(context_);
    description_.clear();
    portName_.clear();
}

}  // namespace orvex
