#include "platform/audio/portaudio_output.h"

#include <portaudio.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "platform/audio/quiet_audio_probe.h"
#include "platform/audio/sample_convert.h"
#include "platform/audio/sidetone_log.h"
#include "platform/realtime/rt_section.h"

namespace orvex {
namespace {

// Rendered in chunks of this size for float devices, on the callback's stack.
constexpr unsigned long kFloatChunk = 256;

// Past this difference between the counted and the reported time of a block, the stream has
// skipped (an underrun, a suspended device): the count starts again from the report.
constexpr int64_t kReanchorNs = 2'000'000;

// The stall watch: how long it looks at the frames delivered, and the largest block it follows.
constexpr int64_t kFlowCheckNs = 250'000'000;
constexpr unsigned long kLargestBlock = 4096;

// The monotonic time at which this block's first sample reaches the converter.
BlockClock ClockOf(PortAudioOutput::CallbackContext& ctx, const PaStreamCallbackTimeInfo* time) {
    const int64_t now = MonotonicNs();
    int64_t reported = now;
    if (time && time->currentTime > 0.0 && time->outputBufferDacTime >= time->currentTime)
        reported += static_cast<int64_t>((time->outputBufferDacTime - time->currentTime) * 1e9);
    const int64_t counted =
        ctx.anchorNs + static_cast<int64_t>(static_cast<double>(ctx.frames) * ctx.nsPerSample);
    if (!ctx.anchored || std::llabs(reported - counted) > kReanchorNs) {
        ctx.anchored = true;
        ctx.anchorNs = reported;
        ctx.frames = 0;
    }
    BlockClock clock;
    clock.nsPerSample = ctx.nsPerSample;
    clock.firstSampleNs =
        ctx.anchorNs + static_cast<int64_t>(static_cast<double>(ctx.frames) * ctx.nsPerSample);
    return clock;
}

int ToneCallback(const void* /*input*/, void* output, unsigned long frames,
                 const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags /*flags*/,
                 void* userData) {
    rt::Section section;  // the device's callback: it must never wait or allocate
    auto* ctx = static_cast<PortAudioOutput::CallbackContext*>(userData);
    BlockClock clock = ClockOf(*ctx, time);
    ctx->frames += static_cast<int64_t>(frames);
    ctx->delivered.fetch_add(static_cast<int64_t>(frames), std::memory_order_relaxed);
    if (!ctx->isFloat) {
        auto* out = static_cast<int32_t*>(output);
        const RenderBlock block = ctx->renderer->Render(out, frames, &clock);
        ApplyGain(out, frames, block.gain);
        return paContinue;
    }
    auto* out = static_cast<float*>(output);
    int32_t chunk[kFloatChunk];
    while (frames > 0) {
        const unsigned long n = frames < kFloatChunk ? frames : kFloatChunk;
        const RenderBlock block = ctx->renderer->Render(chunk, n, &clock);
        ToFloat(chunk, out, n, block.gain);
        clock.firstSampleNs += static_cast<int64_t>(static_cast<double>(n) * clock.nsPerSample);
        out += n;
        frames -= n;
    }
    return paContinue;
}

// The output device: the one named in the options, else the default.
PaDeviceIndex ChooseDevice(const std::string& name) {
    if (!name.empty() && name != "default") {
        const PaDeviceIndex count = Pa_GetDeviceCount();
        for (PaDeviceIndex i = 0; i < count; ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            if (info && info->maxOutputChannels > 0 && name == info->name) return i;
        }
        qCInfo(lcSidetone) << "no audio output named" << name.c_str() << "- using the default";
    }
    return Pa_GetDefaultOutputDevice();
}

}  // namespace

PortAudioOutput::~PortAudioOutput() {
    Close();
    Terminate();
}

bool PortAudioOutput::EnsureInitialised() {
    if (initialised_) return true;
    PaError err = paNoError;
    {
        // Pa_Initialize probes every host API; ALSA and JACK print each failed probe.
        const QuietAudioProbe quiet;
        err = Pa_Initialize();
    }
    if (err != paNoError) {
        qCInfo(lcSidetone) << "audio system unavailable, sidetone silent:" << Pa_GetErrorText(err);
        return false;
    }
    initialised_ = true;
    return true;
}

void PortAudioOutput::Terminate() {
    if (!initialised_) return;
    const QuietAudioProbe quiet;
    Pa_Terminate();
    initialised_ = false;
}

bool PortAudioOutput::Open(const WaveFormat& format, ToneRenderer& renderer) {
    Close();
    if (format.nSamplesPerSec == 0) return false;
    if (!EnsureInitialised()) return false;

    // Asking about formats and opening a device probe again (ALSA prints what it cannot open).
    const QuietAudioProbe quiet;
    const PaDeviceIndex device = ChooseDevice(options_.device);
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (!info) {
        qCInfo(lcSidetone) << "no audio output device, sidetone silent";
        Terminate();
        return false;
    }
    device_ = device;
    rate_ = format.nSamplesPerSec;
    renderer_ = &renderer;
    watch_.Reset();
    unsigned long block =
        options_.latencyFrames > 0 ? static_cast<unsigned long>(options_.latencyFrames) : 64;
    {
        const std::lock_guard lock(mutex_);
        if (!StartStream(block)) return false;
    }
    // A period larger than the block shows at once: the stream stalls within its first
    // periods.
    while (block < kLargestBlock && !Flowing(kFlowCheckNs)) {
        const std::lock_guard lock(mutex_);
        StopStream();
        block *= 4;
        if (!StartStream(block)) return false;
    }
    watch_.Reported(watch_.Period(), watch_.LatencyNs());
    open_.store(true, std::memory_order_release);
    stopWatch_ = false;
    watcher_ = std::thread([this] { Watch(); });
    return true;
}

bool PortAudioOutput::Flowing(int64_t ns) {
    const int64_t from = context_.delivered.load(std::memory_order_relaxed);
    const int64_t start = MonotonicNs();
    {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, std::chrono::nanoseconds(ns), [this] { return stopWatch_; });
        if (stopWatch_) return true;
    }
    const int64_t delivered = context_.delivered.load(std::memory_order_relaxed) - from;
    const double expected = static_cast<double>(MonotonicNs() - start) * rate_ / 1e9;
    return static_cast<double>(delivered) >= 0.5 * expected;
}

void PortAudioOutput::Watch() {
    for (;;) {
        const bool flowing = Flowing(kFlowCheckNs);
        const std::lock_guard lock(mutex_);
        if (stopWatch_) return;
        if (flowing || watch_.Period() >= kLargestBlock) continue;
        const unsigned long block = watch_.Period() * 4ul;
        StopStream();
        const QuietAudioProbe quiet;
        if (!StartStream(block)) return;  // the device went away: silent, as with none
    }
}

bool PortAudioOutput::StartStream(unsigned long block) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device_);
    if (!info) return false;
    PaStreamParameters params{};
    params.device = device_;
    params.channelCount = 1;
    const double rate = rate_;
    // The smallest buffer the device will take: PortAudio rounds this up to what it can hold.
    params.suggestedLatency = static_cast<double>(block) / rate;
    params.hostApiSpecificStreamInfo = nullptr;

    params.sampleFormat = paInt32;
    DeviceFormat chosen = DeviceFormat::Int32;
    if (Pa_IsFormatSupported(nullptr, &params, rate) != paFormatIsSupported) {
        params.sampleFormat = paFloat32;
        chosen = DeviceFormat::Float32;
    }

    context_.renderer = renderer_;
    context_.isFloat = chosen == DeviceFormat::Float32;
    context_.nsPerSample = 1e9 / rate;
    context_.anchored = false;
    context_.anchorNs = 0;
    context_.frames = 0;
    PaStream* stream = nullptr;
    PaError err =
        Pa_OpenStream(&stream, nullptr, &params, rate, block, paNoFlag, &ToneCallback, &context_);
    if (err != paNoError) {
        qCInfo(lcSidetone) << "cannot open audio output at" << rate_
                           << "Hz, sidetone silent:" << Pa_GetErrorText(err);
        return false;
    }
    // An edge must reach the callback before the block holding its sample is rendered, and
    // that block is then buffered for the stream's output latency.
    const double bufferedS = Pa_GetStreamInfo(stream)->outputLatency;
    const double blockS = static_cast<double>(block) / rate;
    const auto latencyNs =
        static_cast<int64_t>((bufferedS + blockS) * 1e9 + options_.marginMs * 1e6);
    renderer_->SetLatencyNs(latencyNs);
    err = Pa_StartStream(stream);
    if (err != paNoError) {
        qCInfo(lcSidetone) << "cannot start audio output, sidetone silent:" << Pa_GetErrorText(err);
        Pa_CloseStream(stream);
        return false;
    }
    stream_ = stream;
    deviceFormat_ = chosen;
    watch_.Store(static_cast<uint32_t>(block), latencyNs);
    const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
    const auto asked =
        static_cast<unsigned long>(options_.latencyFrames > 0 ? options_.latencyFrames : 64);
    char line[512];
    std::snprintf(line, sizeof line, "%s, device %s, %lu frames at %u Hz, latency %.2f ms%s",
                  api ? api->name : "PortAudio", info->name, block, rate_,
                  static_cast<double>(latencyNs) / 1e6,
                  block > asked ? " (the device's period is larger than the block asked for: "
                                  "following it)"
                                : "");
    description_ = line;
    return true;
}

void PortAudioOutput::StopStream() {
    if (!stream_) return;
    auto* stream = static_cast<PaStream*>(stream_);
    // Abort rather than stop: the tone ends at once instead of draining what is queued.
    Pa_AbortStream(stream);
    Pa_CloseStream(stream);
    stream_ = nullptr;
    deviceFormat_ = DeviceFormat::None;
}

void PortAudioOutput::Close() {
    if (watcher_.joinable()) {
        {
            const std::lock_guard lock(mutex_);
            stopWatch_ = true;
        }
        wake_.notify_all();
        watcher_.join();
    }
    open_.store(false, std::memory_order_release);
    const std::lock_guard lock(mutex_);
    if (!stream_) return;
    const QuietAudioProbe quiet;
    StopStream();
    context_.renderer = nullptr;
    renderer_ = nullptr;
    context_.delivered.store(0, std::memory_order_relaxed);
    description_.clear();
}

}  // namespace orvex
