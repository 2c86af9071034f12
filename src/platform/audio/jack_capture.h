#pragma once
// A sound input from a running JACK server: one input port ("orvex-keyd:rx"), connected from the
// source port the operator names ("system:capture_1"), its blocks handed to a CaptureSink on
// JACK's process thread with the monotonic time of each block's first sample.
//
// Open() never starts a server. The server may go away at any time (it is stopped, the card
// vanishes): then Gone() turns true and the owner, on its own thread, closes and opens again
// later. Open, Close and Gone are for one normal-priority thread (orvex-keyd's event loop).

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/audio/capture_input.h"

namespace orvex {

class JackCapture : public CaptureInput {
public:
    static constexpr std::uint32_t kRate = 48000;

    // `server`: the JACK server's name, empty for the default one. `source`: the port to record.
    JackCapture(std::string server, std::string source)
        : server_(std::move(server)), source_(std::move(source)) {}
    ~JackCapture() override;
    JackCapture(const JackCapture&) = delete;
    JackCapture& operator=(const JackCapture&) = delete;

    // False with `error` set when there is no server, it runs at another rate than 48 kHz, or the
    // source cannot be connected.
    bool Open(CaptureSink& sink, std::string* error) override;
    void Close() override;
    bool IsOpen() const override { return client_ != nullptr; }
    // The server shut down under the open input.
    bool Gone() const override { return gone_.load(std::memory_order_acquire); }
    std::string Describe() const override {
        return portName_ + ", " + std::to_string(period_) + " frames a cycle";
    }
    // The port's own name ("orvex-keyd:rx") while open.
    const std::string& PortName() const { return portName_; }
    std::uint32_t PeriodFrames() const { return period_; }

    struct CallbackContext {
        void* client = nullptr;
        void* port = nullptr;
        CaptureSink* sink = nullptr;
        double nsPerSample = 0;
        std::atomic<bool>* gone = nullptr;
    };

private:
    std::string server_;
    std::string source_;
    void* client_ = nullptr;
    CallbackContext context_;
    std::atomic<bool> gone_{false};
    std::string portName_;
    std::uint32_t period_ = 0;
};

}  // namespace orvex
