#pragma once
// The paddle keyer: one key state (down or up) per tick from the two contacts of the key.
//
// The dot and dash contacts are wired to two input pins of the USB-IO board's J2 port and read
// active low (0 = contact closed). Three modes, by the index of the mode switch:
//   0 "スルー"   through: the key follows the contacts (straight key or paddle as one);
//   1 "バグキー" bug key: automatic dots, the dash contact keys by hand;
//   2 "エレキー" electronic keyer: automatic dots and dashes, squeeze alternates them, a touch
//                of the other paddle during an element is remembered and played next.
// Any other index keys nothing.
//
// Bug key. The contacts are read only in IDLE, so a dot once begun always runs to the end of
// its gap. N = DotLength, M = DotSpaceLn.
//
//   +--------------------------------------------------------------+
//   | IDLE (DotOn clear)                                           |
//   |   dot open, dash closed: key 1, DashOn set, DashSpLen = M    |
//   |     (hand-keyed; each held step reloads the guard)           |
//   |   both open:             key 0, DashSpLen counts down to 0   |
//   +--------------------------------------------------------------+
//      | dot closed (before dash): key 0,                     ^
//      | DotOn set, DotLen = N, DotSpLen = M                  | DotLen and DotSpLen both 0:
//      v                                                      | key 0, clear DotOn
//   +-----------------------------+   DashSpLen 0:   +-----------------------------+
//   | GUARD (DotOn and DashOn)    |   key 0,         | DOT (DotOn, DashOn clear)   |
//   |   rest of the dash guard:   |   clear DashOn   |   DotLen >= 1:   key 1, --  |
//   |   DashSpLen >= 1: key 0, -- | ---------------> |   DotSpLen >= 1: key 0, --  |
//   +-----------------------------+                  +-----------------------------+
//   With DashOn already clear (no hand-keyed dash since the last dot) the phase starts in DOT.
//
// Electronic keyer. D = DashLength, S = DashSpaceLn. Once out of IDLE the keyer never returns:
// each phase hands over to the other when its countdowns are spent, armed or not. An unarmed
// phase (countdowns 0) lasts one key-up step, so with no paddle touched the phases alternate
// on every step. A phase never reads its own paddle, only the other one.
//
//   IDLE: key 0; dot closed: arm dot, DotOn set; dash closed: arm dash, DashOn set
//     |   (both closed: both set, the dot phase runs first)
//     v
//   +--------------------------------+  spent: key 0,   +--------------------------------+
//   | DOT phase (DotOn)              |  DotOn clear,    | DASH phase (DashOn only)       |
//   |   DotLen >= 1:   key 1, --     |  DashOn set      |   DashLen >= 1:   key 1, --    |
//   |   DotSpLen >= 1: key 0, --     | ---------------> |   DashSpLen >= 1: key 0, --    |
//   |   every step, dash closed:     |                  |   every step, dot closed:      |
//   |     arm dash (DashLen = D,     | <--------------- |     arm dot (DotLen = N,       |
//   |       DashSpLen = S)           |  spent: key 0,   |       DotSpLen = M)            |
//   +--------------------------------+  DashOn clear,   +--------------------------------+
//                                       DotOn set
//
// Resulting timing in ticks: bug key, dot held: N down, M + 2 up; a dot pressed k steps after a
// hand-keyed dash is released starts max(M, k) + 2 steps after the release. Electronic keyer:
// dot alone N / M + 2, dash alone D / S + 2, squeezed N, D alternately with M + 1 / S + 1.
//
// The keyer only derives the key. Sidetone, local output on J1, the status byte, sending and
// the poll for a stop order belong to the engine's step around it, which uses Step()'s report
// of a change to switch the tone only when the key state changes.

#include <cstdint>

#include "domain/keyer/key_timing.h"

namespace orvex {

// Item indexes of the mode switch.
enum KeyerMode : int {
    kModeThrough = 0,     // "スルー"
    kModeBugKey = 1,      // "バグキー"
    kModeElectronic = 2,  // "エレキー"
};

// What one step reads, as plain values taken from the link and the main window's controls.
struct KeyerInputs {
    std::uint8_t RxPortJ2 = 0x0F;  // J2 byte of the last input report; bit n is pin n
    int DotIO = 3;                 // bit number of the dot contact
    int DashIO = 2;                // bit number of the dash contact
    bool ReverseSw = false;        // "リバース": the two contacts swap roles
    bool StereoPlugSw = false;     // "ステレオプラグ": through mode keys on either contact
    int Mode = kModeThrough;       // item index of the mode switch
    KeyTiming Timing;              // the lengths in effect at this step
};

// Result of one step.
struct KeyerStep {
    int Key = 0;           // 1 key down, 0 key up
    bool Changed = false;  // Key differs from the previous step's (the tone is switched now)
};

// One contact as read from a J2 byte: 0 closed, 1 open. A bit number outside 0 to 7 names no
// pin of the byte and reads as an open contact (a bad setting keys nothing rather than being
// shifted past the byte).
int ReadContact(std::uint8_t port, int bit);

class PaddleKeyer {
public:
    // One keyer step: ReadContacts, then DeriveKey, then the comparison with BfKey, which is
    // updated. Never blocks, never allocates.
    KeyerStep Step(const KeyerInputs& in);

    // The parts of Step, for a caller that needs them apart.
    void ReadContacts(std::uint8_t rxPortJ2, int dotIO, int dashIO, bool reverseSw);
    int DeriveKey(int mode, bool stereoPlugSw, const KeyTiming& timing);

    // The keyer's state. All start at 0 and are never reset: they are shared by the bug-key
    // and electronic modes and survive a change of mode; the through mode leaves them alone.
    std::uint8_t Dot = 0;   // dot contact of this step: 0 closed, 1 open
    std::uint8_t Dash = 0;  // dash contact of this step, same sense
    int DotLen = 0;         // countdown of the key-down part of the current dot
    int DashLen = 0;        // countdown of the key-down part of the current dash (electronic)
    int DotSpLen = 0;       // countdown of the gap after the current dot
    int DashSpLen = 0;      // electronic: gap after the current dash; bug key: the dash guard
    bool DotOn = false;     // a dot phase is in progress
    bool DashOn = false;    // electronic: a dash phase; bug key: a hand-keyed dash not yet cleared
    int BfKey = 0;          // key state of the previous step

private:
    int ThroughKey(bool stereoPlugSw) const;
    int BugKey(const KeyTiming& timing);
    int ElectronicKey(const KeyTiming& timing);
};

}  // namespace orvex
