#include "support/private_pipewire.h"

#if defined(ORVEX_HAVE_PIPEWIRE)

#include <fcntl.h>
#include <pipewire/pipewire.h>
#include <signal.h>
#include <spa/param/audio/format-utils.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

extern char** environ;

namespace orvex::test {
namespace {

int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The null sink, as a configuration fragment of the private daemon's own.
constexpr const char* kSinkConf = R"(context.objects = [
  { factory = adapter
    args = {
      factory.name = support.null-audio-sink
      node.name = "orvex-test-sink"
      node.description = "Orvex test sink"
      media.class = "Audio/Sink"
      object.linger = true
      audio.position = [ FL FR ]
      audio.rate = 48000
    }
  }
]
)";

void StopProcess(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int st = 0;
    const int64_t deadline = NowNs() + 5'000'000'000;
    while (waitpid(pid, &st, WNOHANG) == 0) {
        if (NowNs() > deadline) {
            ::kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid = -1;
}

void EnsurePipeWire() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

}  // namespace

PrivatePipeWire::~PrivatePipeWire() { Stop(); }

pid_t PrivatePipeWire::Spawn(const std::vector<std::string>& args, const std::string& log) {
    // The machine's environment, pointed at the private folders and bus (never the operator's
    // own sound server, settings or saved state).
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        static const char* const kOwn[] = {"XDG_RUNTIME_DIR=",          "XDG_CONFIG_HOME=",
                                           "XDG_STATE_HOME=",           "HOME=",
                                           "DBUS_SESSION_BUS_ADDRESS=", "PIPEWIRE_REMOTE=",
                                           "PIPEWIRE_RUNTIME_DIR=",     "LD_LIBRARY_PATH=",
                                           "PIPEWIRE_LATENCY="};
        bool own = false;
        for (const char* k : kOwn) own = own || v.rfind(k, 0) == 0;
        if (!own) env.push_back(v);
    }
    env.push_back("XDG_RUNTIME_DIR=" + dir_ + "/run");
    env.push_back("XDG_CONFIG_HOME=" + dir_ + "/config");
    env.push_back("XDG_STATE_HOME=" + dir_ + "/state");
    env.push_back("HOME=" + dir_);
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_ + "/run/bus");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The program's path, found before the fork: the child only opens, duplicates and execs.
    std::string program;
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string d; std::getline(dirs, d, ':');) {
        const std::string candidate = d + "/" + args[0];
        if (::access(candidate.c_str(), X_OK) == 0) {
            program = candidate;
            break;
        }
    }
    if (program.empty()) {
        error_ += "cannot run " + args[0] + ": not found\n";
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A test killed by its timeout takes its daemons with it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    if (pid < 0) {
        error_ += "cannot run " + args[0] + ": " + std::strerror(errno) + "\n";
        return -1;
    }
    return pid;
}

std::string PrivatePipeWire::WhyNotInstalled(bool alsa) {
    const char* path = std::getenv("PATH");
    for (const char* program :
         {"dbus-daemon", "pipewire", "wireplumber", "pw-metadata", "pw-play"}) {
        bool found = false;
        std::istringstream dirs(path ? path : "/usr/bin:/bin");
        for (std::string d; std::getline(dirs, d, ':') && !found;)
            found = ::access((d + "/" + program).c_str(), X_OK) == 0;
        if (!found) return std::string(program) + " is not installed";
    }
    if (!alsa) return {};
    namespace fs = std::filesystem;
    std::error_code ec;
    bool named = false;
    for (const char* conf :
         {"/etc/alsa/conf.d/50-pipewire.conf", "/usr/share/alsa/alsa.conf.d/50-pipewire.conf"})
        named = named || fs::exists(conf, ec);
    // The plugin, in ALSA's plugin folder of whichever library folder the system has.
    bool plugin = false;
    for (const char* lib : {"/usr/lib", "/usr/lib64"}) {
        plugin = plugin ||
                 fs::exists(std::string(lib) + "/alsa-lib/libasound_module_pcm_pipewire.so", ec);
        for (fs::directory_iterator d(lib, ec), end; !ec && d != end; d.increment(ec))
            plugin =
                plugin || fs::exists(d->path() / "alsa-lib/libasound_module_pcm_pipewire.so", ec);
    }
    if (!named || !plugin) return "PipeWire's ALSA device (pipewire-alsa) is not installed";
    return {};
}

int PrivatePipeWire::Run(const std::vector<std::string>& args, std::string* output) {
    const std::string log = dir_ + "/run.log";
    const pid_t pid = Spawn(args, log);
    if (pid < 0) return -1;
    int st = 0;
    waitpid(pid, &st, 0);
    if (output) *output = ReadFile(log);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool PrivatePipeWire::Start() {
    if (running_) return true;
    error_.clear();
    if (dir_.empty()) {
        char pattern[] = "/tmp/orvex-pipewire-XXXXXX";
        if (!mkdtemp(pattern)) {
            error_ = "no temporary folder";
            return false;
        }
        dir_ = pattern;
    } else {
        // Started again: the sockets of the daemons that ended must not be taken for theirs.
        std::error_code ec;
        std::filesystem::remove_all(dir_ + "/run", ec);
    }
    std::filesystem::create_directories(dir_ + "/run");
    std::filesystem::permissions(dir_ + "/run", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(dir_ + "/config/pipewire/pipewire.conf.d");
    std::filesystem::create_directories(dir_ + "/state");
    std::ofstream(dir_ + "/config/pipewire/pipewire.conf.d/orvex-test-sink.conf") << kSinkConf;

    dbus_ = Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                   "--address=unix:path=" + dir_ + "/run/bus"},
                  dir_ + "/dbus.log");
    const int64_t deadline = NowNs() + 15'000'000'000;
    while (dbus_ > 0 && !std::filesystem::exists(dir_ + "/run/bus") && NowNs() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pipewire_ = Spawn({"pipewire"}, dir_ + "/pipewire.log");
    while (pipewire_ > 0 && !std::filesystem::exists(dir_ + "/run/pipewire-0") &&
           NowNs() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    wireplumber_ = Spawn({"wireplumber"}, dir_ + "/wireplumber.log");
    if (dbus_ < 0 || pipewire_ < 0 || wireplumber_ < 0) return false;
    // Ready once WirePlumber has made the null sink the default one.
    while (NowNs() < deadline) {
        std::string out;
        if (Run({"pw-metadata", "-n", "default", "0", "default.audio.sink"}, &out) == 0 &&
            out.find(kSink) != std::string::npos) {
            running_ = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!running_) {
        error_ += "PipeWire with WirePlumber did not start:\n" + ReadFile(dir_ + "/pipewire.log") +
                  ReadFile(dir_ + "/wireplumber.log");
        return false;
    }
    // This process's clients (libpipewire, and PipeWire's libjack) find the private daemon.
    setenv("XDG_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
    unsetenv("PIPEWIRE_REMOTE");
    unsetenv("PIPEWIRE_RUNTIME_DIR");
    return true;
}

void PrivatePipeWire::StopDaemons() {
    Freeze(false);  // a stopped process ends only once it runs again
    StopProcess(wireplumber_);
    StopProcess(pipewire_);
    StopProcess(dbus_);
    running_ = false;
}

void PrivatePipeWire::Freeze(bool frozen) {
    if (pipewire_ > 0) ::kill(pipewire_, frozen ? SIGSTOP : SIGCONT);
}

void PrivatePipeWire::Stop() {
    StopDaemons();
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        dir_.clear();
    }
}

bool PrivatePipeWire::Link(const std::string& from, const std::string& to) {
    const auto ports = [this](const char* which, const std::string& node) {
        std::string out;
        Run({"pw-link", which}, &out);
        std::vector<std::string> found;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(node + ":", 0) == 0) found.push_back(line);
        return found;
    };
    const int64_t deadline = NowNs() + 10'000'000'000;
    while (NowNs() < deadline) {
        const std::vector<std::string> outs = ports("-o", from);
        const std::vector<std::string> ins = ports("-i", to);
        if (!outs.empty() && !ins.empty()) {
            bool ok = true;
            for (std::size_t i = 0; i < outs.size(); ++i)
                ok = Run({"pw-link", outs[i], ins[std::min(i, ins.size() - 1)]}) == 0 && ok;
            return ok;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool PrivatePipeWire::ForceQuantum(uint32_t frames) {
    return Run({"pw-metadata", "-n", "settings", "0", "clock.force-quantum",
                std::to_string(frames)}) == 0;
}

namespace {

void ClientProcess(void* data) { static_cast<PipeWireClient*>(data)->Process(); }

const pw_stream_events kClientEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.process = &ClientProcess;
    return events;
}();

}  // namespace

PipeWireClient::PipeWireClient(Role role, double maxSeconds, uint32_t latencyFrames,
                               bool forceQuantum)
    : role_(role), latencyFrames_(latencyFrames), forceQuantum_(forceQuantum) {
    if (role_ == Role::Recorder) {
        buffer_.resize(static_cast<std::size_t>(maxSeconds * 48000));
        cycles_.resize(static_cast<std::size_t>(maxSeconds * 48000 / 16));
    }
}

PipeWireClient::~PipeWireClient() { Close(); }

bool PipeWireClient::Open() {
    EnsurePipeWire();
    loop_ = pw_thread_loop_new("orvex-test-pw", nullptr);
    if (!loop_ || pw_thread_loop_start(loop_) != 0) return false;
    pw_thread_loop_lock(loop_);
    // Real-time where granted, as Orvex's own stream: a recorder that misses cycles on a
    // loaded machine leaves holes in what it heard.
    context_ = pw_context_new(pw_thread_loop_get_loop(loop_),
                              pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    core_ = context_ ? pw_context_connect(context_, nullptr, 0) : nullptr;
    if (!core_) {
        pw_thread_loop_unlock(loop_);
        return false;
    }
    const std::string latency = std::to_string(latencyFrames_) + "/48000";
    pw_properties* props =
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY,
                          role_ == Role::Recorder ? "Capture" : "Playback", PW_KEY_TARGET_OBJECT,
                          PrivatePipeWire::kSink, PW_KEY_NODE_LATENCY, latency.c_str(), nullptr);
    if (role_ == Role::Recorder) {
        pw_properties_set(props, PW_KEY_TARGET_OBJECT, nullptr);
        pw_properties_set(props, PW_KEY_NODE_NAME, kRecorderNode);
    }
    if (forceQuantum_)
        pw_properties_set(props, PW_KEY_NODE_FORCE_QUANTUM, std::to_string(latencyFrames_).c_str());
    stream_ = pw_stream_new(
        core_, role_ == Role::Recorder ? "orvex-test-recorder" : "orvex-test-holder", props);
    auto* hook = new spa_hook{};
    listener_ = hook;
    pw_stream_add_listener(stream_, hook, &kClientEvents, this);
    uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = 48000;
    info.channels = 1;
    info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    const int rc = pw_stream_connect(
        stream_, role_ == Role::Recorder ? PW_DIRECTION_INPUT : PW_DIRECTION_OUTPUT, PW_ID_ANY,
        static_cast<pw_stream_flags>((role_ == Role::Recorder ? 0 : PW_STREAM_FLAG_AUTOCONNECT) |
                                     PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS),
        params, 1);
    pw_thread_loop_unlock(loop_);
    if (rc < 0) return false;
    if (role_ == Role::Recorder) return true;
    const int64_t deadline = NowNs() + 10'000'000'000;
    while (quantum_.load() == 0 && NowNs() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return quantum_.load() != 0;
}

void PipeWireClient::Process() {
    pw_buffer* b = pw_stream_dequeue_buffer(stream_);
    if (!b) return;
    spa_data& d = b->buffer->datas[0];
    if (role_ == Role::Holder) {
        const auto room = static_cast<uint32_t>(d.maxsize / sizeof(float));
        const uint32_t n =
            b->requested > 0 ? std::min(static_cast<uint32_t>(b->requested), room) : room;
        if (d.data) std::memset(d.data, 0, n * sizeof(float));
        d.chunk->offset = 0;
        d.chunk->stride = sizeof(float);
        d.chunk->size = n * sizeof(float);
        quantum_.store(n, std::memory_order_relaxed);
        pw_stream_queue_buffer(stream_, b);
        return;
    }
    pw_time time{};
    pw_stream_get_time_n(stream_, &time, sizeof time);
    const uint32_t n = d.chunk->size / sizeof(float);
    quantum_.store(n, std::memory_order_relaxed);
    const std::size_t c = cycleCount_.load(std::memory_order_relaxed);
    const std::size_t at = frames_.load(std::memory_order_relaxed);
    if (!stopping_.load(std::memory_order_acquire) && d.data && at + n <= buffer_.size() &&
        c < cycles_.size()) {
        std::memcpy(buffer_.data() + at,
                    static_cast<const uint8_t*>(d.data) + d.chunk->offset % d.maxsize,
                    n * sizeof(float));
        cycles_[c] = Cycle{time.ticks, time.now, n};
        cycleCount_.store(c + 1, std::memory_order_release);
        frames_.store(at + n, std::memory_order_release);
    }
    pw_stream_queue_buffer(stream_, b);
}

void PipeWireClient::Stop(int64_t fromNs) {
    if (stopped_) return;
    stopped_ = true;
    stopping_.store(true, std::memory_order_release);
    if (role_ != Role::Recorder) return;
    const std::size_t c = cycleCount_.load(std::memory_order_acquire);
    if (c == 0) return;
    // Ticks that moved on by more than the last block, by as much as the time that passed, are
    // cycles the recorder missed: a hole. Otherwise each block follows the last (the ticks of
    // the null sink's clock move by the new quantum in the cycle after a change of quantum,
    // where the time moved by the old one).
    std::vector<int64_t> at(c, 0);
    std::vector<std::pair<int64_t, int64_t>> holes;
    for (std::size_t i = 1; i < c; ++i) {
        const Cycle& prev = cycles_[i - 1];
        const Cycle& cy = cycles_[i];
        const auto moved = static_cast<int64_t>(cy.ticks - prev.ticks);
        at[i] = at[i - 1] + prev.frames;
        if (moved <= prev.frames) continue;
        const double movedNs = static_cast<double>(moved) * 1e9 / 48000;
        const auto passedNs = static_cast<double>(cy.nowNs - prev.nowNs);
        if (std::abs(movedNs - passedNs) > 1e6) continue;
        at[i] = at[i - 1] + moved;
        if (cy.nowNs >= fromNs) holes.emplace_back(at[i - 1] + prev.frames, at[i]);
    }
    const int64_t last = std::min<int64_t>(at[c - 1] + cycles_[c - 1].frames, 48000 * 60);
    samples_.assign(static_cast<std::size_t>(last), NAN);
    starts_.clear();
    std::size_t from = 0;
    for (std::size_t i = 0; i < c; ++i) {
        const Cycle& cy = cycles_[i];
        if (at[i] + cy.frames <= last)
            std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(from), cy.frames,
                        samples_.begin() + at[i]);
        starts_.emplace_back(at[i], cy.nowNs);
        from += cy.frames;
    }
    // A hole inside a mark or inside a silence hides nothing (the marks are found across it);
    // one with sound on one side and silence on the other hides where an edge was.
    for (const auto& [begin, end] : holes) {
        if (begin <= 0 || end >= last) continue;
        const bool silentBefore = samples_[static_cast<std::size_t>(begin - 1)] == 0.0f;
        const bool silentAfter = samples_[static_cast<std::size_t>(end)] == 0.0f;
        if (silentBefore != silentAfter) ++irregular_;
    }
}

void PipeWireClient::Close() {
    Stop();
    if (loop_) {
        pw_thread_loop_lock(loop_);
        if (stream_) pw_stream_destroy(stream_);
        stream_ = nullptr;
        if (core_) pw_core_disconnect(core_);
        core_ = nullptr;
        pw_thread_loop_unlock(loop_);
        pw_thread_loop_stop(loop_);
        if (context_) pw_context_destroy(context_);
        context_ = nullptr;
        pw_thread_loop_destroy(loop_);
        loop_ = nullptr;
    }
    delete static_cast<spa_hook*>(listener_);
    listener_ = nullptr;
}

int64_t PipeWireClient::TimeOfFrame(int64_t frame) const {
    if (starts_.empty()) return 0;
    auto it = std::upper_bound(starts_.begin(), starts_.end(), std::make_pair(frame, INT64_MAX));
    if (it != starts_.begin()) --it;
    return it->second + static_cast<int64_t>(static_cast<double>(frame - it->first) * 1e9 / 48000);
}

}  // namespace orvex::test

#endif  // ORVEX_HAVE_PIPEWIRE
