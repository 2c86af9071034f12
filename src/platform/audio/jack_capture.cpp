#include "platform/audio/jack_capture.h"

#include <jack/jack.h>

#include "platform/audio/quiet_audio_probe.h"
#include "platform/realtime/mono_clock.h"
#include "platform/realtime/rt_section.h"

namespace orvex {
namespace {

int Process(jack_nframes_t frames, void* arg) {
    // Real-time: JACK's process thread. Only the sink's copy happens here.
    rt::Section section;
    auto* ctx = static_cast<JackCapture::CallbackContext*>(arg);
    const auto* in = static_cast<const float*>(
        jack_port_get_buffer(static_cast<jack_port_t*>(ctx->port), frames));
    // The block in the buffer was captured during the period before this cycle began.
    const int64_t now = MonotonicNs();
    const jack_nframes_t since =
        jack_frames_since_cycle_start(static_cast<jack_client_t*>(ctx->client));
    const auto firstNs =
        now - static_cast<int64_t>((static_cast<double>(since) + frames) * ctx->nsPerSample);
    ctx->sink->OnCapture(in, frames, firstNs);
    return 0;
}

void Shutdown(void* arg) {
    auto* ctx = static_cast<JackCapture::CallbackContext*>(arg);
    ctx->gone->store(true, std::memory_order_release);
}

}  // namespace

JackCapture::~JackCapture() { Close(); }

bool JackCapture::Open(CaptureSink& sink, std::string* error) {
    const std::string& server = server_;
    const std::string& source = source_;
    Close();
    gone_.store(false, std::memory_order_release);
    jack_status_t status{};
    const auto opts =
        static_cast<jack_options_t>(JackNoStartServer | (server.empty() ? 0 : JackServerName));
    jack_client_t* client = nullptr;
    {
        const QuietAudioProbe quiet;  // libjack prints its failed connection itself
        client = server.empty() ? jack_client_open("orvex-keyd", opts, &status)
                                : jack_client_open("orvex-keyd", opts, &status, server.c_str());
    }
    if (!client) {
        *error = "no JACK server " + (server.empty() ? std::string("running") : server);
        return false;
    }
    const jack_nframes_t rate = jack_get_sample_rate(client);
    if (rate != kRate) {
        *error = "the JACK server runs at " + std::to_string(rate) + " Hz, not 48000";
        jack_client_close(client);
        return false;
    }
    jack_port_t* port =
        jack_port_register(client, "rx", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    if (!port) {
        *error = "cannot register a JACK input port";
        jack_client_close(client);
        return false;
    }
    context_ = CallbackContext{client, port, &sink, 1e9 / rate, &gone_};
    jack_on_shutdown(client, &Shutdown, &context_);
    if (jack_set_process_callback(client, &Process, &context_) != 0 || jack_activate(client) != 0) {
        *error = "cannot start the JACK client";
        jack_client_close(client);
        context_ = {};
        return false;
    }
    const std::string own = jack_port_name(port);
    if (jack_connect(client, source.c_str(), own.c_str()) != 0) {
        *error = "cannot connect " + source + " to " + own;
        jack_deactivate(client);
        jack_client_close(client);
        context_ = {};
        return false;
    }
    client_ = client;
    portName_ = own;
    period_ = jack_get_buffer_size(client);
    return true;
}

void JackCapture::Close() {
    if (!client_) return;
    auto* client = static_cast<jack_client_t*>(client_);
    // After a shutdown the server is gone: deactivating would wait for nothing.
    if (!Gone()) jack_deactivate(client);
    jack_client_close(client);
    client_ = nullptr;
    context_ = {};
    portName_.clear();
}

}  // namespace orvex
