#include "support/jack_dummy.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/realtime/mono_clock.h"

extern char** environ;

namespace orvex::test {
namespace {

jack_client_t* Connect(const std::string& server, const char* name) {
    jack_status_t status{};
    return jack_client_open(name, static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                            &status, server.c_str());
}

int RecorderProcess(jack_nframes_t frames, void* arg) {
    return static_cast<JackRecorder*>(arg)->Process(frames);
}

void Quiet(const char*) {}

}  // namespace

DummyJackServer::DummyJackServer(uint32_t period, uint32_t rate) {
    // libjack reports each failed connection attempt on standard error: not while we wait.
    jack_set_error_function(&Quiet);
    jack_set_info_function(&Quiet);
    static std::atomic<int> serial{0};
    name_ = "orvex-test-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    log_ = "/tmp/" + name_ + ".log";
    const std::string p = std::to_string(period);
    const std::string r = std::to_string(rate);
    // Real-time scheduling, as a JACK server always runs: without it, on a loaded machine, the
    // dummy driver's timer falls behind the clock and skips frames. Where the system refuses
    // it, JACK runs its threads at normal priority instead.
    std::vector<std::string> args = {"jackd", "-R", "-S", "-n", name_, "-d",
                                     "dummy", "-r", r,    "-p", p};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = posix_spawnp(&pid_, "jackd", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        error_ = std::string("cannot run jackd (package jackd2): ") + std::strerror(rc);
        return;
    }
    // Ready once a client can connect. The probe is a process of its own (jack_lsp, from the
    // same package): a client opened and closed here while the server runs would have its
    // thread cancelled, which the thread sanitizer cannot follow (see Stop()).
    const int64_t deadline = MonotonicNs() + 10'000'000'000;
    while (MonotonicNs() < deadline) {
        int st = 0;
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::vector<std::string> lsp = {"jack_lsp", "-s", name_};
        std::vector<char*> lspArgv;
        for (auto& a : lsp) lspArgv.push_back(a.data());
        lspArgv.push_back(nullptr);
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&quiet, 1, 2);
        pid_t probe = -1;
        const int spawned =
            posix_spawnp(&probe, "jack_lsp", &quiet, nullptr, lspArgv.data(), environ);
        posix_spawn_file_actions_destroy(&quiet);
        if (spawned == 0) {
            int probeStatus = 0;
            waitpid(probe, &probeStatus, 0);
            if (WIFEXITED(probeStatus) && WEXITSTATUS(probeStatus) == 0) {
                running_ = true;
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    error_ = "jackd did not start (dummy driver, server " + name_ + "):\n" + text.str();
}

DummyJackServer::~DummyJackServer() { Stop(); }

std::unique_ptr<DummyJackServer> StartDummyJackServer(uint32_t period, uint32_t rate) {
    std::unique_ptr<DummyJackServer> server;
    const int64_t deadline = MonotonicNs() + 60'000'000'000;
    while (MonotonicNs() < deadline) {
        server = std::make_unique<DummyJackServer>(period, rate);
        if (server->Running() || server->Error().find("Too many servers") == std::string::npos)
            break;
        server.reset();
        // Spread the waiting processes, so that a slot that frees is not fought over.
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + 50 * (::getpid() % 8)));
    }
    if (!server) server = std::make_unique<DummyJackServer>(period, rate);
    return server;
}

void DummyJackServer::Stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int st = 0;
        const int64_t deadline = MonotonicNs() + 5'000'000'000;
        while (waitpid(pid_, &st, WNOHANG) == 0) {
            if (MonotonicNs() > deadline) {
                ::kill(pid_, SIGKILL);
                waitpid(pid_, &st, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }
    std::remove(log_.c_str());
    running_ = false;
}

JackRecorder::JackRecorder(const std::string& server, double maxSeconds) : server_(server) {
    buffer_.resize(static_cast<std::size_t>(maxSeconds * 192000));
    cycleBuffer_.resize(static_cast<std::size_t>(maxSeconds * 192000 / 16));
}

JackRecorder::~JackRecorder() {
    Stop();
    if (client_) jack_client_close(static_cast<jack_client_t*>(client_));
}

bool JackRecorder::Open() {
    auto* client = Connect(server_, "recorder");
    if (!client) return false;
    client_ = client;
    rate_ = jack_get_sample_rate(client);
    port_ = jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    if (!port_) return false;
    if (jack_set_process_callback(client, &RecorderProcess, this) != 0) return false;

    return jack_activate(client) == 0;
}

bool JackRecorder::ConnectFrom(const std::string& sourcePort) {
    auto* client = static_cast<jack_client_t*>(client_);
    return jack_connect(client, sourcePort.c_str(),
                        jack_port_name(static_cast<jack_port_t*>(port_))) == 0;
}

int JackRecorder::Process(uint32_t frames) {
    // Laid out by the server's frame count (as the sidetone places its edges): a cycle in which
    // a starved client was not run leaves a hole rather than shifting what follows.
    if (stopping_.load(std::memory_order_acquire)) return 0;
    auto* client = static_cast<jack_client_t*>(client_);
    const int64_t now = MonotonicNs();
    const auto frame = static_cast<uint32_t>(jack_last_frame_time(client));
    const std::size_t c = cycles_.load(std::memory_order_relaxed);
    const std::size_t at = frames_.load(std::memory_order_relaxed);
    if (at + frames > buffer_.size() || c >= cycleBuffer_.size()) return 0;
    // The cycle's start, as the tone source takes its own (the recorder runs after the clients
    // that feed it, later in the cycle).
    const jack_nframes_t since = jack_frames_since_cycle_start(client);
    const int64_t cycleNs = now - static_cast<int64_t>(static_cast<double>(since) * 1e9 / rate_);
    if (c == 0) {
        anchorNs_ = cycleNs;
        anchorFrame_ = frame;
    }
    const auto* in =
        static_cast<const float*>(jack_port_get_buffer(static_cast<jack_port_t*>(port_), frames));
    std::memcpy(buffer_.data() + at, in, frames * sizeof(float));
    cycleBuffer_[c] = Cycle{static_cast<int64_t>(static_cast<int32_t>(frame - anchorFrame_)),
                            static_cast<int64_t>(frames), cycleNs};
    cycles_.store(c + 1, std::memory_order_release);
    frames_.store(at + frames, std::memory_order_release);
    return 0;
}

void JackRecorder::Stop() {
    if (!client_ || stopped_) return;
    stopped_ = true;
    // A cycle in progress writes only past what is read here.
    stopping_.store(true, std::memory_order_release);
    const std::size_t c = cycles_.load(std::memory_order_acquire);
    if (c == 0) return;
    int64_t last = 0;
    for (std::size_t i = 0; i < c; ++i)
        last = std::max(last, cycleBuffer_[i].frame + cycleBuffer_[i].frames);
    samples_.assign(static_cast<std::size_t>(last), NAN);
    std::size_t from = 0;
    for (std::size_t i = 0; i < c; ++i) {
        const Cycle& cy = cycleBuffer_[i];
        if (cy.frame >= 0)
            std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(from), cy.frames,
                        samples_.begin() + cy.frame);
        else
            ++skipped_;
        if (i > 0 && cy.frame != cycleBuffer_[i - 1].frame + cycleBuffer_[i - 1].frames)
            ++irregular_;
        from += static_cast<std::size_t>(cy.frames);
    }
}

int64_t JackRecorder::TimeOfFrame(int64_t frame) const {
    return anchorNs_ + static_cast<int64_t>(static_cast<double>(frame) * 1e9 / rate_);
}

int64_t JackRecorder::CycleTimeOfFrame(int64_t frame) const {
    if (!stopped_) return 0;
    const std::size_t c = cycles_.load(std::memory_order_acquire);
    // The last cycle that starts at or before the frame (the cycles are in frame order).
    const auto end = cycleBuffer_.begin() + static_cast<std::ptrdiff_t>(c);
    const auto after = std::upper_bound(cycleBuffer_.begin(), end, frame,
                                        [](int64_t f, const Cycle& cy) { return f < cy.frame; });
    if (after == cycleBuffer_.begin()) return 0;
    const Cycle& cy = *(after - 1);
    if (frame >= cy.frame + cy.frames) return 0;
    return cy.ns + static_cast<int64_t>(static_cast<double>(frame - cy.frame) * 1e9 / rate_);
}

std::vector<Mark> FindMarks(const std::vector<float>& samples) {
    std::vector<Mark> marks;
    const auto n = static_cast<int64_t>(samples.size());
    int64_t k = 0;
    // A hole (NaN: a cycle the recorder was not run in) continues whatever was before it.
    const auto silent = [&](int64_t i) { return samples[static_cast<std::size_t>(i)] == 0.0f; };
    const auto sounding = [&](int64_t i) {
        const float v = samples[static_cast<std::size_t>(i)];
        return v != 0.0f && !std::isnan(v);
    };
    while (k < n) {
        while (k < n && !sounding(k)) ++k;
        if (k >= n) break;
        // The tone's first sample is exactly 0: the mark began one sample before.
        const int64_t start = k - 1;
        int64_t end = k + 1;
        while (k < n && !silent(k)) {
            if (sounding(k)) end = k + 1;
            ++k;
        }
        marks.push_back({start, end});
    }
    return marks;
}

}  // namespace orvex::test
