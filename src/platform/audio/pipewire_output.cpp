#include "platform/audio/pipewire_output.h"

#if defined(ORVEX_HAVE_PIPEWIRE)

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "platform/audio/graph_render.h"
#include "platform/audio/quiet_audio_probe.h"
#include "platform/audio/receive_audio_source.h"
#include "platform/audio/sample_convert.h"
#include "platform/audio/sidetone_log.h"
#include "platform/realtime/rt_section.h"

namespace orvex {
namespace {

// How long Open() waits for the stream to run its first cycle.
constexpr int64_t kStartWaitNs = 2'000'000'000;

void Process(void* data) {
    // Real-time: PipeWire's data thread must never wait or allocate here.
    rt::Section section;
    auto* ctx = static_cast<PipeWireOutput::CallbackContext*>(data);
    pw_buffer* b = pw_stream_dequeue_buffer(ctx->stream);
    if (!b) return;
    spa_buffer* buf = b->buffer;
    auto* out = static_cast<float*>(buf->datas[0].data);
    if (!out) {
        pw_stream_queue_buffer(ctx->stream, b);  // nothing to write into: handed back empty
        return;
    }
    const auto room = static_cast<uint32_t>(buf->datas[0].maxsize / sizeof(float));
    uint32_t frames = b->requested > 0 ? static_cast<uint32_t>(b->requested) : room;
    frames = std::min(frames, room);

    pw_time time{};
    pw_stream_get_time_n(ctx->stream, &time, sizeof time);
    double nsPerTick = 0.0;
    if (time.rate.denom > 0 && time.rate.num > 0) nsPerTick = 1e9 * time.rate.num / time.rate.denom;
    const auto delayNs = static_cast<int64_t>(static_cast<double>(time.delay) * nsPerTick);
    // Which moment this block's first sample stands for on the graph's clock: the cycle's
    // start, after what is still queued from us. The adapter may pull more than one block in
    // a cycle (when the quantum grows): a further block of the same cycle follows the last.
    int64_t startNs = 0;
    if (ctx->cycleTicks == time.ticks && ctx->cycleFrames > 0) {
        startNs = ctx->lastStartNs + static_cast<int64_t>(ctx->lastFrames * ctx->nsPerSample);
    } else {
        const int64_t now = time.now > 0 ? time.now : MonotonicNs();
        // A cycle the graph played without running this callback (starved of CPU): its frames
        // went by in silence, and ours come that much later. Counted as frames of our own, as
        // JACK's frame count does, so the edges keep the graph's schedule. (Ticks that jump
        // by more than the time passed are a change of quantum or driver, handled by the
        // schedule.)
        if (ctx->cycleFrames > 0 && time.ticks > ctx->cycleTicks + ctx->cycleFrames) {
            const uint64_t missed = time.ticks - ctx->cycleTicks - ctx->cycleFrames;
            const double missedNs = static_cast<double>(missed) * nsPerTick;
            const auto passedNs = static_cast<double>(now - ctx->cycleNowNs);
            const double cycleNs = static_cast<double>(ctx->cycleFrames) * nsPerTick;
            if (std::abs(passedNs - cycleNs - missedNs) < 1e6) {
                ctx->written += missed;
                ctx->skips.fetch_add(1, std::memory_order_relaxed);
            }
        }
        ctx->cycleNowNs = now;
        startNs = now + static_cast<int64_t>(static_cast<double>(time.queued + time.buffered) *
                                             nsPerTick);
        ctx->cycleTicks = time.ticks;
        ctx->cycleFrames = 0;
    }
    ctx->cycleFrames += frames;
    ctx->lastStartNs = startNs;
    ctx->lastFrames = frames;
    // Our own count of frames: the stream's blocks are played one after the other.
    const BlockClock clock = ctx->schedule.Cycle(startNs, static_cast<uint32_t>(ctx->written),
                                                 frames, ctx->renderer->Quiet());
    ctx->written += frames;
    ctx->deviation.store(
        std::max<int64_t>(ctx->deviation.load(std::memory_order_relaxed),
                          static_cast<int64_t>(std::llabs(startNs - clock.firstSampleNs))),
        std::memory_order_relaxed);
    ctx->jumps.store(ctx->schedule.Jumps(), std::memory_order_relaxed);
    // An edge must be in the ring before the cycle that plays its sample starts: one quantum,
    // plus the margin for the keying thread's own delays.
    ctx->renderer->FollowLatency(
        static_cast<int64_t>(static_cast<double>(frames) * ctx->nsPerSample) + ctx->marginNs,
        clock.firstSampleNs);

    RenderGraphCycle(*ctx->renderer, ctx->schedule, clock, ctx->rate, out, frames);
    buf->datas[0].chunk->offset = 0;
    buf->datas[0].chunk->stride = sizeof(float);
    buf->datas[0].chunk->size = frames * sizeof(float);
    b->size = frames;
    pw_stream_queue_buffer(ctx->stream, b);
    ctx->delayNs.store(delayNs, std::memory_order_relaxed);
    ctx->watch.Store(frames, ctx->renderer->LatencyNs());
}

void StateChanged(void* data, pw_stream_state /*old*/, pw_stream_state state,
                  const char* /*error*/) {
    static_cast<PipeWireOutput::CallbackContext*>(data)->state.store(state,
                                                                     std::memory_order_release);
}

const pw_stream_events kEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = &StateChanged;
    events.process = &Process;
    return events;
}();

void ResetContext(PipeWireOutput::CallbackContext& ctx) {
    ctx.stream = nullptr;
    ctx.renderer = nullptr;
    ctx.schedule = FrameSchedule();
    ctx.cycleTicks = 0;
    ctx.cycleFrames = 0;
    ctx.lastStartNs = 0;
    ctx.lastFrames = 0;
    ctx.written = 0;
    ctx.deviation.store(0, std::memory_order_relaxed);
    ctx.watch.Reset();
    ctx.delayNs.store(0, std::memory_order_relaxed);
    ctx.jumps.store(0, std::memory_order_relaxed);
    ctx.skips.store(0, std::memory_order_relaxed);
    ctx.cycleNowNs = 0;
    ctx.state.store(PW_STREAM_STATE_UNCONNECTED, std::memory_order_relaxed);
}

void Pause(long ns) {
    timespec ts{0, ns};
    nanosleep(&ts, nullptr);
}

}  // namespace

bool PipeWireSocketPresent() {
    const char* remote = std::getenv("PIPEWIRE_REMOTE");
    std::string name = remote && *remote ? remote : "pipewire-0";
    std::string path = name;
    if (name.front() != '/') {
        const char* dir = std::getenv("PIPEWIRE_RUNTIME_DIR");
        if (!dir || !*dir) dir = std::getenv("XDG_RUNTIME_DIR");
        if (!dir || !*dir) return false;
        path = std::string(dir) + "/" + name;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

PipeWireOutput::PipeWireOutput(AudioOutputOptions options) : options_(std::move(options)) {}

PipeWireOutput::~PipeWireOutput() { Close(); }

bool PipeWireOutput::Open(const WaveFormat& format, ToneRenderer& renderer) {
    Close();
    if (format.nSamplesPerSec == 0 || !PipeWireSocketPresent()) return false;
    static std::once_flag initialised;
    std::call_once(initialised, [] { pw_init(nullptr, nullptr); });

    const uint32_t rate = format.nSamplesPerSec;
    context_.rate = rate;
    context_.nsPerSample = 1e9 / rate;
    context_.marginNs = static_cast<int64_t>(options_.marginMs * 1e6);
    context_.schedule = FrameSchedule(context_.nsPerSample, FrameSchedule::Times::GraphClock);
    context_.renderer = &renderer;
    const int asked = options_.latencyFrames > 0 ? options_.latencyFrames : 64;
    renderer.SetLatencyNs(static_cast<int64_t>(asked * context_.nsPerSample) + context_.marginNs);

    loop_ = pw_thread_loop_new("orvex-pipewire", nullptr);
    if (!loop_ || pw_thread_loop_start(loop_) != 0) {
        Release();
        return false;
    }
    pw_thread_loop_lock(loop_);
    // The real-time client configuration: the data thread, where the process callback runs,
    // gets real-time priority where the system grants it.
    pwContext_ =
        pw_context_new(pw_thread_loop_get_loop(loop_),
                       pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    if (pwContext_) {
        const QuietAudioProbe quiet;
        core_ = pw_context_connect(pwContext_, nullptr, 0);
    }
    if (!core_) {
        pw_thread_loop_unlock(loop_);
        Release();
        return false;
    }
    char latency[32];
    std::snprintf(latency, sizeof latency, "%d/%u", asked, rate);
    char rateText[32];
    std::snprintf(rateText, sizeof rateText, "1/%u", rate);
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_NODE_NAME,
        "orvex-sidetone", PW_KEY_NODE_DESCRIPTION, "Orvex sidetone", PW_KEY_APP_NAME, "Orvex",
        PW_KEY_NODE_LATENCY, latency, PW_KEY_NODE_RATE, rateText, nullptr);
    if (!options_.device.empty() && options_.device != "pipewire")
        pw_properties_set(props, PW_KEY_TARGET_OBJECT, options_.device.c_str());
    stream_ = pw_stream_new(core_, "Orvex sidetone", props);
    if (!stream_) {
        pw_thread_loop_unlock(loop_);
        Release();
        return false;
    }
    context_.stream = stream_;
    auto* hook = new spa_hook{};
    listener_ = hook;
    pw_stream_add_listener(stream_, hook, &kEvents, &context_);

    uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = rate;
    info.channels = 1;
    info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    const int rc = pw_stream_connect(
        stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                     PW_STREAM_FLAG_RT_PROCESS),
        params, 1);
    pw_thread_loop_unlock(loop_);
    if (rc < 0) {
        Release();
        return false;
    }
    // Started once the first cycle has run: it names the quantum in use.
    const int64_t deadline = MonotonicNs() + kStartWaitNs;
    while (context_.watch.Cycles() == 0 && MonotonicNs() < deadline &&
           context_.state.load(std::memory_order_acquire) != PW_STREAM_STATE_ERROR)
        Pause(2'000'000);
    if (context_.watch.Cycles() == 0) {
        qCInfo(lcSidetone) << "PipeWire runs, but its stream did not start: trying the next output";
        Release();
        return false;
    }
    pw_thread_loop_lock(loop_);
    nodeId_ = pw_stream_get_node_id(stream_);
    pw_thread_loop_unlock(loop_);

    const uint32_t quantum = context_.watch.Period();
    const int64_t latencyNs = context_.watch.LatencyNs();
    context_.watch.Reported(quantum, latencyNs);
    char line[512];
    std::snprintf(line, sizeof line,
                  "PipeWire, node %u (orvex-sidetone), quantum %u frames at %u Hz (asked %d), "
                  "latency %.2f ms (+%.2f ms to the device)",
                  nodeId_, quantum, rate, asked, static_cast<double>(latencyNs) / 1e6,
                  static_cast<double>(DeviceDelayNs()) / 1e6);
    description_ = line;
    return true;
}

void PipeWireOutput::Release() {
    if (loop_) pw_thread_loop_lock(loop_);
    if (stream_) {
        // Destroyed under the loop's lock: the data thread runs no more cycle of it after this.
        pw_stream_destroy(stream_);
        stream_ = nullptr;
    }
    if (core_) {
        pw_core_disconnect(core_);
        core_ = nullptr;
    }
    if (loop_) pw_thread_loop_unlock(loop_);
    if (loop_) pw_thread_loop_stop(loop_);
    if (pwContext_) {
        pw_context_destroy(pwContext_);
        pwContext_ = nullptr;
    }
    if (loop_) {
        pw_thread_loop_destroy(loop_);
        loop_ = nullptr;
    }
    delete static_cast<spa_hook*>(listener_);
    listener_ = nullptr;
    ResetContext(context_);
    description_.clear();
    nodeId_ = 0;
}

void PipeWireOutput::Close() {
    if (!loop_) return;
    Release();
}

}  // namespace orvex

#endif  // ORVEX_HAVE_PIPEWIRE
