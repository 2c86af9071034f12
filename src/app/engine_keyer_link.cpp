#include "app/engine_keyer_link.h"

#include "engine/engine.h"

namespace orvex {

EngineKeyerLink::EngineKeyerLink(Engine& engine, QObject* parent)
    : KeyerLink(parent), engine_(engine) {
    connect(&engine_, &Engine::logLine, this, &KeyerLink::logLine);
    connect(&engine_, &Engine::linkStateChanged, this, &KeyerLink::linkStateChanged);
    connect(&engine_, &Engine::portTextChanged, this, &KeyerLink::portTextChanged);
    connect(&engine_, &Engine::audioEnableChanged, this, &KeyerLink::audioEnableChanged);
    connect(&engine_, &Engine::linkHealthChanged, this, &KeyerLink::linkHealthChanged);
}

void EngineKeyerLink::HandOverReadyAction() { engine_.HandOverReadyAction(); }
void EngineKeyerLink::PrepareSidetone(int sampleRate, const QString& frequencyText, int volume) {
    engine_.PrepareSidetone(sampleRate, frequencyText, volume);
}
void EngineKeyerLink::SetKeyerControls(const KeyerControls& controls) {
    engine_.SetKeyerControls(controls);
}
// The spacing and ratio values travel as the text given; a string that is not a number passes
// through here unnoticed.
void EngineKeyerLink::CalcKeyTiming(int speed, const QString& dotSpaceText,
                                    const QString& ratioText, const QString& dashSpaceText) {
    engine_.CalcKeyTiming(speed, dotSpaceText, ratioText, dashSpaceText);
}
void EngineKeyerLink::SetSwitches(const std::array<bool, 4>& sw) { engine_.SetSwitches(sw); }
void EngineKeyerLink::SwitchClick(const std::array<bool, 4>& sw) { engine_.SwitchClick(sw); }
void EngineKeyerLink::SetActiveTime(int ms) { engine_.SetActiveTime(ms); }
void EngineKeyerLink::UpdateSideTone(const QString& f) { engine_.UpdateSideTone(f); }
void EngineKeyerLink::SetToneVolume(int volume) { engine_.SetToneVolume(volume); }
void EngineKeyerLink::SetServerTarget(const QString& ip, const QString& port) {
    engine_.SetServerTarget(ip, port);
}
void EngineKeyerLink::StartButtonClick(const QString& ip, const QString& port, const QString& id) {
    engine_.StartButtonClick(ip, port, id);
}
void EngineKeyerLink::StopButtonClick() { engine_.StopButtonClick(); }
// The application's destructor also calls the engine's Shutdown, so after a normal close the
// engine can get this call twice.
void EngineKeyerLink::Shutdown() { engine_.Shutdown(); }

}  // namespace orvex
