#include "platform/audio/jack_output.h"

#include <jack/jack.h>

#include <algorithm>
#include <cstdio>

#include "platform/audio/sample_convert.h"
#include "platform/audio/sidetone_log.h"

namespace orvex {
namespace {

constexpr jack_nframes_t kChunk = 256;  // rendered in chunks of this size, on the stack

int Process(jack_nframes_t frames, void* arg) {
    auto* ctx = static_cast<JackOutput::CallbackContext*>(arg);
    auto* client = static_cast<jack_client_t*>(ctx->client);
    auto* out =
        static_cast<float*>(jack_port_get_buffer(static_cast<jack_port_t*>(ctx->port), frames));
    jack_nframes_t firstFrame = 0;
    jack_time_t firstUs = 0;
    jack_time_t nextUs = 0;
    float periodUs = 0.0f;
    BlockClock clock;
    const bool timed =
        jack_get_cycle_times(client, &firstFrame, &firstUs, &nextUs, &periodUs) == 0 &&
        nextUs > firstUs && frames > 0;
    if (timed) {
        // The server's own estimate of when this cycle's frames play, smoothed over the
        // cycles: consecutive blocks join up to the sample.
        clock.nsPerSample = static_cast<double>(nextUs - firstUs) * 1000.0 / frames;
        clock.firstSampleNs = static_cast<int64_t>(firstUs) * 1000 + ctx->offsetNs;
    }
    int32_t chunk[kChunk];
    jack_nframes_t done = 0;
    while (done < frames) {
        const jack_nframes_t n = std::min(kChunk, frames - done);
        BlockClock part = clock;
        part.firstSampleNs += static_cast<int64_t>(done * clock.nsPerSample);
        const RenderBlock block = ctx->renderer->Render(chunk, n, timed ? &part : nullptr);
        ToFloat(chunk, out + done, n, block.gain);
        done += n;
    }
    return 0;
}

// JACK's clock against the monotonic one. The server reads CLOCK_MONOTONIC on Linux, so this is
// normally zero; measuring it keeps edges right should a build use another clock.
int64_t JackClockOffsetNs() {
    int64_t best = 0;
    int64_t bestSpan = INT64_MAX;
    for (int i = 0; i < 5; ++i) {
        const int64_t before = MonotonicNs();
        const auto jackUs = static_cast<int64_t>(jack_get_time());
        const int64_t after = MonotonicNs();
        if (after - before < bestSpan) {
            bestSpan = after - before;
            best = (before + after) / 2 - jackUs * 1000;
        }
    }
    // Within a few microseconds of zero: the same clock (the difference is only the reading).
    return best > -20000 && best < 20000 ? 0 : best;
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
    jack_client_t* client =
        options_.jackServer.empty()
            ? jack_client_open("orvex", opts, &status)
            : jack_client_open("orvex", opts, &status, options_.jackServer.c_str());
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
    context_.offsetNs = JackClockOffsetNs();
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
                  options_.jackServer.empty() ? "default" : options_.jackServer.c_str(),
                  portName_.c_str(), connected.empty() ? "(none)" : connected.c_str(), period_,
                  rate, static_cast<double>(latencyNs_) / 1e6, range.max);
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
