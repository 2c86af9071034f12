#pragma once
// The engine thread's object: owns the USB-IO link, the paddle keyer, the text sender and its
// queue, the server link and the sidetone switch, and runs one keyer or sender step for every
// input report. Only the Engine façade talks to it, always through queued calls.

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

#include "engine/engine.h"

namespace orvex {

class EngineCore : public QObject {
    Q_OBJECT
public:
    explicit EngineCore(const EngineOptions& options, QObject* parent = nullptr);
    ~EngineCore() override;

    void Start(const UsbIoStartValues& usbio);
    void Shutdown();

    void HandOverReadyAction();
    void PrepareSidetone(int sampleRate, const QString& frequencyText, int volume);
    void SetKeyerControls(const KeyerControls& controls);
    void CalcKeyTiming(int speed, const QString& dotSpaceText, const QString& ratioText,
                       const QString& dashSpaceText);
    void SetSwitches(const std::array<bool, 4>& sw4to7);
    void SwitchClick(const std::array<bool, 4>& sw4to7);
    void SetActiveTime(int milliseconds);
    void UpdateSideTone(const QString& frequencyText);
    void SetToneVolume(int volume);
    void SetServerTarget(const QString& ipText, const QString& portText);
    void StartButtonClick(const QString& ipText, const QString& portText, const QString& idText);
    void StopButtonClick();
    void PowerSuspend();
    void PowerResume();
    void DevListBoxClick(int row);
    void SetDebugMode(bool checked);
    void J1Change(int bit, bool high);
    void DeviceInit();
    void QueueText(const QStringList& memoLines, const QString& charSpaceText,
                   const QString& wordSpaceText);
    void AbortSending();
    void ResetSender();
    void SetLangJp(bool ticked);
    void SetVirtualPaddleContact(int bit, bool closed);  // any thread

signals:
    void logLine(const QString& line);
    void linkStateChanged(orvex::LinkState state);
    void portTextChanged(const QString& text);
    void audioEnableChanged(bool enabled);
    void elementLengthsChanged(const orvex::ElementLengths& lengths);
    void deviceListChanged(const QStringList& lines, int selectedRow);
    void currentDeviceChanged(bool set, bool ready);
    void rememberedLineChanged(const QString& line);
    void inputEnableChanged(bool enabled);
    void enableClickChanged(bool enabled);
    void portViewChanged(uint8_t rxJ1, uint8_t rxJ2);
    void deviceInitDone(bool ok, const QString& errorText);
    void queueAppended(const QString& text);
    void queueDropped(int count);
    void queueCleared();
    void langJpChanged(bool ticked);

private:
    EngineOptions options_;
};

}  // namespace orvex
