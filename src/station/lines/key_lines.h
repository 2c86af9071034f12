#pragma once
// What the station end drives: the key line and the PTT line, as logical states (true keys the
// transmitter). Polarity is the output's business.

#include <cstdint>

namespace orvex::station {

struct LineState {
    bool key = false;
    bool ptt = false;
    bool operator==(const LineState&) const = default;
};

// Why a line changed.
enum class Cause : std::uint8_t {
    Stream,        // the client's status bytes, played on schedule
    Watchdog,      // no status byte for the hold timeout while the key was down
    KeydownLimit,  // continuous key-down longer than --max-keydown
    TuneLimit,     // tune carrier longer than --tune-max
    OverLimit,     // key-down time of the over beyond --max-over
    PttSequence,   // PTT lead before a key-down, or tail after the last key-up
    Stop,          // "STOP" sent to the client
    Session,       // the key changed hands
    Shutdown,      // the program ends
};

const char* CauseName(Cause cause);

}  // namespace orvex::station
