#include "platform/audio/portaudio_output.h"

#include <portaudio.h>

#include <cstdint>

#include "platform/audio/quiet_audio_probe.h"
#include "platform/audio/sample_convert.h"
#include "platform/audio/sidetone_log.h"

namespace orvex {
namespace {

// Rendered in chunks of this size for float devices, on the callback's stack.
constexpr unsigned long kFloatChunk = 256;

int ToneCallback(const void* /*input*/, void* output, unsigned long frames,
                 const PaStreamCallbackTimeInfo* /*time*/, PaStreamCallbackFlags /*flags*/,
                 void* userData) {
    auto* ctx = static_cast<PortAudioOutput::CallbackContext*>(userData);
    if (!ctx->isFloat) {
        auto* out = static_cast<int32_t*>(output);
        const RenderBlock block = ctx->renderer->Render(out, frames);
        ApplyGain(out, frames, block.gain);
        return paContinue;
    }
    auto* out = static_cast<float*>(output);
    int32_t chunk[kFloatChunk];
    while (frames > 0) {
        const unsigned long n = frames < kFloatChunk ? frames : kFloatChunk;
        const RenderBlock block = ctx->renderer->Render(chunk, n);
        ToFloat(chunk, out, n, block.gain);
        out += n;
        frames -= n;
    }
    return paContinue;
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
    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (!info) {
        qCInfo(lcSidetone) << "no audio output device, sidetone silent";
        Terminate();
        return false;
    }

    PaStreamParameters params{};
    params.device = device;
    params.channelCount = 1;
    params.suggestedLatency = info->defaultLowOutputLatency;
    params.hostApiSpecificStreamInfo = nullptr;
    const double rate = format.nSamplesPerSec;

    params.sampleFormat = paInt32;
    DeviceFormat chosen = DeviceFormat::Int32;
    if (Pa_IsFormatSupported(nullptr, &params, rate) != paFormatIsSupported) {
        params.sampleFormat = paFloat32;
        chosen = DeviceFormat::Float32;
    }

    context_.renderer = &renderer;
    context_.isFloat = chosen == DeviceFormat::Float32;
    PaStream* stream = nullptr;
    PaError err = Pa_OpenStream(&stream, nullptr, &params, rate, paFramesPerBufferUnspecified,
                                paNoFlag, &ToneCallback, &context_);
    if (err != paNoError) {
        qCInfo(lcSidetone) << "cannot open audio output at" << format.nSamplesPerSec
                           << "Hz, sidetone silent:" << Pa_GetErrorText(err);
        return false;
    }
    err = Pa_StartStream(stream);
    if (err != paNoError) {
        qCInfo(lcSidetone) << "cannot start audio output, sidetone silent:" << Pa_GetErrorText(err);
        Pa_CloseStream(stream);
        return false;
    }
    stream_ = stream;
    deviceFormat_ = chosen;
    qCDebug(lcSidetone) << "audio output open:" << info->name << format.nSamplesPerSec << "Hz"
                        << (context_.isFloat ? "float32" : "int32") << "latency"
                        << Pa_GetStreamInfo(stream)->outputLatency << "s";
    return true;
}

void PortAudioOutput::Close() {
    if (!stream_) return;
    auto* stream = static_cast<PaStream*>(stream_);
    // Abort rather than stop: the tone ends at once instead of draining what is queued.
    Pa_AbortStream(stream);
    Pa_CloseStream(stream);
    stream_ = nullptr;
    deviceFormat_ = DeviceFormat::None;
    context_ = {};
}

}  // namespace orvex
