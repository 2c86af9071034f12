#include "engine/engine_core.h"

// Placeholder bodies until the cores are wired in.
namespace orvex {

EngineCore::EngineCore(const EngineOptions& options, QObject* parent)
    : QObject(parent), options_(options) {}
EngineCore::~EngineCore() = default;

void EngineCore::Start(const UsbIoStartValues&) {}
void EngineCore::Shutdown() {}
void EngineCore::HandOverReadyAction() {}
void EngineCore::PrepareSidetone(int, const QString&, int) {}
void EngineCore::SetKeyerControls(const KeyerControls&) {}
void EngineCore::CalcKeyTiming(int, const QString&, const QString&, const QString&) {}
void EngineCore::SetSwitches(const std::array<bool, 4>&) {}
void EngineCore::SwitchClick(const std::array<bool, 4>&) {}
void EngineCore::SetActiveTime(int) {}
void EngineCore::UpdateSideTone(const QString&) {}
void EngineCore::SetToneVolume(int) {}
void EngineCore::SetServerTarget(const QString&, const QString&) {}
void EngineCore::StartButtonClick(const QString&, const QString&, const QString&) {}
void EngineCore::StopButtonClick() {}
void EngineCore::PowerSuspend() {}
void EngineCore::PowerResume() {}
void EngineCore::DevListBoxClick(int) {}
void EngineCore::SetDebugMode(bool) {}
void EngineCore::J1Change(int, bool) {}
void EngineCore::DeviceInit() {}
void EngineCore::QueueText(const QStringList&, const QString&, const QString&) {}
void EngineCore::AbortSending() {}
void EngineCore::ResetSender() {}
void EngineCore::SetLangJp(bool) {}
void EngineCore::SetVirtualPaddleContact(int, bool) {}

}  // namespace orvex
