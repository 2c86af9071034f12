#include "platform/audio/portaudio_capture.h"

#include <portaudio.h>

#include <vector>

#include "platform/audio/quiet_audio_probe.h"
#include "platform/realtime/mono_clock.h"
#include "platform/realtime/rt_section.h"

namespace orvex {
namespace {

constexpr double kRate = 48000;

int CaptureCallback(const void* input, void* /*output*/, unsigned long frames,
                    const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags /*flags*/,
                    void* userData) {
    rt::Section section;  // the device's callback: it must never wait or allocate
    auto* ctx = static_cast<PortAudioCapture::CallbackContext*>(userData);
    if (input == nullptr) return paContinue;
    const std::int64_t now = MonotonicNs();
    // The capture time of the first sample, where the host tells it; else the block just ended.
    std::int64_t firstNs =
        now - static_cast<std::int64_t>(static_cast<double>(frames) * ctx->nsPerSample);
    if (time != nullptr && time->inputBufferAdcTime > 0 &&
        time->currentTime >= time->inputBufferAdcTime)
        firstNs =
            now - static_cast<std::int64_t>((time->currentTime - time->inputBufferAdcTime) * 1e9);
    ctx->sink->OnCapture(static_cast<const float*>(input), frames, firstNs);
    return paContinue;
}

void Finished(void* userData) {
    auto* ctx = static_cast<PortAudioCapture::CallbackContext*>(userData);
    ctx->gone->store(true, std::memory_order_release);
}

}  // namespace

PortAudioCapture::PortAudioCapture(std::string device) : device_(std::move(device)) {}

PortAudioCapture::~PortAudioCapture() { Close(); }

bool PortAudioCapture::Open(CaptureSink& sink, std::string* error) {
    Close();
    gone_.store(false, std::memory_order_release);
    const QuietAudioProbe quiet;  // PortAudio's probes print every host API they cannot use
    if (Pa_Initialize() != paNoError) {
        *error = "no sound system";
        return false;
    }
    initialised_ = true;
    // The inputs of ALSA's host API only: "alsa:NAME" names an ALSA device, never one of
    // PortAudio's JACK ports that happens to share the name.
    std::vector<PaDeviceIndex> inputs;
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        const PaHostApiInfo* host = info ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
        if (info && host && host->type == paALSA && info->maxInputChannels > 0) inputs.push_back(i);
    }
    PaDeviceIndex device = paNoDevice;
    for (PaDeviceIndex i : inputs)
        if (device == paNoDevice && device_ == Pa_GetDeviceInfo(i)->name) device = i;
    for (PaDeviceIndex i : inputs)
        if (device == paNoDevice &&
            std::string(Pa_GetDeviceInfo(i)->name).find(device_) != std::string::npos)
            device = i;
    if (device == paNoDevice) {
        // The names there are, so that the operator's one line says what to write instead.
        std::string names;
        for (PaDeviceIndex i : inputs)
            names +=
                (names.empty() ? "\"" : ", \"") + std::string(Pa_GetDeviceInfo(i)->name) + "\"";
        *error =
            "no sound input named " + device_ +
            (names.empty() ? std::string(" (no sound inputs at all)") : " (inputs: " + names + ")");
        Close();
        return false;
    }
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    PaStreamParameters params{};
    params.device = device;
    params.channelCount = 1;
    params.sampleFormat = paFloat32;
    params.suggestedLatency = info->defaultLowInputLatency;
    context_ = CallbackContext{&sink, 1e9 / kRate, nullptr, &gone_};
    PaStream* stream = nullptr;
    PaError err = Pa_OpenStream(&stream, &params, nullptr, kRate, 128, paClipOff, &CaptureCallback,
                                &context_);
    if (err != paNoError) {
        *error = std::string(info->name) + ": " + Pa_GetErrorText(err);
        Close();
        return false;
    }
    context_.stream = stream;
    Pa_SetStreamFinishedCallback(stream, &Finished);
    if ((err = Pa_StartStream(stream)) != paNoError) {
        *error = std::string(info->name) + ": " + Pa_GetErrorText(err);
        Pa_CloseStream(stream);
        Close();
        return false;
    }
    stream_ = stream;
    description_ = std::string(info->name) + ", 128 frames a block";
    return true;
}

bool PortAudioCapture::Gone() const {
    if (gone_.load(std::memory_order_acquire)) return true;
    return stream_ != nullptr && Pa_IsStreamActive(static_cast<PaStream*>(stream_)) != 1;
}

void PortAudioCapture::Close() {
    const QuietAudioProbe quiet;
    if (stream_) {
        Pa_AbortStream(static_cast<PaStream*>(stream_));
        Pa_CloseStream(static_cast<PaStream*>(stream_));
        stream_ = nullptr;
    }
    if (initialised_) {
        Pa_Terminate();
        initialised_ = false;
    }
    description_.clear();
}

}  // namespace orvex
