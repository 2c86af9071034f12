#include "engine/data_plane.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "domain/keyer/sw_info.h"
#include "domain/link/link_auth.h"
#include "domain/link/link_messages.h"
#include "platform/audio/sidetone.h"
#include "platform/realtime/rt_section.h"

namespace orvex {

// ---- The hand-over queue -------------------------------------------------------------------

DataPlane::ReportQueue::ReportQueue() {
    for (std::size_t i = 0; i < kCells; ++i) cells_[i].seq.store(i, std::memory_order_relaxed);
}

bool DataPlane::ReportQueue::push(const Report& r) {
    std::size_t pos = enqueue_.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = cells_[pos % kCells];
        const std::size_t seq = cell.seq.load(std::memory_order_acquire);
        const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
        if (diff == 0) {
            if (enqueue_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                cell.value = r;
                cell.seq.store(pos + 1, std::memory_order_seq_cst);
                return true;
            }
        } else if (diff < 0) {
            return false;  // full
        } else {
            pos = enqueue_.load(std::memory_order_relaxed);
        }
    }
}

std::optional<DataPlane::Report> DataPlane::ReportQueue::pop() {
    const std::size_t pos = dequeue_.load(std::memory_order_relaxed);
    Cell& cell = cells_[pos % kCells];
    if (cell.seq.load(std::memory_order_acquire) != pos + 1) return std::nullopt;
    const Report r = cell.value;
    cell.seq.store(pos + kCells, std::memory_order_release);
    dequeue_.store(pos + 1, std::memory_order_relaxed);
    return r;
}

bool DataPlane::ReportQueue::ready() const {
    const std::size_t pos = dequeue_.load(std::memory_order_seq_cst);
    return cells_[pos % kCells].seq.load(std::memory_order_seq_cst) == pos + 1;
}

// ---- Construction --------------------------------------------------------------------------

DataPlane::DataPlane(UsbIoLink& link, Sidetone& tone, std::atomic<bool>& readySend,
                     std::atomic<bool>& connected, std::atomic<bool>& stop,
                     std::function<void()> afterStep)
    : link_(link),
      tone_(tone),
      readySend_(readySend),
      connected_(connected),
      stop_(stop),
      afterStep_(std::move(afterStep)) {}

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
    if (size >= 3) {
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
    while (const std::optional<Command> c = commands_.pop()) Apply(*c);
}

void DataPlane::Synchronize() {
    ORVEX_ON_OWNER_THREAD(controlThread_);
    Exclusive([] {});
}

void DataPlane::ReleaseKeyAtServer() {
    ORVEX_ON_OWNER_THREAD(controlThread_);
    Exclusive([this] { SendKeyUpAndFallQuiet(); });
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

void DataPlane::SetMode(Mode mode) {
    Command c;
    c.type = Command::Type::Mode;
    c.mode = mode;
    Post(c);
}

void DataPlane::SetControls(const KeyerControls& controls) {
    Command c;
    c.type = Command::Type::Controls;
    c.controls = controls;
    Post(c);
}

void DataPlane::SetTiming(const KeyTiming& timing) {
    Command c;
    c.type = Command::Type::Timing;
    c.timing = timing;
    Post(c);
}

void DataPlane::SetSwInfo(std::uint8_t swInfo) {
    Command c;
    c.type = Command::Type::SwInfo;
    c.swInfo = swInfo;
    Post(c);
}

void DataPlane::SetActiveTime(int milliseconds) {
    Command c;
    c.type = Command::Type::ActiveTime;
    c.value = milliseconds;
    Post(c);
}

void DataPlane::SetAudioEnable(bool enabled) {
    Command c;
    c.type = Command::Type::AudioEnable;
    c.flag = enabled;
    Post(c);
}

void DataPlane::SetEnableClick(bool enabled) {
    Command c;
    c.type = Command::Type::EnableClick;
    c.flag = enabled;
    Post(c);
}

void DataPlane::QueuePrepared(std::unique_ptr<QueueSegment> prepared,
                              const SenderLengths& lengths) {
    Command c;
    c.type = Command::Type::Queue;
    c.segment = prepared.release();
    c.lengths = lengths;
    Post(c);
}

void DataPlane::QueueLoggerPrepared(std::unique_ptr<QueueSegment> prepared, int number) {
    Command c;
    c.type = Command::Type::Queue;
    c.segment = prepared.release();
    c.flag = true;
    c.value = number;
    Post(c);
}

void DataPlane::AbortNow() {
    Command c;
    c.type = Command::Type::Abort;
    Post(c);
}

void DataPlane::Tune(int ticks) {
    Command c;
    c.type = Command::Type::Tune;
    c.value = ticks;
    Post(c);
}

void DataPlane::ClearQueue() {
    Command c;
    c.type = Command::Type::Clear;
    Post(c);
}

void DataPlane::ResetSender() {
    Command c;
    c.type = Command::Type::Reset;
    Post(c);
}

void DataPlane::SetLangJp(bool ticked) {
    Command c;
    c.type = Command::Type::LangJp;
    c.flag = ticked;
    Post(c);
}

void DataPlane::SetSendTarget(const SendTarget& target) {
    Command c;
    c.type = Command::Type::Target;
    c.target = target;
    Post(c);
    Synchronize();
}

void DataPlane::SendOnNextStep() {
    Command c;
    c.type = Command::Type::SendNext;
    Post(c);
}

void DataPlane::Apply(const Command& c) {
    switch (c.type) {
        case Command::Type::Mode:
            mode_ = c.mode;
            senderInstalled_.store(mode_ == Mode::Sender);
            break;
        case Command::Type::Controls:
            controls_ = c.controls;
            break;
        case Command::Type::Timing:
            timing_ = c.timing;
            break;
        case Command::Type::SwInfo:
            swInfo_ = c.swInfo;
            break;
        case Command::Type::ActiveTime:
            activeTime_ = c.value;
            break;
        case Command::Type::AudioEnable:
            audioEnable_ = c.flag;
            break;
        case Command::Type::EnableClick:
            enableClick_ = c.flag;
            break;
        case Command::Type::Queue:
            // A logger's text brings its own lengths, in force from its first character.
            if (c.flag)
                sender_.QueueTimed(std::unique_ptr<QueueSegment>(c.segment));
            else
                sender_.QueuePrepared(std::unique_ptr<QueueSegment>(c.segment), c.lengths);
            paddleFirst_ = c.flag;
            if (c.flag) loggerQueued_ = c.value;
            if (c.flag && mode_ == Mode::Keyer && PaddleBusy())
                loggerWaiting_ = true;  // the keyer's next idle step installs the sender
            else {
                mode_ = Mode::Sender;
                loggerWaiting_ = false;
            }
            senderInstalled_.store(true);
            RetireSegments();
            break;
        case Command::Type::Abort: {
            // The key goes up on this very step: the keyer takes the step, and seeing the
            // sender's key state as its own last one it switches the tone off and sends key up.
            const int key = sender_.state().SendData;
            sender_.ClearQueue();
            sender_.ResetOnShow();
            RetireSegments();
            tuneTicks_ = 0;
            if (mode_ == Mode::Sender) keyer_.BfKey = key;
            if (senderInstalled_.load()) HandBackToKeyer();
            break;
        }
        case Command::Type::Tune:
            tuneTicks_ = c.value;
            break;
        case Command::Type::Clear:
            sender_.ClearQueue();
            RetireSegments();
            break;
        case Command::Type::Reset:
            sender_.ResetOnShow();
            break;
        case Command::Type::LangJp:
            sender_.SetLangJpSw(c.flag);
            break;
        case Command::Type::Target:
            // A new extended session counts its ticks from 0 again, with nothing in history.
            if (c.target.extended && !target_.extended) {
                linkStarted_ = false;
                linkTick_ = 0;
                std::memset(linkRing_, 0, sizeof linkRing_);
            }
            // A socket after none is a new connection: its stream may send again.
            if (c.target.fd >= 0 && target_.fd < 0) quiet_ = false;
            target_ = c.target;
            break;
        case Command::Type::SendNext:
            forceSend_ = true;
            break;
    }
}

// ---- One step ------------------------------------------------------------------------------

void DataPlane::Step(const Report& report) {
    // The keying state is the token holder's alone (one load, no call in the normal case).
    if (!token_.load(std::memory_order_relaxed))
        detail::WrongThread("DataPlane::Step", "the holder of the step token");
    DrainCommands();
    // Fewer than three bytes carry no J2: not a report the link takes.
    if (report.size < kMinInputReportData) return;
    link_.RxPortJ1.store(report.j1, std::memory_order_relaxed);
    link_.RxPortJ2.store(report.j2, std::memory_order_relaxed);
    if (target_.extended) AdvanceLinkTick();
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
    if (forceSend_) {
        // A switch click on the extended stream: this tick's datagram goes out even while the
        // stream is paused, so the switches reach the station as they did with one byte.
        if (target_.extended && linkStarted_) SendBytes(linkRing_[linkTick_ % kLinkRing]);
        forceSend_ = false;
    }
    if (mode != Mode::None && afterStep_) {
        rt::OutsideSection seam;
        afterStep_();
    }
    const std::uint8_t j1 = link_.RxPortJ1.load(std::memory_order_relaxed);
    const std::uint8_t j2 = link_.RxPortJ2.load(std::memory_order_relaxed);
    if (j1 != link_.BfPortJ1.load(std::memory_order_relaxed) ||
        j2 != link_.BfPortJ2.load(std::memory_order_relaxed)) {
        if (!enableClick_) PushPort(PortChange::Kind::View, j1, j2);
        link_.BfPortJ1.store(j1, std::memory_order_relaxed);
        link_.BfPortJ2.store(j2, std::memory_order_relaxed);
    }
    steps_.fetch_add(1, std::memory_order_relaxed);
}

void DataPlane::KeyerStep(std::int64_t timeNs) {
    KeyerInputs in;
    in.RxPortJ2 = link_.RxPortJ2.load(std::memory_order_relaxed);
    in.DotIO = controls_.DotIO;
    in.DashIO = controls_.DashIO;
    in.ReverseSw = controls_.ReverseSw;
    in.StereoPlugSw = controls_.StereoPlugSw;
    in.Mode = controls_.Mode;
    in.Timing = timing_;
    const orvex::KeyerStep step = keyer_.Step(in);
    int key = step.Key;
    bool changed = step.Changed;
    if (tuneTicks_ > 0 && !PaddleContactClosed()) {
        // A logger's tune holds the key down while the keyer's own key is up; the keyer's
        // next step of its own then sees the key go up and switches the tone off.
        --tuneTicks_;
        changed = !tuneOn_ && key == 0;
        tuneOn_ = true;
        key = 1;
        keyer_.BfKey = 1;
    } else {
        tuneTicks_ = 0;  // a paddle contact ends a tune
        tuneOn_ = false;
    }

    if (key == 1 && connected_.load()) readySend_.store(true);
    if (changed) SwitchTone(key, timeNs);
    if (controls_.LocalSw) link_.SetTxBit0(key != 0);
    SendStatus(key);
    // The keyer polls on every step, whether or not it sends.
    PollStop();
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
    return ReadContact(j2, controls_.DotIO) == 0 || ReadContact(j2, controls_.DashIO) == 0;
}

bool DataPlane::PaddleBusy() const {
    // The through mode leaves the keyer's element flags alone: there only the key counts.
    const bool timed = controls_.Mode != kModeThrough && (keyer_.DotOn || keyer_.DashOn);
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
        activeTimerMs_.store(activeTime_);
        if (connected_.load()) readySend_.store(true);
    }
    if (controls_.SideToneEnable && audioEnable_) {
        // Cheap when nothing changes: the sender switches on every tick.
        if (key == 1)
            tone_.ToneOn(timeNs);
        else
            tone_.ToneOff(timeNs);
    }
    if (readySend_.load()) {
        SendStatus(key);
        // The text sender goes on keying its queue after a "STOP".
        PollStop();
    } else {
        RecordLinkTick(StatusByte(swInfo_, key == 1));
    }
    if (controls_.LocalSw) link_.SetTxBit0(key != 0);
    ReportRxPortJ1();
}

void DataPlane::AdvanceLinkTick() {
    if (linkStarted_) {
        ++linkTick_;
    } else {
        linkStarted_ = true;
        linkTick_ = 0;
    }
    // Until the step says otherwise: key up with the switches.
    linkRing_[linkTick_ % kLinkRing] = StatusByte(swInfo_, false);
}

void DataPlane::RecordLinkTick(std::uint8_t byte) {
    if (target_.extended && linkStarted_) linkRing_[linkTick_ % kLinkRing] = byte;
}

void DataPlane::SendStatus(int key) {
    const std::uint8_t byte = StatusByte(swInfo_, key == 1);
    RecordLinkTick(byte);
    if (!readySend_.load()) return;
    SendBytes(byte);
}

void DataPlane::SendBytes(std::uint8_t byte) {
    if (target_.fd < 0 || quiet_) return;
    if (!target_.resolved) {
        if (target_.lookupDue) lookupWanted_.store(true);
        return;
    }
    forceSend_ = false;
    const void* bytes = &byte;
    std::size_t size = 1;
    std::uint8_t datagram[link::kMaxStatusSize];
    if (target_.extended && linkStarted_) {
        // This tick and the ones before it: a datagram lost on the way is rebuilt by the next.
        link::StatusDatagram d;
        d.count = link::kDefaultHistory;
        d.tickMicros = target_.tickMicros;
        d.sequence = linkTick_;
        for (int i = 0; i < d.count; ++i) {
            const std::uint64_t back = static_cast<std::uint64_t>(d.count - 1 - i);
            d.history[i] = back > linkTick_ ? 0 : linkRing_[(linkTick_ - back) % kLinkRing];
        }
        size = link::EncodeStatus(d, target_.authenticated, datagram, sizeof datagram);
        if (target_.authenticated && size > 0) link::Sign(target_.key, datagram, size);
        bytes = datagram;
    }
    ssize_t n = -1;
    // An earlier datagram's "port unreachable" fails one send (the link's control thread shows
    // it); this datagram has not gone yet, so it is sent again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        n = ::sendto(target_.fd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&target_.address), sizeof target_.address);
        if (n >= 0 || errno != ECONNREFUSED) break;
    }
    if (n == static_cast<ssize_t>(size) && size > 0) {
        if (sendFailed_) {
            sendFailed_ = false;
            sendRecovered_.store(true);
        }
    } else if (!sendFailed_) {
        // Contained: one line in the log, and the tick goes on.
        sendFailed_ = true;
        sendError_.store(errno != 0 ? errno : EIO);
    }
}

void DataPlane::PollStop() {
    if (!stop_.exchange(false)) return;
    // The stream ends here, on this step; the control plane performs the rest of the stop
    // ("サーバーが停止しました", the button, the socket) when it next looks.
    readySend_.store(false);
    connected_.store(false);
    stopSeen_.store(true);
    // The station asked to stop, perhaps in the middle of a mark: it hears the key go up now.
    SendKeyUpAndFallQuiet();
}

void DataPlane::SendKeyUpAndFallQuiet() {
    if (quiet_) return;
    const std::uint8_t up = StatusByte(swInfo_, false);
    // On the extended link the key-up is a tick of its own, the one after the last: the
    // station plays it one tick after the last mark it has, and its history says the same.
    if (target_.extended && linkStarted_) {
        ++linkTick_;
        linkRing_[linkTick_ % kLinkRing] = up;
    }
    SendBytes(up);
    quiet_ = true;
}

void DataPlane::SwitchTone(int key, std::int64_t timeNs) {
    if (!controls_.SideToneEnable || !audioEnable_) return;
    if (key == 1)
        tone_.ToneOn(timeNs);
    else
        tone_.ToneOff(timeNs);
}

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
    e.stopSeen = stopSeen_.exchange(false);
    e.sendError = sendError_.exchange(0);
    e.sendRecovered = sendRecovered_.exchange(false);
    e.lookupWanted = lookupWanted_.exchange(false);
    e.activeTimerMs = activeTimerMs_.exchange(-1);
    e.loggerIdle = loggerIdle_.load();
    ChainQueue::DeleteChain(retired_.exchange(nullptr));
    return e;
}

}  // namespace orvex
