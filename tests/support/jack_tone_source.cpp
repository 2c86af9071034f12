#include "support/jack_tone_source.h"

#include <jack/jack.h>

#include <cmath>

#include "platform/realtime/mono_clock.h"

namespace orvex::test {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int64_t kRamp = 120;

int SourceProcess(jack_nframes_t frames, void* arg) {
    return static_cast<JackToneSource*>(arg)->Process(frames);
}

}  // namespace

float JackToneSource::Sample(int64_t n) {
    if (n < 0) return 0.0f;
    const int64_t burst = n / kPeriodSamples;
    const int64_t at = n % kPeriodSamples;
    if (at >= kBurstSamples) return 0.0f;
    double envelope = 1.0;
    if (at < kRamp) envelope = 0.5 - 0.5 * std::cos(kPi * double(at) / kRamp);
    if (at >= kBurstSamples - kRamp)
        envelope = 0.5 - 0.5 * std::cos(kPi * double(kBurstSamples - at) / kRamp);
    return float(kAmplitude * envelope * std::sin(2 * kPi * BurstHz(burst) * double(at) / 48000.0));
}

float JackToneSource::SteadySample(int64_t n) {
    if (n < 0) return 0.0f;
    const double envelope = n < kRamp ? 0.5 - 0.5 * std::cos(kPi * double(n) / kRamp) : 1.0;
    // The phase from n modulo whole cycles of the tone (48000 / 2400 = 20 samples), so that
    // hours of samples keep it exact.
    return float(kAmplitude * envelope *
                 std::sin(2 * kPi * kSteadyHz * double(n % 48000) / 48000.0));
}

JackToneSource::JackToneSource(const std::string& server, const std::string& name, bool steady)
    : server_(server), name_(name), steady_(steady), burstNs_(size_t(kMaxStampedBursts), 0) {}

int64_t JackToneSource::BurstNs(int64_t burst) const {
    if (burst < 0 || burst >= stamped_.load(std::memory_order_acquire)) return 0;
    return burstNs_[size_t(burst)];
}

JackToneSource::~JackToneSource() { Close(); }

bool JackToneSource::Open() {
    jack_status_t status{};
    auto* client = jack_client_open(name_.c_str(),
                                    static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                    &status, server_.c_str());
    if (!client) return false;
    auto* port = jack_port_register(client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (!port || jack_set_process_callback(client, &SourceProcess, this) != 0) {
        jack_client_close(client);
        return false;
    }
    client_ = client;
    port_ = port;
    portName_ = jack_port_name(port);
    if (jack_activate(client) != 0) {
        Close();
        return false;
    }
    return true;
}

void JackToneSource::Close() {
    if (!client_) return;
    jack_client_close(static_cast<jack_client_t*>(client_));
    client_ = nullptr;
}

int JackToneSource::Process(uint32_t frames) {
    auto* out = static_cast<float*>(jack_port_get_buffer(static_cast<jack_port_t*>(port_), frames));
    const int64_t n0 = played_.load(std::memory_order_relaxed);
    const int64_t now = MonotonicNs();
    const jack_nframes_t since =
        jack_frames_since_cycle_start(static_cast<jack_client_t*>(client_));
    const int64_t cycleNs = now - int64_t(double(since) * 1e9 / 48000.0);
    if (n0 == 0) firstNs_.store(cycleNs, std::memory_order_release);
    if (!steady_) {
        // The bursts that start in this cycle.
        int64_t k = (n0 + kPeriodSamples - 1) / kPeriodSamples;
        for (; k * kPeriodSamples < n0 + int64_t(frames) && k < kMaxStampedBursts; ++k) {
            burstNs_[size_t(k)] =
                cycleNs + int64_t(double(k * kPeriodSamples - n0) * 1e9 / 48000.0);
            stamped_.store(k + 1, std::memory_order_release);
        }
    }
    for (uint32_t i = 0; i < frames; ++i) out[i] = steady_ ? SteadySample(n0 + i) : Sample(n0 + i);
    played_.store(n0 + frames, std::memory_order_release);
    return 0;
}

}  // namespace orvex::test
