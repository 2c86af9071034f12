#pragma once
// Connects the window link to the real engine: queued calls out, the engine's queued
// signals in. Only the application wires windows to the engine, so the adapter lives here.

#include "engine/api/keyer_link.h"

namespace orvex {

class Engine;

class EngineKeyerLink final : public KeyerLink {
    Q_OBJECT
public:
    explicit EngineKeyerLink(Engine& engine, QObject* parent = nullptr);

    void HandOverReadyAction() override;
    void PrepareSidetone(int sampleRate, const QString& frequencyText, int volume) override;
    void SetKeyerControls(const KeyerControls& controls) override;
    void CalcKeyTiming(int speed, const QString& dotSpaceText, const QString& ratioText,
                       const QString& dashSpaceText) override;
    void SetSwitches(const std::array<bool, 4>& sw4to7) override;
    void SwitchClick(const std::array<bool, 4>& sw4to7) override;
    void SetActiveTime(int milliseconds) override;
    void UpdateSideTone(const QString& frequencyText) override;
    void SetToneVolume(int volume) override;
    void SetServerTarget(const QString& ipText, const QString& portText) override;
    void StartButtonClick(const QString& ipText, const QString& portText,
                          const QString& idText) override;
    void StopButtonClick() override;
    void Shutdown() override;

private:
    Engine& engine_;
};

}  // namespace orvex
