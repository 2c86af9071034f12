#pragma once
// Every setting the keying thread reads, as one value: the control plane (EngineCore) edits its
// copy and publishes it whole to the data plane, which takes the latest once per input report
// (platform/realtime/latest_value.h). Settings, not events: a value published twice before a
// step is simply replaced. What must happen in order (a mode change, a text) is a command.

#include <cstdint>

#include "domain/keyer/key_timing.h"
#include "engine/api/engine_types.h"

namespace orvex {

struct KeyerSettings {
    KeyerControls controls;    // the main window's, as a whole
    KeyTiming timing;          // from the window's timing choice and the board's tick
    std::uint8_t swInfo = 0;   // the remote switches, as the status byte carries them
    int activeTime = 5000;     // ActiveTimer's interval, started by a keyed element of text
    bool audioEnable = false;  // a tone is built and the steps may switch it
    bool enableClick = false;  // the USB-IO window's debug mode: the steps show no port view
};

}  // namespace orvex
