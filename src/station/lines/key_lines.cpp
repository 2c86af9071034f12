#include "station/lines/key_lines.h"

namespace orvex::station {

const char* CauseName(Cause cause) {
    switch (cause) {
        case Cause::Stream:
            return "stream";
        case Cause::Watchdog:
            return "hold timeout";
        case Cause::KeydownLimit:
            return "key-down limit";
        case Cause::TuneLimit:
            return "tune limit";
        case Cause::OverLimit:
            return "over limit";
        case Cause::PttSequence:
            return "ptt sequence";
        case Cause::Stop:
            return "stop";
        case Cause::Session:
            return "new client";
        case Cause::Shutdown:
            return "shutdown";
    }
    return "?";
}

}  // namespace orvex::station
