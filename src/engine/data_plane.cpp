#include "engine/data_plane.h"

#include <thread>

#include "domain/keyer/sw_info.h"
#include "platform/audio/sidetone.h"
#include "platform/realtime/rt_section.h"

namespace orvex {

// ---- Construction --------------------------------------------------------------------------

DataPlane::DataPlane(UsbIoLink& link, Sidetone& tone, StatusStream& stream,
                     std::function<void()> afterStep)
    : link_(link),
      tone_(tone),
      stream_(stream),
      readySend_(stream.ReadySendFlag()),
      connected_(stream.ConnectedFlag()),
      afterStep_(std::move(afterStep)),
      settings_(&published_.Read()) {}

DataPlane::~DataPlane() {
    // Whichever thread ends the engine: no other thread uses the plane any more.
    Exclusive([] {});
    // Texts still waiting in commands that were never applied are freed with them.
    ChainQueue::DeleteChain(retired_.exchange(nullptr));
}

// ---- The token -----------------------------------------------------------------------------

bool DataPlane::TryAcquire() { return !token_.exchange(true, std::memory_order_seq_cst); }

void DataPlane::Acquire() {
    while (!TryAcquire()) std::this_thread::yield();
}

void DataPlane::ReleaseAndDrain() {
    for (;;) {
        while (const std::optional<Report> r = reports_.pop()) Step(*r);
        token_.store(false, std::memory_order_seq_cst);
        // A report queued after the last pop by a thread that found the token taken: either
        // we see it here, or that thread's own try finds the token free and steps it.
        if (!reports_.ready()) return;
        if (!TryAcquire()) return;
    }
}

void DataPlane::OnReport(const std::uint8_t* data, std::size_t size) {
    rt::Section section;
    Report r;
    r.timeNs = MonotonicNs();
    r.size = static_cast<std::uint8_t>(size > 255 ? 255 : size);
    if (size >= kMinInputReportData) {  // J1 and J2 are bytes 1 and 2
        r.j1 = data[1];
        r.j2 = data[2];
    }
    // A full queue drops the report: the holder of the token is a whole queue behind.
    (void)reports_.push(r);
    if (TryAcquire()) ReleaseAndDrain();
}

// ---- Commands ------------------------------------------------------------------------------

void DataPlane::Post(const Command& command) {
    ORVEX_ON_OWNER_THREAD(controlThread_);
    while (!commands_.push(command)) {
        // Full: no report has come to apply them. Apply them here.
        Exclusive([] {});
    }
    if (commands_.size() > commands_.capacity() / 2) {
        if (controlHolds_) {
            DrainCommands();
        } else if (TryAcquire()) {
            controlHolds_ = true;
            DrainCommands();
            controlHolds_ = false;
            ReleaseAndDrain();
        }
    }
}

void DataPlane::DrainCommands() {
    while (const std::optional<Command> c = commands_.pop())
        std::visit([this](const auto& command) { Apply(command); }, *c);
}

void DataPlane::Synchronize() {
    ORVEX_ON_OWNER_THREAD(controlThread_);
    Exclusive([] {});
}

void DataPlane::ReleaseKeyAtServer() {
    ORVEX_ON_OWNER_THREAD(controlThread_);
    Exclusive([this] {
        // The switches as last published: the key-up carries them like any status byte.
        settings_ = &published_.Read();
        stream_.SendKeyUpAndFallQuiet(settings_->swInfo);
    });
}

void DataPlane::RunExclusive(const std::function<void()>& task) {
    ORVEX_ON_OWNER_THREAD(controlThread_);
    Exclusive(task);
}

void DataPlane::Exclusive(const std::function<void()>& task) {
    // The control plane may come back here from inside a task (a task that closes the
    // server's socket publishes the send target): it holds the token already.
    if (controlHolds_) {
        DrainCommands();
        task();
        return;
    }
    Acquire();
    controlHolds_ = true;
    DrainCommands();
    task();
    controlHolds_ = false;
    ReleaseAndDrain();
}

void DataPlane::Publish(const KeyerSettings& settings) {
    ORVEX_ON_OWNER_THREAD(controlThread_);
    published_.Publish(settings);
}

void DataPlane::SetMode(Mode mode) { Post(ModeCommand{mode}); }

void DataPlane::QueuePrepared(std::unique_ptr<QueueSegment> prepared,
                              const SenderLengths& lengths) {
    Post(QueueCommand{prepared.release(), lengths});
}

void DataPlane::QueueLoggerPrepared(std::unique_ptr<QueueSegment> prepared, int number) {
    Post(LoggerQueueCommand{prepared.release(), number});
}

void DataPlane::AbortNow() { Post(AbortCommand{}); }

void DataPlane::Tune(int ticks) { Post(TuneCommand{ticks}); }

void DataPlane::ClearQueue() { Post(ClearCommand{}); }

void DataPlane::ResetSender() { Post(ResetCommand{}); }

void DataPlane::SetLangJp(bool ticked) { Post(LangJpCommand{ticked}); }

void DataPlane::SetSendTarget(const SendTarget& target) {
    Post(TargetCommand{target});
    Synchronize();
}

void DataPlane::SendOnNextStep() { Post(SendNextCommand{}); }

void DataPlane::Apply(const ModeCommand& c) {
    // The sender put aside mid-mark leaves its key as the last step's: the keyer's next step
    // sees it go up and switches the tone off, as after a hand-back.
    if (mode_ == Mode::Sender && c.mode != Mode::Sender) keyer_.BfKey = sender_.state().SendData;
    // No more steps (the program leaves, or no board is ready): a local output keyed now is let
    // go, or the board would hold the transmitter keyed on its last J1 after the tick stops.
    if (c.mode == Mode::None && localKeyed_) {
        link_.SetTxBit0(false);
        localKeyed_ = false;
    }
    mode_ = c.mode;
    loggerWaiting_ = false;  // a queue left by a mode change waits for the next queueing
    senderInstalled_.store(mode_ == Mode::Sender);
}

void DataPlane::Apply(const QueueCommand& c) {
    sender_.QueuePrepared(std::unique_ptr<QueueSegment>(c.segment), c.lengths);
    paddleFirst_ = false;
    loggerWaiting_ = false;
    mode_ = Mode::Sender;
    senderInstalled_.store(true);
    RetireSegments();
}

void DataPlane::Apply(const LoggerQueueCommand& c) {
    // A logger's text brings its own lengths, in force from its first character.
    sender_.QueueTimed(std::unique_ptr<QueueSegment>(c.segment));
    paddleFirst_ = true;
    loggerQueued_ = c.number;
    if (mode_ == Mode::Keyer && PaddleBusy()) {
        loggerWaiting_ = true;  // the keyer's next idle step installs the sender
    } else {
        mode_ = Mode::Sender;
        loggerWaiting_ = false;
    }
    senderInstalled_.store(true);
    RetireSegments();
}

void DataPlane::Apply(const AbortCommand&) {
    // The key goes up on this very step: the keyer takes the step, and seeing the sender's
    // key state as its own last one it switches the tone off and sends key up.
    const int key = sender_.state().SendData;
    sender_.ClearQueue();
    sender_.ResetOnShow();
    RetireSegments();
    tuneTicks_ = 0;
    if (mode_ == Mode::Sender) keyer_.BfKey = key;
    if (senderInstalled_.load()) HandBackToKeyer();
}

void DataPlane::Apply(const TuneCommand& c) { tuneTicks_ = c.ticks; }

void DataPlane::Apply(const ClearCommand&) {
    sender_.ClearQueue();
    RetireSegments();
}

void DataPlane::Apply(const ResetCommand&) { sender_.ResetOnShow(); }

void DataPlane::Apply(const LangJpCommand& c) { sender_.SetLangJpSw(c.ticked); }

void DataPlane::Apply(const TargetCommand& c) { stream_.Retarget(c.target); }

void DataPlane::Apply(const SendNextCommand&) { stream_.RequestSend(); }

// ---- One step ------------------------------------------------------------------------------

void DataPlane::Step(const Report& report) {
    // The keying state is the token holder's alone (one load, no call in the normal case).
    if (!token_.load(std::memory_order_relaxed))
        detail::WrongThread("DataPlane::Step", "the holder of the step token");
    DrainCommands();
    // Fewer than three bytes carry no J2: not a report the link takes.
    if (report.size < kMinInputReportData) return;
    // The settings of this step, all from one publication (read in place, not copied).
    settings_ = &published_.Read();
    link_.RxPortJ1.store(report.j1, std::memory_order_relaxed);
    link_.RxPortJ2.store(report.j2, std::memory_order_relaxed);
    if (stream_.Extended()) stream_.BeginTick(settings_->swInfo);
    const Mode mode = mode_;
    switch (mode) {
        case Mode::Keyer:
            KeyerStep(report.timeNs);
            break;
        case Mode::Sender:
            SenderStep(report.timeNs);
            break;
        case Mode::None:
            break;
    }
    stream_.FlushRequested();
    if (mode != Mode::None && afterStep_) {
        rt::OutsideSection seam;
        afterStep_();
    }
    const std::uint8_t j1 = link_.RxPortJ1.load(std::memory_order_relaxed);
    const std::uint8_t j2 = link_.RxPortJ2.load(std::memory_order_relaxed);
    if (j1 != link_.BfPortJ1.load(std::memory_order_relaxed) ||
        j2 != link_.BfPortJ2.load(std::memory_order_relaxed)) {
        if (!settings_->enableClick) PushPort(PortChange::Kind::View, j1, j2);
        link_.BfPortJ1.store(j1, std::memory_order_relaxed);
        link_.BfPortJ2.store(j2, std::memory_order_relaxed);
    }
    steps_.fetch_add(1, std::memory_order_relaxed);
}

void DataPlane::KeyerStep(std::int64_t timeNs) {
    KeyerInputs in;
    in.RxPortJ2 = link_.RxPortJ2.load(std::memory_order_relaxed);
    const KeyerControls& controls = settings_->controls;
    in.DotIO = controls.DotIO;
    in.DashIO = controls.DashIO;
    in.ReverseSw = controls.ReverseSw;
    in.StereoPlugSw = controls.StereoPlugSw;
    in.Mode = controls.Mode;
    in.Timing = settings_->timing;
    // The key of the last step, whoever keyed it (a tune leaves its key down in BfKey).
    const int before = keyer_.BfKey;
    const orvex::KeyerStep step = keyer_.Step(in);
    int key = step.Key;
    bool changed = step.Changed;
    if (tuneTicks_ > 0 && !PaddleContactClosed()) {
        // A logger's tune holds the key down whatever the keyer's own key; the keyer's next
        // step of its own then sees the key go up and switches the tone off. Changed against
        // the last step, not against the keyer's key: an element the keyer begins on this very
        // step (armed before the paddle let go) is the tune's first step down too.
        --tuneTicks_;
        changed = before == 0;
        key = 1;
        keyer_.BfKey = 1;
    } else {
        tuneTicks_ = 0;  // a paddle contact ends a tune
    }

    if (key == 1 && connected_.load()) readySend_.store(true);
    // At each change of the key; and while the sidetone is unticked, on every step, so that a
    // mark it was unticked in stops sounding (cheap: a tone that is off stays off).
    if (changed || !settings_->controls.SideToneEnable) SwitchTone(key, timeNs);
    TellPlayback(key, timeNs);
    KeyLocal(key);
    stream_.SendStatus(StatusByte(settings_->swInfo, key == 1));
    // The keyer polls on every step, whether or not it sends.
    stream_.PollStop(settings_->swInfo);
    ReportRxPortJ1();
    if (loggerWaiting_ && !PaddleBusy()) {
        loggerWaiting_ = false;
        mode_ = Mode::Sender;
    }
}

void DataPlane::HandBackToKeyer() {
    if (mode_ == Mode::Sender) mode_ = Mode::Keyer;
    paddleFirst_ = false;
    loggerWaiting_ = false;
    senderInstalled_.store(false);
    loggerIdle_.store(loggerQueued_);
}

bool DataPlane::PaddleContactClosed() const {
    const std::uint8_t j2 = link_.RxPortJ2.load(std::memory_order_relaxed);
    const KeyerControls& controls = settings_->controls;
    return ReadContact(j2, controls.DotIO) == 0 || ReadContact(j2, controls.DashIO) == 0;
}

bool DataPlane::PaddleBusy() const {
    // The through mode leaves the keyer's element flags alone: there only the key counts.
    const bool timed = settings_->controls.Mode != kModeThrough && (keyer_.DotOn || keyer_.DashOn);
    return PaddleContactClosed() || keyer_.BfKey != 0 || timed;
}

void DataPlane::SenderStep(std::int64_t timeNs) {
    if (paddleFirst_ && PaddleContactClosed()) {
        // The operator takes over: the character in progress is given up, the rest of the
        // logger's text waits, and the keyer keys this very step.
        keyer_.BfKey = sender_.state().SendData;
        sender_.ResetOnShow();
        mode_ = Mode::Keyer;
        loggerWaiting_ = true;
        KeyerStep(timeNs);
        return;
    }
    const TickResult r = sender_.Tick();
    if (r.dropped) dropped_.fetch_add(1, std::memory_order_relaxed);
    if (r.langJpSwTicked) langJpTicked_.store(true);
    switch (r.outcome) {
        case TickOutcome::HandBack:
            // A text whose last element ran straight into the hand-back (no gaps) can leave
            // the key down: the keyer's next step must see a change and switch the tone off.
            keyer_.BfKey = sender_.state().SendData;
            HandBackToKeyer();
            RetireSegments();
            return;
        case TickOutcome::NoOutput:
            RetireSegments();
            return;
        case TickOutcome::Keyed:
            break;
    }
    RetireSegments();
    const int key = r.SendData;
    if (key == 1) {
        activeTimerMs_.store(settings_->activeTime);
        if (connected_.load()) readySend_.store(true);
    }
    TellPlayback(key, timeNs);
    // Cheap when nothing changes: the sender switches on every tick.
    SwitchTone(key, timeNs);
    const std::uint8_t status = StatusByte(settings_->swInfo, key == 1);
    if (readySend_.load()) {
        stream_.SendStatus(status);
        // The text sender goes on keying its queue after a "STOP".
        stream_.PollStop(settings_->swInfo);
    } else {
        stream_.Record(status);
    }
    KeyLocal(key);
    ReportRxPortJ1();
}

void DataPlane::TellPlayback(int key, std::int64_t timeNs) {
    // Whether the sidetone sounds or not: the own signal comes back in the receive audio.
    if (playback_ == nullptr || key == playbackKey_) return;
    playbackKey_ = key;
    playback_->KeyEdge(key == 1, timeNs);
}

void DataPlane::SwitchTone(int key, std::int64_t timeNs) {
    // Without audio the control plane is building the tone: not the step's to touch.
    if (!settings_->audioEnable) return;
    // Unticked, the sidetone is off, a mark in progress included.
    if (key == 1 && settings_->controls.SideToneEnable)
        tone_.ToneOn(timeNs);
    else
        tone_.ToneOff(timeNs);
}

void DataPlane::KeyLocal(int key) {
    if (settings_->controls.LocalSw) {
        link_.SetTxBit0(key != 0);
        localKeyed_ = key != 0;
    } else if (localKeyed_) {
        // Unticked mid-mark: the local output is let go at once, and bit 0 is the window's again.
        link_.SetTxBit0(false);
        localKeyed_ = false;
    }
}

// Against the J1 of the last step that looked, not against what the window was told: that is
// EngineCore's own check (see EngineCore::NoticeRxPortJ1 for why it cannot be this one).
void DataPlane::ReportRxPortJ1() {
    const std::uint8_t j1 = link_.RxPortJ1.load(std::memory_order_relaxed);
    if (j1 == reportedRxJ1_) return;
    reportedRxJ1_ = j1;
    PushPort(PortChange::Kind::RxJ1, j1, 0);
}

void DataPlane::PushPort(PortChange::Kind kind, std::uint8_t j1, std::uint8_t j2) {
    if (!ports_.push(PortChange{kind, j1, j2, false})) portsLost_.store(true);
}

void DataPlane::RetireSegments() {
    QueueSegment* chain = sender_.TakeRetired();
    if (chain == nullptr) return;
    QueueSegment* last = chain;
    while (last->next != nullptr) last = last->next;
    QueueSegment* top = retired_.load();
    do {
        last->next = top;
    } while (!retired_.compare_exchange_weak(top, chain));
}

// ---- The mailbox ---------------------------------------------------------------------------

DataPlane::Events DataPlane::TakeEvents() {
    ORVEX_ON_OWNER_THREAD(controlThread_);
    Events e;
    while (const std::optional<PortChange> p = ports_.pop()) e.ports.push_back(*p);
    e.portsLost = portsLost_.exchange(false);
    e.dropped = dropped_.exchange(0);
    e.langJpTicked = langJpTicked_.exchange(false);
    const StatusStream::Notices n = stream_.TakeNotices();
    e.stopSeen = n.stopSeen;
    e.sendError = n.sendError;
    e.sendRecovered = n.sendRecovered;
    e.lookupWanted = n.lookupWanted;
    e.activeTimerMs = activeTimerMs_.exchange(-1);
    e.loggerIdle = loggerIdle_.load();
    ChainQueue::DeleteChain(retired_.exchange(nullptr));
    return e;
}

}  // namespace orvex
