#include "domain/keyer/paddle_keyer.h"

namespace orvex {

int ReadContact(std::uint8_t port, int bit) {
    if (bit < 0 || bit > 7) return 1;
    return (port >> bit) & 1;
}

KeyerStep PaddleKeyer::Step(const KeyerInputs& in) {
    ReadContacts(in.RxPortJ2, in.DotIO, in.DashIO, in.ReverseSw);
    const int key = DeriveKey(in.Mode, in.StereoPlugSw, in.Timing);
    const bool changed = key != BfKey;
    if (changed) BfKey = key;
    return {key, changed};
}

void PaddleKeyer::ReadContacts(std::uint8_t rxPortJ2, int dotIO, int dashIO, bool reverseSw) {
    // Reversing swaps which pin acts as which paddle, for a left-handed operator or a paddle
    // wired the other way round.
    const int dotBit = reverseSw ? dashIO : dotIO;
    const int dashBit = reverseSw ? dotIO : dashIO;
    Dot = static_cast<std::uint8_t>(ReadContact(rxPortJ2, dotBit));
    Dash = static_cast<std::uint8_t>(ReadContact(rxPortJ2, dashBit));
}

int PaddleKeyer::DeriveKey(int mode, bool stereoPlugSw, const KeyTiming& timing) {
    switch (mode) {
        case kModeThrough:
            return ThroughKey(stereoPlugSw);
        case kModeBugKey:
            return BugKey(timing);
        case kModeElectronic:
            return ElectronicKey(timing);
        default:
            return 0;
    }
}

int PaddleKeyer::ThroughKey(bool stereoPlugSw) const {
    // A straight key on a mono plug closes only the dot contact; with a stereo plug a paddle
    // keys on either side.
    if (Dot == 0) return 1;
    if (stereoPlugSw && Dash == 0) return 1;
    return 0;
}

int PaddleKeyer::BugKey(const KeyTiming& timing) {
    if (DotOn) {
        if (DashOn) {
            // A dot pressed after a hand-keyed dash first waits out the dash's guard, then
            // spends one step clearing it, so the dot cannot crowd the dash.
            if (DashSpLen >= 1) {
                --DashSpLen;
            } else {
                DashOn = false;
            }
            return 0;
        }
        if (DotLen >= 1) {
            --DotLen;
            return 1;
        }
        if (DotSpLen >= 1) {
            --DotSpLen;
            return 0;
        }
        DotOn = false;
        return 0;
    }
    if (Dot == 0) {
        DotOn = true;
        DotLen = timing.DotLength;
        DotSpLen = timing.DotSpaceLn;
        return 0;
    }
    if (Dash == 0) {
        // Hand-keyed: down while held; each held step reloads the guard with the dot gap.
        DashOn = true;
        DashSpLen = timing.DotSpaceLn;
        return 1;
    }
    if (DashSpLen >= 1) --DashSpLen;
    return 0;
}

int PaddleKeyer::ElectronicKey(const KeyTiming& timing) {
    int key = 0;
    if (DotOn) {
        if (DotLen >= 1) {
            --DotLen;
            key = 1;
        } else if (DotSpLen >= 1) {
            --DotSpLen;
        } else {
            DotOn = false;
            DashOn = true;
        }
        // Dash memory: a touch of the dash paddle anywhere in the dot, its gap included,
        // arms the dash that follows.
        if (Dash == 0) {
            DashLen = timing.DashLength;
            DashSpLen = timing.DashSpaceLn;
        }
        return key;
    }
    if (DashOn) {
        if (DashLen >= 1) {
            --DashLen;
            key = 1;
        } else if (DashSpLen >= 1) {
            --DashSpLen;
        } else {
            DashOn = false;
            DotOn = true;
        }
        if (Dot == 0) {
            DotLen = timing.DotLength;
            DotSpLen = timing.DotSpaceLn;
        }
        return key;
    }
    if (Dot == 0) {
        DotLen = timing.DotLength;
        DotSpLen = timing.DotSpaceLn;
        DotOn = true;
    }
    if (Dash == 0) {
        DashLen = timing.DashLength;
        DashSpLen = timing.DashSpaceLn;
        DashOn = true;
    }
    return 0;
}

}  // namespace orvex
