#pragma once
// The values that cross between the windows and the keying engine. Windows see the engine only
// through these types and the window-link interfaces beside them.

#include <QMetaType>
#include <QString>
#include <cstdint>
#include <vector>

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

enum class LinkState { Disconnected, Handshaking, Connected };

// One change of the port levels the USB-IO window shows, from the data plane that sees it to the
// window, in one type all the way. The changes of a whole mailbox drain cross to the windows'
// thread together, in one queued call: one per change woke that thread for every paddle
// movement. A std::vector, not a QList: the queued signal then carries a deep copy made as it is
// posted, so the windows' thread never reads elements this thread wrote into shared list data
// (an ordering the thread sanitizer cannot see through Qt's event queue when that thread is
// already awake).
struct PortChange {
    enum class Kind : std::uint8_t { View, RxJ1 } kind;
    std::uint8_t j1;
    std::uint8_t j2;
    // View: the debug click mode as the device link held it when the change was passed on.
    bool enableClick;
};
using PortChanges = std::vector<PortChange>;

// How the link to the station is doing, for the main window's status mark. Reports come only on
// the extended link; on the one-byte stream the mark can only tell that the station's port
// refused a datagram.
struct LinkHealth {
    enum class State {
        None,         // nothing to show: not connected, or no report has come yet
        Reporting,    // the station reports; the figures are its latest report
        NoReports,    // the extended stream runs but no report has come for a few seconds
        Unreachable,  // the system answered a status datagram with "port unreachable"
    };
    State state = State::None;
    // The latest report's figures (kept in NoReports, so the window can still show them).
    std::uint32_t playoutMicros = 0;
    std::uint32_t jitterMicros = 0;
    std::uint32_t recovered = 0;  // ticks lost and rebuilt from a later datagram
    std::uint32_t lost = 0;       // ticks lost for good
    std::uint32_t late = 0;       // ticks that came after their playout time
    std::uint32_t watchdogReleases = 0;
    // From a station that sends detailed reports (`detailed`): elements it had to lengthen,
    // by how much in all, and the longest run of lost ticks since the report before.
    bool detailed = false;
    std::uint32_t gapsStretched = 0;
    std::uint32_t marksStretched = 0;
    std::uint32_t stretchedMicros = 0;
    std::uint32_t longestRun = 0;
    // An authenticated session heard a plain "STOP" from the station's address, which it
    // cannot believe: the station may have restarted.
    bool plainStopIgnored = false;

    friend bool operator==(const LinkHealth&, const LinkHealth&) = default;
};

}  // namespace orvex

Q_DECLARE_METATYPE(orvex::LinkState)
Q_DECLARE_METATYPE(orvex::LinkHealth)
Q_DECLARE_METATYPE(orvex::PortChanges)
