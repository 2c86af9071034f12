#include "engine/engine_core.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "domain/keyer/sw_info.h"
#include "domain/logger/cwdaemon_request.h"
#include "engine/data_plane.h"
#include "engine/engine_log.h"
#include "engine/server_link.h"
#include "engine/thread_check.h"
#include "engine/usb_io_link.h"
#include "platform/audio/sidetone.h"
#include "platform/audio/single_tone.h"
#include "platform/hid/composite_controller.h"
#include "platform/hid/hidapi_controller.h"
#include "platform/hid/paddle_script.h"
#include "platform/hid/usb_io_reports.h"
#include "platform/hid/virtual_board.h"

namespace orvex {

namespace {

// The sample rate sizes the audio stream: refuse what no sound card offers rather than
// handing a hand-edited settings value to the audio layer.
constexpr int kMinSampleRate = 1000;
constexpr int kMaxSampleRate = 768000;

int FrequencyFromText(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 800;
}

LinkState ToLinkState(ServerLinkState state) {
    switch (state) {
        case ServerLinkState::Handshaking:
            return LinkState::Handshaking;
        case ServerLinkState::Connected:
            return LinkState::Connected;
        case ServerLinkState::Disconnected:
            break;
    }
    return LinkState::Disconnected;
}

}  // namespace

EngineCore::EngineCore(const EngineOptions& options, QObject* parent)
    : QObject(parent), options_(options) {
    // The controllers are made here, on the GUI thread, so that the keyboard paddle can reach
    // the virtual board's atomics from there without waiting for the engine thread.
    if (options_.controller) {
        controller_ = options_.controller;
        // A virtual board handed in still takes the keyboard paddle and is chosen when no
        // board is remembered, as one made here would be.
        virtualBoard_ = std::dynamic_pointer_cast<VirtualBoard>(controller_);
    } else {
        std::vector<std::shared_ptr<HidController>> parts;
        if (options_.realHid) parts.push_back(std::make_shared<HidapiController>());
        if (options_.virtualBoard) {
            virtualBoard_ = std::make_shared<VirtualBoard>();
            if (!options_.paddleScript.isEmpty()) {
                PaddleScript script = LoadPaddleScript(options_.paddleScript);
                if (script.ok()) {
                    virtualBoard_->SetPaddleScript(std::move(script.steps));
                } else {
                    // One line per fault, each naming the file once; then that it is not used.
                    for (const QString& error : script.errors)
                        qCWarning(lcEngine, "orvex: paddle script %s: %s",
                                  qPrintable(options_.paddleScript), qPrintable(error));
                    qCWarning(lcEngine, "orvex: paddle script not used");
                }
            }
            parts.push_back(virtualBoard_);
        }
        if (parts.size() == 1)
            controller_ = parts.front();
        else
            controller_ = std::make_shared<CompositeController>(std::move(parts));
    }
    tone_ = options_.sidetone != nullptr ? options_.sidetone : &SingleTone();
    playback_ = std::make_unique<ReceivePlayback>();
    playback_->SetSettings(options_.receive);
    // Mixed into the tone's blocks from its first build on.
    tone_->SetReceiveSource(playback_.get());
}

EngineCore::~EngineCore() {
    // The tone's output must no longer call the playback when it goes: close it (a no-op after
    // the shutdown) and take the playback off the tone.
    tone_->ToneClose();
    tone_->SetReceiveSource(nullptr);
    // The link joins its tick and read threads first: no report reaches the data plane after.
    if (link_) link_->SetReportSink(nullptr);
    link_.reset();
    data_.reset();
}

bool EngineCore::SenderInstalled() const { return data_ && data_->SenderInstalled(); }

void EngineCore::RunExclusive(const std::function<void()>& task) {
    ORVEX_ON_OBJECT_THREAD();
    if (data_) {
        // What the steps so far have to tell the windows goes out first, so that a task sees
        // the signals of every step before it in the event order, as it did when each step
        // signalled at once.
        DrainMailbox();
        data_->RunExclusive(task);
    } else {
        task();
    }
}

void EngineCore::Start(const UsbIoStartValues& usbio) {
    ORVEX_ON_OBJECT_THREAD();
    // This thread decides no key state: it stays at normal priority, and so do the helper
    // threads Qt starts from it (host look-ups, proxies). The keying runs on the tick and read
    // threads, which raise themselves.
    link_ = std::make_unique<UsbIoLink>(controller_);
    link_->InTimer = usbio.inTimer;
    link_->TxPortJ1.store(usbio.txPortJ1);
    QString remembered = usbio.currentDevice;
    if (remembered.isEmpty() && virtualBoard_) {
        // With the virtual board asked for and no board remembered, the virtual one is chosen.
        HidDeviceInfo info;
        info.vendorId = kVirtualBoardVendorId;
        info.productId = kVirtualBoardProductId;
        info.productName = QString::fromLatin1(kVirtualBoardProductName);
        remembered = GetDeviceLine(info);
    }
    link_->SetCurrentDeviceLine(remembered);
    emit rememberedLineChanged(remembered);

    link_->ParentMemo = [this](const QString& line) { emit logLine(line); };
    // Every build of the tone (on this thread) tells the main window whether it sounds.
    tone_->SetOutputObserver([this](bool open) { SidetoneOutputBuilt(open); });
    // Reached only on this thread: the write that stands for the answer while input is off.
    link_->UpdatePortView = [this](uint8_t j1, uint8_t j2) {
        PortChanges notices;
        NoticeView(notices, j1, j2);
        NoticeRxPortJ1(notices, link_->RxPortJ1.load());
        emit portsNoticed(notices);
    };
    link_->InputEnableChanged = [this](bool on) { emit inputEnableChanged(on); };
    link_->DeviceListChanged = [this](const QStringList& lines, int selected) {
        emit deviceListChanged(lines, selected);
    };

    server_ = new ServerLink(this);
    if (options_.handshakeTimeoutMs > 0) server_->SetHandshakeTimeout(options_.handshakeTimeoutMs);
    server_->SetKeyFile(options_.linkKeyFile);
    // Switches set before the start (the settings load) must reach the first datagram too.
    server_->SetSwInfo(settings_.swInfo);

    data_ = std::make_unique<DataPlane>(*link_, *tone_, server_->Stream(), options_.afterKeyAction);
    data_->Publish(settings_);
    data_->SetReceivePlayback(playback_.get());
    server_->SetReceivePlayback(playback_.get());
    server_->SetReceiveAudio(options_.receive.enabled);
    link_->SetReportSink(data_.get());
    server_->SetSendTargetHandler([this](const SendTarget& t) {
        SendTarget target = t;
        // The extended datagram names the tick it is sent on; the board's tick is that tick.
        target.tickMicros = static_cast<std::uint16_t>(std::clamp(link_->InTimer, 1, 10) * 1000);
        data_->SetSendTarget(target);
    });
    // What the windows show is collected at display rate, not signalled per report.
    mailboxTimer_.setInterval(16);
    connect(&mailboxTimer_, &QTimer::timeout, this, &EngineCore::DrainMailbox);
    mailboxTimer_.start();
    connect(server_, &ServerLink::logLine, this, &EngineCore::logLine);
    connect(server_, &ServerLink::portTextChanged, this, &EngineCore::portTextChanged);
    connect(server_, &ServerLink::linkHealthChanged, this, &EngineCore::linkHealthChanged);
    connect(server_, &ServerLink::startButtonPushedChanged, this, [this](bool pushed) {
        // A start pushes the button just before its handshake begins: that is the handshake
        // already, not a disconnected link whose button would spring back for an instant.
        const ServerLinkState state = server_->State();
        emit linkStateChanged(pushed && state == ServerLinkState::Disconnected
                                  ? LinkState::Handshaking
                                  : ToLinkState(state));
    });
    connect(server_, &ServerLink::stateChanged, this,
            [this](ServerLinkState state) { emit linkStateChanged(ToLinkState(state)); });
    emit inputEnableChanged(false);
}

void EngineCore::HandOverReadyAction() {
    ORVEX_ON_OBJECT_THREAD();
    if (!link_ || shutDown_) return;
    link_->ReadyACtion = [this] {
        ReadyActionExecute();
        ReportDeviceState();
    };
    data_->SetMode(DataPlane::Mode::None);
    if (!linkStarted_) {
        // The first device check runs only now, after the main window has handed over its
        // ready action, exactly as when the message loop first runs.
        linkStarted_ = true;
        link_->Start();
    }
}

void EngineCore::SidetoneOutputBuilt(bool open) {
    // One line at start, in the style of the tick's: what the operator hears through.
    if (!sidetoneLinePrinted_) {
        sidetoneLinePrinted_ = true;
        const std::string what = tone_->Output().Describe();
        if (!open)
            qCWarning(lcEngine, "orvex-sidetone: no sound output (sidetone silent)");
        else if (!what.empty())
            qCWarning(lcEngine, "orvex-sidetone: %s", what.c_str());
    }
    emit sidetoneOutputChanged(open);
}

void EngineCore::PublishSettings() {
    if (data_) data_->Publish(settings_);
}

// The steps switch the tone on the keying thread. A build replaces the tone's output and
// renderer: before it, the steps stop switching the tone, and the token taken here waits for a
// step that is switching it now. The caller hands the switching back (settings_.audioEnable)
// once the new tone is in place; the step after that takes it up.
void EngineCore::StopToneSwitching() {
    if (!data_) return;
    settings_.audioEnable = false;
    PublishSettings();
    data_->Synchronize();
}

void EngineCore::ReadyActionExecute() {
    link_->SetInputEnable(true);
    data_->SetMode(DataPlane::Mode::Keyer);
}

void EngineCore::NoticeView(PortChanges& notices, uint8_t j1, uint8_t j2) const {
    notices.push_back({PortChange::Kind::View, j1, j2, link_->EnableClick});
}

// Two checks of one J1 level, on purpose. The data plane passes a level on only when it differs
// from the one its last keyer or sender step saw, so that its fixed ring holds changes, not
// steps. This one compares with what the window was last told, which also comes from the write
// that stands for the answer while input is off (at start-up) and from the present levels after
// the ring lost changes: the keying thread sees neither. Made one value written by both threads,
// it would tell the window levels it is not told now: after the start-up write showed J1 = x, a
// first step that reads the J1 the data plane last saw (not x) reaches the window as a port view
// only, and so does a level after a lost change that the present levels made up for.
void EngineCore::NoticeRxPortJ1(PortChanges& notices, uint8_t j1) {
    if (j1 == reportedRxJ1_) return;
    reportedRxJ1_ = j1;
    notices.push_back({PortChange::Kind::RxJ1, j1, 0, false});
}

void EngineCore::DrainMailbox() {
    ORVEX_ON_OBJECT_THREAD();
    if (!data_) return;
    // A few times a second: a change of the sound server's period (or of the latency that
    // follows it) while the tone is open, one line in the style of the start-up one.
    if (++sidetoneChangeCheck_ % 16 == 0 && tone_->IsBuilt()) {
        const std::string change = tone_->Output().TakeChange();
        if (!change.empty()) qCWarning(lcEngine, "orvex-sidetone: %s", change.c_str());
    }
    const DataPlane::Events e = data_->TakeEvents();
    PortChanges notices;
    for (const PortChange& p : e.ports) {
        if (p.kind == PortChange::Kind::View)
            NoticeView(notices, p.j1, p.j2);
        else
            NoticeRxPortJ1(notices, p.j1);
    }
    if (e.portsLost) {
        // More changes than the mailbox holds: show where the ports are now.
        NoticeView(notices, link_->RxPortJ1.load(), link_->RxPortJ2.load());
        NoticeRxPortJ1(notices, link_->RxPortJ1.load());
    }
    if (!notices.empty()) emit portsNoticed(notices);
    if (e.dropped > 0) emit queueDropped(e.dropped);
    if (e.loggerIdle != reportedLoggerIdle_) {
        reportedLoggerIdle_ = e.loggerIdle;
        emit senderIdle(e.loggerIdle);
    }
    if (e.langJpTicked) emit langJpChanged(true);
    if (e.activeTimerMs >= 0) server_->StartActiveTimer(e.activeTimerMs);
    if (e.lookupWanted) server_->LookupIfDue();
    if (e.sendError != 0) server_->ReportKeyingSendError(e.sendError);
    if (e.sendRecovered) server_->KeyingSendSucceeded();
    if (e.stopSeen && server_->State() != ServerLinkState::Disconnected) {
        emit logLine(QStringLiteral("サーバーが停止しました"));
        server_->StopButtonClick();
    }
}

void EngineCore::ReportDeviceState() {
    emit currentDeviceChanged(link_->CurrentDevice() != nullptr, link_->Ready());
}

void EngineCore::ReleaseKeyAtServer() {
    // Only a connected server can have been keyed by this stream.
    if (data_ && server_ && server_->Connected()) data_->ReleaseKeyAtServer();
}

void EngineCore::Shutdown() {
    ORVEX_ON_OBJECT_THREAD();
    if (shutDown_) return;
    shutDown_ = true;
    // Before anything else closes: the server hears the key go up.
    ReleaseKeyAtServer();
    // No step may switch the tone once it is closed: the keying stops first, and the tick
    // right after it, before anything else closes.
    if (data_) data_->SetMode(DataPlane::Mode::None);
    if (data_) data_->Synchronize();
    tone_->ToneClose();
    tone_->SetOutputObserver(nullptr);  // nothing builds the tone after this
    // The receive audio's figures, once the output has stopped: on the terminal beside the
    // sidetone's line, when a station sent any.
    if (const ReceiveStats rx = playback_->Stats(); rx.delivered > 0)
        qCWarning(lcEngine,
                  "orvex-receive: %llu frames received, %llu lost (%llu recovered, %llu "
                  "concealed), %llu late, %llu stretched, %llu dropped, delay in use %.1f ms",
                  static_cast<unsigned long long>(rx.counts.received),
                  static_cast<unsigned long long>(rx.counts.lost),
                  static_cast<unsigned long long>(rx.counts.recovered),
                  static_cast<unsigned long long>(rx.counts.concealed),
                  static_cast<unsigned long long>(rx.counts.late),
                  static_cast<unsigned long long>(rx.counts.stretched),
                  static_cast<unsigned long long>(rx.counts.dropped),
                  static_cast<double>(rx.delayNs) / 1e6);
    if (link_) {
        link_->WatchTimerStop();
        link_->SetInputEnable(false);
    }
    mailboxTimer_.stop();
    if (data_) DrainMailbox();
    if (server_) server_->StopButtonClick();
    if (link_) {
        // Releasing the board ends the read threads and the tick before the objects go.
        link_->DeviceFree();
        link_->ReadyACtion = nullptr;
        link_.reset();
    }
}

void EngineCore::PrepareSidetone(int sampleRate, const QString& frequencyText, int volume) {
    ORVEX_ON_OBJECT_THREAD();
    volume_ = volume;
    StopToneSwitching();
    audioEnable_ = sampleRate >= kMinSampleRate && sampleRate <= kMaxSampleRate;
    if (audioEnable_) {
        tone_->SetToneFormat(static_cast<uint32_t>(sampleRate));
        tone_->BuildTone(FrequencyFromText(frequencyText), 1800.0, 1.0);
        tone_->SetToneVolume(volume);
    } else {
        // One line in Orvex's words, as for any tone that cannot be set up.
        qCInfo(lcEngine, "orvex: sidetone silent: sample rate %d Hz is out of range", sampleRate);
    }
    settings_.audioEnable = audioEnable_;
    PublishSettings();
    emit audioEnableChanged(audioEnable_);
}

void EngineCore::SetKeyerControls(const KeyerControls& controls) {
    ORVEX_ON_OBJECT_THREAD();
    settings_.controls = controls;
    PublishSettings();
}

void EngineCore::CalcKeyTiming(const KeyTimingChoice& choice) {
    ORVEX_ON_OBJECT_THREAD();
    if (!link_) return;  // no link yet: nothing to time against
    timingChoice_ = choice;
    settings_.timing = orvex::CalcKeyTiming(choice, link_->InTimer);
    PublishSettings();
}

void EngineCore::SetSwitches(const std::array<bool, 4>& sw) {
    ORVEX_ON_OBJECT_THREAD();
    settings_.swInfo = GetSwInfo(sw[0], sw[1], sw[2], sw[3]);
    if (server_) server_->SetSwInfo(settings_.swInfo);
    PublishSettings();
}

void EngineCore::SwitchClick(const std::array<bool, 4>& sw) {
    ORVEX_ON_OBJECT_THREAD();
    SetSwitches(sw);
    // On the extended stream only the keying thread numbers datagrams: it sends this one.
    if (server_ && server_->Extended() && data_)
        data_->SendOnNextStep();
    else if (server_)
        server_->SendToServer(settings_.swInfo);
}

void EngineCore::SetActiveTime(int milliseconds) {
    ORVEX_ON_OBJECT_THREAD();
    settings_.activeTime = milliseconds;
    PublishSettings();
}

void EngineCore::UpdateSideTone(const QString& frequencyText) {
    ORVEX_ON_OBJECT_THREAD();
    if (!audioEnable_) return;
    StopToneSwitching();
    tone_->BuildTone(FrequencyFromText(frequencyText), 10.0, 1.0);
    tone_->SetToneVolume(volume_);
    settings_.audioEnable = true;
    PublishSettings();
}

void EngineCore::SetToneVolume(int volume) {
    ORVEX_ON_OBJECT_THREAD();
    volume_ = volume;
    tone_->SetToneVolume(volume);
}

void EngineCore::SetServerTarget(const QString& ipText, const QString& portText) {
    ORVEX_ON_OBJECT_THREAD();
    if (server_) server_->SetTarget(ipText, portText);
}

void EngineCore::StartButtonClick(const QString& ipText, const QString& portText,
                                  const QString& idText) {
    ORVEX_ON_OBJECT_THREAD();
    if (!server_ || !link_) return;
    server_->SetTarget(ipText, portText);
    server_->StartButtonClick(link_->Ready(), ipText, portText, idText);
}

void EngineCore::StopButtonClick() {
    ORVEX_ON_OBJECT_THREAD();
    ReleaseKeyAtServer();
    if (server_) server_->StopButtonClick();
}

void EngineCore::PowerSuspend() {
    ORVEX_ON_OBJECT_THREAD();
    ReleaseKeyAtServer();
    if (link_) link_->DeviceFree();
    if (server_) server_->StopButtonClick();
}

void EngineCore::PowerResume() {
    ORVEX_ON_OBJECT_THREAD();
    if (link_) link_->SetReady();
}

void EngineCore::DevListBoxClick(int row) {
    ORVEX_ON_OBJECT_THREAD();
    if (!link_) return;
    const QStringList lines = link_->DeviceLines();
    if (row < 0 || row >= lines.size()) return;
    emit rememberedLineChanged(lines[row]);
    link_->ChooseDevice(lines[row]);
    ReportDeviceState();
}

void EngineCore::SetDebugMode(bool checked) {
    ORVEX_ON_OBJECT_THREAD();
    if (!link_) return;
    if (checked) {
        if (link_->InputEnable()) link_->WatchTimerStop();
        link_->EnableClick = true;
    } else {
        if (link_->InputEnable()) link_->WatchTimerStart();
        link_->EnableClick = false;
    }
    settings_.enableClick = link_->EnableClick;
    PublishSettings();
    emit enableClickChanged(link_->EnableClick);
}

void EngineCore::J1Change(int bit, bool high) {
    ORVEX_ON_OBJECT_THREAD();
    if (!link_ || !link_->EnableClick || bit < 0 || bit > 7) return;
    link_->SetTxBit(bit, high);
    link_->IOWrite(link_->TxPortJ1.load());
}

void EngineCore::DeviceInit() {
    ORVEX_ON_OBJECT_THREAD();
    if (!link_) return;
    const UsbIoLink::DeviceInitResult result = link_->DeviceInit();
    switch (result.outcome) {
        case UsbIoLink::DeviceInitResult::Outcome::Initialised:
            emit deviceInitDone(true, result.message);
            break;
        case UsbIoLink::DeviceInitResult::Outcome::WriteError:
            emit deviceInitDone(false, result.message);
            break;
        case UsbIoLink::DeviceInitResult::Outcome::NoDevice:
            break;
    }
}

void EngineCore::RequestPortView() {
    ORVEX_ON_OBJECT_THREAD();
    if (!link_) return;
    emit portViewChanged(link_->RxPortJ1.load(), link_->RxPortJ2.load());
}

void EngineCore::QueueText(const QStringList& memoLines, const QString& charSpaceText,
                           const QString& wordSpaceText) {
    ORVEX_ON_OBJECT_THREAD();
    if (!link_) return;
    const SenderLengths lengths = MakeSenderLengths(
        settings_.timing.DotLength, settings_.timing.DashLength, settings_.timing.DotSpaceLn,
        settings_.timing.DashSpaceLn, charSpaceText, wordSpaceText);
    // The costly half (joining, kana and case rules) runs here; the keying thread only links
    // the prepared text in.
    std::unique_ptr<QueueSegment> prepared = TextSender::Prepare(memoLines.join(QLatin1Char('\n')));
    if (!prepared) return;
    if (!prepared->text.isEmpty()) emit queueAppended(prepared->text);
    data_->QueuePrepared(std::move(prepared), lengths);
}

void EngineCore::QueueLoggerText(const QString& text, const QString& charSpaceText,
                                 const QString& wordSpaceText, int speedSteps) {
    ORVEX_ON_OBJECT_THREAD();
    if (!data_ || !link_) return;
    KeyTiming timing = settings_.timing;
    if (speedSteps != 0) {
        // The bar's speed, 2 wpm a step faster or slower, for this text alone.
        KeyTimingChoice choice = timingChoice_;
        const int wpm = std::max(1, WpmForSpeedPosition(choice.Speed) + 2 * speedSteps);
        choice.Speed = SpeedPositionForWpm(wpm);
        timing = orvex::CalcKeyTiming(choice, link_->InTimer);
    }
    std::unique_ptr<QueueSegment> prepared = TextSender::Prepare(text);
    // Even a text with nothing to key is counted through the sender, so that the logger's
    // wait for it ends when everything before it has been keyed, not before.
    if (!prepared) prepared = std::make_unique<QueueSegment>(QString());
    prepared->lengths = MakeSenderLengths(timing.DotLength, timing.DashLength, timing.DotSpaceLn,
                                          timing.DashSpaceLn, charSpaceText, wordSpaceText);
    if (!prepared->text.isEmpty()) emit queueAppended(prepared->text);
    data_->QueueLoggerPrepared(std::move(prepared), ++loggerTexts_);
}

void EngineCore::AbortNow() {
    ORVEX_ON_OBJECT_THREAD();
    if (data_) data_->AbortNow();
    emit queueCleared();
}

void EngineCore::Tune(int seconds) {
    ORVEX_ON_OBJECT_THREAD();
    if (!data_ || !link_) return;
    const int tick = std::clamp(link_->InTimer, 1, 10);
    data_->Tune(std::clamp(seconds, 0, 10) * 1000 / tick);
}

void EngineCore::AbortSending() {
    ORVEX_ON_OBJECT_THREAD();
    if (data_) data_->ClearQueue();
    emit queueCleared();
}

void EngineCore::ResetSender() {
    ORVEX_ON_OBJECT_THREAD();
    if (data_) data_->ResetSender();
}

void EngineCore::SetLangJp(bool ticked) {
    ORVEX_ON_OBJECT_THREAD();
    if (data_) data_->SetLangJp(ticked);
}

void EngineCore::SetVirtualPaddleContact(int bit, bool closed) {
    if (virtualBoard_) virtualBoard_->SetPaddleContact(bit, closed);
}

}  // namespace orvex
