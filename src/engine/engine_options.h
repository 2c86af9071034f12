#pragma once
// How the engine finds its board, and the seams its tests use. Kept apart from the façade so
// that the control plane can take its options without including the façade above it.

#include <QString>
#include <functional>
#include <memory>

namespace orvex {

class HidController;
class Sidetone;

// The virtual board is listed in addition to real boards.
struct EngineOptions {
    bool virtualBoard = false;  // list the virtual USB-IO board
    QString paddleScript;       // drive the virtual board's J2 from this file (empty: none)
    bool realHid = true;        // enumerate real HID devices through hidapi

    // Test seams: a controller to use instead of hidapi and the virtual board, and a sidetone
    // to switch instead of the process-wide one (for a capture output).
    std::shared_ptr<HidController> controller;
    Sidetone* sidetone = nullptr;
    // How long the handshake waits for the server's reply, in ms; 0 or less: the normal wait.
    // Tests shorten it so that a silent server does not cost them the full wait.
    int handshakeTimeoutMs = 0;
    // The pass phrase file of an authenticated extended link (read at every start of the link;
    // empty or missing: no pass phrase).
    QString linkKeyFile;
    // Called on the keying thread (the one that steps the report: the tick's for the virtual
    // board, the read thread's for a real one) after every keyer or sender step, one per input
    // report, whatever the step did, outside the real-time section. Tests count steps with it
    // and pull a capture output in step with the keying; it must not block.
    std::function<void()> afterKeyAction;
};

}  // namespace orvex
