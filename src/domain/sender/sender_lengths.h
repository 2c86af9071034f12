#pragma once
// The text sender's six lengths, in ticks: copied at each queueing ("送信") and fixed until the
// next, or carried by a queued segment of their own (a logger's text at a speed of its own).
// Plain values, made by MakeSenderLengths (text_sender.h) on the engine's control plane.

namespace orvex {

struct SenderLengths {
    int DotLength = 0;
    int DashLength = 0;
    int DotSpaceLn = 0;
    int DashSpaceLn = 0;
    int CharSpaceLn = 0;
    int WordSpaceLn = 0;

    friend bool operator==(const SenderLengths&, const SenderLengths&) = default;
};

}  // namespace orvex
