#include "platform/audio/quiet_audio_probe.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#if __has_include(<sys/mman.h>) && __has_include(<unistd.h>)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#define ORVEX_HAVE_FD_HOLD 1
#endif

#if __has_include(<dlfcn.h>)
#include <dlfcn.h>
#define ORVEX_HAVE_DLFCN 1
#endif

namespace orvex {

namespace {

// ALSA's printer: file, line, function, error number, then a printf format and its arguments.
using AlsaPrinter = void (*)(const char*, int, const char*, int, const char*, ...);
using AlsaSetPrinter = int (*)(AlsaPrinter);
using JackPrinter = void (*)(const char*);
using JackSetPrinter = void (*)(JackPrinter);

void DiscardAlsa(const char*, int, const char*, int, const char*, ...) {}
void DiscardJack(const char*) {}

// The hooks, looked up once in the libraries the process has loaded already.
struct Hooks {
    AlsaSetPrinter alsaSet = nullptr;
    JackSetPrinter jackSetError = nullptr;
    JackSetPrinter jackSetInfo = nullptr;
    JackPrinter* jackError = nullptr;  // the library's current printers, to put them back
    JackPrinter* jackInfo = nullptr;

    bool jackUsable() const {
        return jackSetError != nullptr && jackSetInfo != nullptr && jackError != nullptr &&
               jackInfo != nullptr;
    }
};

#ifdef ORVEX_HAVE_DLFCN
void* Loaded(const char* name) {
    // RTLD_NOLOAD: only a library that is in the process already; nothing new is loaded. The
    // handle is kept for the rest of the run, as the library is anyway.
    return dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
}

template <typename T>
T Symbol(void* library, const char* name) {
    return library == nullptr ? nullptr : reinterpret_cast<T>(dlsym(library, name));
}
#endif

const Hooks& TheHooks() {
    static const Hooks hooks = [] {
        Hooks h;
#ifdef ORVEX_HAVE_DLFCN
        void* alsa = Loaded("libasound.so.2");
        h.alsaSet = Symbol<AlsaSetPrinter>(alsa, "snd_lib_error_set_handler");
        void* jack = Loaded("libjack.so.0");
        h.jackSetError = Symbol<JackSetPrinter>(jack, "jack_set_error_function");
        h.jackSetInfo = Symbol<JackSetPrinter>(jack, "jack_set_info_function");
        h.jackError = Symbol<JackPrinter*>(jack, "jack_error_callback");
        h.jackInfo = Symbol<JackPrinter*>(jack, "jack_info_callback");
#endif
        return h;
    }();
    return hooks;
}

// Probes nest (an open that fails terminates PortAudio inside its own quiet scope): only the
// outermost one silences and restores.
std::atomic<int> depth{0};

#ifdef ORVEX_HAVE_FD_HOLD
// Writes all of `text` to `fd`, going on after a short write or an interrupted one.
void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Everything written to `fd` from its start.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    off_t at = 0;
    for (;;) {
        const ssize_t n = pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    return text;
}
#endif

}  // namespace

std::string OrvexLinesOf(std::string_view text) {
    std::string kept;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (line.substr(0, 5) == "orvex") {
            kept.append(line);
            kept.push_back('\n');
        }
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return kept;
}

QuietAudioProbe::QuietAudioProbe() {
    if (depth.fetch_add(1) != 0) return;
#ifdef ORVEX_HAVE_FD_HOLD
    std::fflush(stderr);
    heldStderr_ = memfd_create("orvex-audio-probe", MFD_CLOEXEC);
    if (heldStderr_ >= 0) {
        savedStderr_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (savedStderr_ < 0 || dup2(heldStderr_, STDERR_FILENO) < 0) {
            if (savedStderr_ >= 0) close(savedStderr_);
            close(heldStderr_);
            savedStderr_ = heldStderr_ = -1;
        }
    }
#endif
    const Hooks& hooks = TheHooks();
    if (hooks.alsaSet != nullptr) hooks.alsaSet(&DiscardAlsa);
    if (hooks.jackUsable()) {
        savedJackError_ = *hooks.jackError;
        savedJackInfo_ = *hooks.jackInfo;
        hooks.jackSetError(&DiscardJack);
        hooks.jackSetInfo(&DiscardJack);
    }
}

QuietAudioProbe::~QuietAudioProbe() {
    if (depth.fetch_sub(1) != 1) return;
    const Hooks& hooks = TheHooks();
    if (hooks.alsaSet != nullptr) hooks.alsaSet(nullptr);  // null: ALSA's own printer
    if (hooks.jackUsable()) {
        if (savedJackError_ != nullptr) hooks.jackSetError(savedJackError_);
        if (savedJackInfo_ != nullptr) hooks.jackSetInfo(savedJackInfo_);
    }
#ifdef ORVEX_HAVE_FD_HOLD
    if (savedStderr_ >= 0) {
        std::fflush(stderr);
        dup2(savedStderr_, STDERR_FILENO);
        close(savedStderr_);
        WriteAll(STDERR_FILENO, OrvexLinesOf(ReadAll(heldStderr_)));
        close(heldStderr_);
        savedStderr_ = heldStderr_ = -1;
    }
#endif
}

bool QuietAudioProbe::AlsaFound() { return TheHooks().alsaSet != nullptr; }

bool QuietAudioProbe::JackFound() { return TheHooks().jackUsable(); }

void KeepJackServerStopped() {
#ifndef _WIN32
    // 0: an operator who set it (to anything) keeps the setting.
    setenv("JACK_NO_START_SERVER", "1", 0);
#endif
}

}  // namespace orvex
