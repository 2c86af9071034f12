#include "platform/audio/quiet_audio_probe.h"

#include <atomic>
#include <cstdlib>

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

}  // namespace

QuietAudioProbe::QuietAudioProbe() {
    if (depth.fetch_add(1) != 0) return;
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
