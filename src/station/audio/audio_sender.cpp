#include "station/audio/audio_sender.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "platform/realtime/futex_wait.h"
#include "platform/realtime/priority_ladder.h"
#include "platform/realtime/realtime.h"
#include "platform/realtime/rt_section.h"

namespace orvex::station {

namespace {
// Below the playout and the receive thread: a frame sent a little late costs the listener a
// little cushion, a keying edge late is heard on the air.
constexpr int kAudioPriority = 41;
constexpr std::array<int, 3> kAudioLadder = {kPlayoutPriority, kReceivePriority, kAudioPriority};
constexpr double kNsPerSample = 1e9 / link::kAudioRate;
}  // namespace

AudioSender::AudioSender(int socketFd, const OpusSettings& settings)
    : fd_(socketFd), settings_(settings) {}

AudioSender::~AudioSender() { Stop(); }

Outcome AudioSender::Start() {
    if (!encoder_.Open(settings_))
        return Outcome::Failed(QStringLiteral("the Opus encoder refused %1 samples at %2 bit/s")
                                   .arg(settings_.frameSamples)
                                   .arg(settings_.bitrate));
    std::atomic<bool> ready{false};
    thread_ = std::thread([this, &ready] {
        scheduling_ = RequestRealtimeDescribed("keyd-audio", kAudioPriority, kAudioLadder);
        ready.store(true, std::memory_order_release);
        Run();
    });
    while (!ready.load(std::memory_order_acquire)) std::this_thread::yield();
    return Outcome::Done();
}

void AudioSender::Stop() {
    if (!thread_.joinable()) return;
    exit_.store(true, std::memory_order_release);
    FutexWake(wake_);
    thread_.join();
}

void AudioSender::SetListener(const AudioListener& listener) noexcept {
    // Sixteen changes in flight are more than a session ever makes between two frames; were the
    // ring full, the listener lapses on its own time anyway.
    listeners_.push(listener);
    FutexWake(wake_);
}

void AudioSender::OnCapture(const float* samples, std::size_t frames,
                            std::int64_t firstSampleNs) noexcept {
    std::size_t done = 0;
    while (done < frames) {
        Block block;
        block.frames = static_cast<std::uint32_t>(std::min(kBlockFrames, frames - done));
        block.firstNs =
            firstSampleNs + static_cast<std::int64_t>(static_cast<double>(done) * kNsPerSample);
        std::memcpy(block.samples, samples + done, block.frames * sizeof(float));
        if (!blocks_.push(block)) overruns_.fetch_add(1, std::memory_order_relaxed);
        done += block.frames;
    }
    FutexWake(wake_);
}

AudioSenderCounts AudioSender::Counts() const {
    return {framesCaptured_.load(std::memory_order_relaxed),
            framesSent_.load(std::memory_order_relaxed),
            sendErrors_.load(std::memory_order_relaxed), overruns_.load(std::memory_order_relaxed)};
}

void AudioSender::Run() {
    // Real-time from here to the end: a test build counts what this thread allocates or locks.
    rt::Section section;
    while (!exit_.load(std::memory_order_acquire)) {
        const std::uint32_t seen = wake_.load(std::memory_order_acquire);
        bool any = false;
        while (auto l = listeners_.pop()) {
            const bool another = !(l->to == listener_.to);
            listener_ = *l;
            if (another) sending_ = false;  // a new listener's decoder starts from nothing
            any = true;
        }
        while (auto b = blocks_.pop()) {
            Take(*b);
            any = true;
        }
        if (!any) FutexWaitUntil(wake_, seen, kNever);
    }
}

void AudioSender::Take(const Block& block) {
    const int n = settings_.frameSamples;
    const double predicted =
        anchorNs_ + static_cast<double>(samples_ - anchorSample_) * kNsPerSample;
    const double error = static_cast<double>(block.firstNs) - predicted;
    if (!anchored_ || error > 2e6 || error < -2e6) {
        // The input jumped by more than a frame (it started again, or it began with a block of
        // silence long before its real ones): the frame begun before the jump is dropped, since
        // a frame carries the capture time of one run of samples, and the next one starts with
        // this block. A smaller step (a block late by a few ms, an overrun of a block) only sets
        // the time anew: dropping up to a frame of sound would be heard, a time a few ms off not.
        const double frameNs = static_cast<double>(n) * kNsPerSample;
        if (anchored_ && (error > frameNs || error < -frameNs)) filled_ = 0;
        anchored_ = true;
        anchorSample_ = samples_;
        anchorNs_ = static_cast<double>(block.firstNs);
    } else {
        anchorNs_ += error / 64.0;  // follows a drift between the clocks, not the jitter
    }
    const double blockNs = anchorNs_ + static_cast<double>(samples_ - anchorSample_) * kNsPerSample;
    samples_ += block.frames;
    for (std::uint32_t i = 0; i < block.frames;) {
        if (filled_ == 0)
            frameFirstNs_ =
                static_cast<std::int64_t>(blockNs + static_cast<double>(i) * kNsPerSample);
        const int take = std::min<int>(n - filled_, static_cast<int>(block.frames - i));
        std::memcpy(frame_ + filled_, block.samples + i,
                    static_cast<std::size_t>(take) * sizeof(float));
        filled_ += take;
        i += static_cast<std::uint32_t>(take);
        if (filled_ == n) {
            SendFrame(MonotonicNs());
            filled_ = 0;
        }
    }
}

void AudioSender::SendFrame(std::int64_t nowNs) {
    const std::uint32_t sequence = sequence_++;
    framesCaptured_.fetch_add(1, std::memory_order_relaxed);
    if (!listener_.to.IsSet() || nowNs >= listener_.untilNs) {
        sending_ = false;
        return;
    }
    if (!sending_) {
        encoder_.Reset();
        previousSize_ = 0;
        sending_ = true;
    }
    const std::size_t size = encoder_.Encode(frame_, packet_, sizeof packet_);
    if (size == 0) {
        previousSize_ = 0;
        return;
    }
    link::AudioFrame frame;
    frame.sequence = sequence;
    frame.captureMicros = static_cast<std::uint64_t>(frameFirstNs_ / kNsPerUs);
    frame.frameSamples = settings_.frameSamples;
    frame.packet = packet_;
    frame.packetSize = size;
    frame.previous = previousSize_ != 0 ? previous_ : nullptr;
    frame.previousSize = previousSize_;
    const std::size_t n = link::EncodeAudio(frame, listener_.sign, datagram_, sizeof datagram_);
    std::memcpy(previous_, packet_, size);
    previousSize_ = size;
    if (n == 0) return;
    if (listener_.sign) link::Sign(listener_.key, datagram_, n);
    sockaddr_storage addr{};
    socklen_t length = 0;
    if (!listener_.to.ToSockaddr(&addr, &length)) return;
    if (::sendto(fd_, datagram_, n, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), length) < 0)
        sendErrors_.fetch_add(1, std::memory_order_relaxed);
    else
        framesSent_.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace orvex::station
