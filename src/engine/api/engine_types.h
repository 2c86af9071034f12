#pragma once
// The values that cross between the windows and the keying engine. Windows see the engine only
// through these types and the window-link interfaces beside them.

#include <QMetaType>
#include <QString>
#include <cstdint>

#include "domain/keyer/key_timing.h"

namespace orvex {

// The USB-IO window's start-up values, read from its settings file at creation.
struct UsbIoStartValues {
    QString currentDevice;  // the remembered device line (Edit2)
    uint8_t txPortJ1 = 0;   // J1 output levels at start
    int inTimer = 5;        // tick period in ms, already clamped to 1..10
};

// What the main window's keyer reads on every step, pushed whenever a control changes. The
// fields carry the names of the controls they come from, as the keyer's own inputs do.
struct KeyerControls {
    int Mode = 0;  // ModeSw item index (other values key nothing)
    bool ReverseSw = false;
    bool StereoPlugSw = true;
    bool SideToneEnable = true;
    bool LocalSw = false;
    int DotIO = 3;   // J2 bit of the dot contact
    int DashIO = 2;  // J2 bit of the dash contact
};

// The keyer's element lengths in ticks, as the last timing computation gave them.
using ElementLengths = KeyTiming;

enum class LinkState { Disconnected, Handshaking, Connected };

}  // namespace orvex

Q_DECLARE_METATYPE(orvex::LinkState)
Q_DECLARE_METATYPE(orvex::ElementLengths)
