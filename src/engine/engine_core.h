#pragma once
// The engine's control plane: a normal-priority thread with Qt's event loop that owns the USB-IO
// link (device list, readiness, tick), the server link (handshake, replies, "STOP"), the audio
// set-up and text preparation, and the data plane that steps the keyer or the sender for every
// input report on the thread that receives it (see data_plane.h). Only the Engine and its ends
// of the window links talk to it, always through queued calls, so every member runs on the
// engine thread (SetVirtualPaddleContact excepted); its signals go straight to those links.
// What the windows see is collected from the data plane's mailbox at display rate.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "domain/keyer/key_timing.h"
#include "engine/api/engine_types.h"
#include "engine/engine_options.h"
#include "engine/keyer_settings.h"
#include "engine/receive_playback.h"

namespace orvex {

class DataPlane;
class HidController;
class ServerLink;
class Sidetone;
class UsbIoLink;
class VirtualBoard;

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
    void CalcKeyTiming(const KeyTimingChoice& choice);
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
    void RequestPortView();
    void QueueText(const QStringList& memoLines, const QString& charSpaceText,
                   const QString& wordSpaceText);
    void AbortSending();
    void ResetSender();
    void SetLangJp(bool ticked);
    void QueueLoggerText(const QString& text, const QString& charSpaceText,
                         const QString& wordSpaceText, int speedSteps);
    void AbortNow();
    void Tune(int seconds);
    void SetVirtualPaddleContact(int bit, bool closed);  // any thread

    // For tests on the engine thread.
    UsbIoLink* Link() const { return link_.get(); }
    ServerLink* Server() const { return server_; }
    bool SenderInstalled() const;
    const KeyTiming& Timing() const { return settings_.timing; }  // as last computed
    // Runs `task` with the keying state held still (see DataPlane::RunExclusive).
    void RunExclusive(const std::function<void()>& task);

signals:
    void logLine(const QString& line);
    void linkStateChanged(orvex::LinkState state);
    void portTextChanged(const QString& text);
    void audioEnableChanged(bool enabled);
    void sidetoneOutputChanged(bool open);  // after every build of the tone
    void linkHealthChanged(const orvex::LinkHealth& health);
    void deviceListChanged(const QStringList& lines, int selectedRow);
    void currentDeviceChanged(bool set, bool ready);
    void rememberedLineChanged(const QString& line);
    void inputEnableChanged(bool enabled);
    void enableClickChanged(bool enabled);
    // In order: a View is enableClickChanged then portViewChanged, an RxJ1 rxPortJ1Changed.
    void portsNoticed(const orvex::PortChanges& notices);
    void portViewChanged(uint8_t rxJ1, uint8_t rxJ2);  // asked for by the window
    void deviceInitDone(bool ok, const QString& message);
    void queueAppended(const QString& text);
    void queueDropped(int count);
    void queueCleared();
    void langJpChanged(bool ticked);
    void senderIdle(int loggerTexts);

private:
    void PublishSettings();
    void StopToneSwitching();
    void ReadyActionExecute();
    void SidetoneOutputBuilt(bool open);
    void DrainMailbox();
    void NoticeView(PortChanges& notices, uint8_t j1, uint8_t j2) const;
    void NoticeRxPortJ1(PortChanges& notices, uint8_t j1);
    void ReportDeviceState();
    // The first step of every way out of a connection: the key-up to the server.
    void ReleaseKeyAtServer();

    EngineOptions options_;
    std::shared_ptr<HidController> controller_;
    std::shared_ptr<VirtualBoard> virtualBoard_;
    std::unique_ptr<UsbIoLink> link_;
    ServerLink* server_ = nullptr;  // child of this
    Sidetone* tone_ = nullptr;

    // Declared before the data plane, which holds it: it outlives the plane, and the tone's
    // output is closed before it goes (the destructor).
    std::unique_ptr<ReceivePlayback> playback_;
    std::unique_ptr<DataPlane> data_;
    QTimer mailboxTimer_{this};
    unsigned sidetoneChangeCheck_ = 0;  // mailbox rounds, to look at the sidetone's period

    // Every setting the keying thread reads, as last published (kept also before the data
    // plane exists). The sender's lengths are made from its timing.
    KeyerSettings settings_;
    KeyTimingChoice timingChoice_;  // what the timing was last computed from
    int volume_ = 30;
    bool audioEnable_ = false;
    bool linkStarted_ = false;
    bool shutDown_ = false;
    bool sidetoneLinePrinted_ = false;
    uint8_t reportedRxJ1_ = 0;
    int loggerTexts_ = 0;         // logger texts queued so far
    int reportedLoggerIdle_ = 0;  // what senderIdle last told
};

}  // namespace orvex
