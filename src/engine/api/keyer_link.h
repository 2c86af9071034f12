#pragma once
// What the main window asks of the keying engine and hears back from it.
//
// The keyer, the server link and the sidetone live on the engine thread; the main window only
// forwards the operator's actions and shows what the engine reports. Keeping these calls behind
// this small interface lets the window's tests stand in for the engine and check exactly which
// calls the window made, in which order, and feed it link reports at will.

#include <QObject>
#include <QString>
#include <array>

#include "domain/keyer/key_timing.h"
#include "engine/api/engine_types.h"

namespace orvex {

class KeyerLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Start-up: hand the ready action to the USB-IO link; nothing keys until it has run.
    virtual void HandOverReadyAction() = 0;
    // Start-up: tone format, the long tone at the frequency text (800 when not a number), volume.
    virtual void PrepareSidetone(int sampleRate, const QString& frequencyText, int volume) = 0;
    // Everything the keyer reads from the window on each step, as a whole.
    virtual void SetKeyerControls(const KeyerControls& controls) = 0;
    // Element lengths from the speed and the three weights as the window read them; the engine
    // applies its tick.
    virtual void CalcKeyTiming(const KeyTimingChoice& choice) = 0;
    virtual void SetSwitches(const std::array<bool, 4>& sw4to7) = 0;
    // A remote switch changed: one status datagram with these ticks, key up.
    virtual void SwitchClick(const std::array<bool, 4>& sw4to7) = 0;
    virtual void SetActiveTime(int milliseconds) = 0;
    virtual void UpdateSideTone(const QString& frequencyText) = 0;
    virtual void SetToneVolume(int volume) = 0;
    // The address and port fields, whenever either changes.
    virtual void SetServerTarget(const QString& ipText, const QString& portText) = 0;
    virtual void StartButtonClick(const QString& ipText, const QString& portText,
                                  const QString& idText) = 0;
    virtual void StopButtonClick() = 0;
    // The engine's part of the close: tone, tick, keyer, input, link. Blocks until done.
    virtual void Shutdown() = 0;

signals:
    void logLine(const QString& line);
    void linkStateChanged(orvex::LinkState state);
    void portTextChanged(const QString& text);
    void audioEnableChanged(bool enabled);
    // After every build of the tone: whether a sound output is open (false: the sidetone is
    // silent, for want of an output).
    void sidetoneOutputChanged(bool open);
    // The station's view of the link changed (a report came, reports stopped, the port refused).
    void linkHealthChanged(const orvex::LinkHealth& health);
};

}  // namespace orvex
