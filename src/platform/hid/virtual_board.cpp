#include "platform/hid/virtual_board.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>

namespace orvex {

namespace {
constexpr int kOutputReportLength = 9;       // 8-byte report plus the report ID
constexpr std::size_t kInputReportData = 8;  // bytes behind the (unused) report ID
using InputReport = std::array<std::uint8_t, kInputReportData>;

std::int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

struct VirtualBoard::Paddle {
    Clock clock;
    std::atomic<std::uint8_t> closedMask{0};
    std::vector<PaddleStep> script;  // set before use, then read only
    std::atomic<bool> started{false};
    std::atomic<std::int64_t> startMs{0};
    std::atomic<std::uint64_t> portReports{0};

    mutable std::mutex mutex;  // plug state
    bool plugged = true;
    int plugCount = 1;
    std::weak_ptr<HidDeviceBase> device;

    std::uint8_t J2() const {
        std::uint8_t base = 0x0F;
        if (!script.empty() && started.load())
            base = PaddleScriptJ2(script, clock() - startMs.load());
        return static_cast<std::uint8_t>(base & ~closedMask.load());
    }
    std::uint8_t AnswerPortReport() {
        bool expected = false;
        if (started.compare_exchange_strong(expected, true)) startMs.store(clock());
        portReports.fetch_add(1);
        return J2();
    }
};

namespace {

class VirtualBoardDevice final : public HidDeviceBase {
public:
    VirtualBoardDevice(HidDeviceInfo info, std::string identity,
                       std::shared_ptr<VirtualBoard::Paddle> paddle)
        : HidDeviceBase(std::move(info), std::move(identity)), paddle_(std::move(paddle)) {}
    ~VirtualBoardDevice() override { StopReader(); }

    // Answers a port report at once and hands the answer to the input handler on this thread:
    // a tick that writes the board also steps the keyer, with no thread hand-off in between.
    // No lock is taken: the answer depends only on the report and the paddle's atomics.
    bool Write(const std::uint8_t* report, std::size_t length, int& error) override {
        if (!Plugged()) {
            error = ENODEV;
            return false;
        }
        if (length == 0 || length > 65) {
            error = EINVAL;
            return false;
        }
        // Port report: 0x00 (ID), 0x20, 0x01, J1. The board answers it and nothing else.
        if (length >= 4 && report[1] == 0x20 && report[2] == 0x01) {
            InputReport answer{};
            answer[0] = 0x20;
            answer[1] = report[3];
            answer[2] = paddle_->AnswerPortReport();
            DeliverInline(0, answer.data(), answer.size());
        }
        return true;
    }

protected:
    bool DeliversInline() const override { return true; }
    // Never called: an inline device has no read thread.
    int ReadReport(std::uint8_t&, std::uint8_t*, std::size_t, int) override { return -1; }

private:
    std::shared_ptr<VirtualBoard::Paddle> paddle_;
};

}  // namespace

VirtualBoard::VirtualBoard(Clock clock) : paddle_(std::make_shared<Paddle>()) {
    paddle_->clock = clock ? std::move(clock) : Clock(&SteadyMs);
}

VirtualBoard::~VirtualBoard() { ReleaseAllDevices(); }

void VirtualBoard::Plug() {
    {
        std::lock_guard lock(paddle_->mutex);
        if (paddle_->plugged) return;
        paddle_->plugged = true;
        ++paddle_->plugCount;
    }
    NotifyDeviceChange();
}

void VirtualBoard::Unplug() {
    std::shared_ptr<HidDeviceBase> device;
    {
        std::lock_guard lock(paddle_->mutex);
        if (!paddle_->plugged) return;
        paddle_->plugged = false;
        device = paddle_->device.lock();
    }
    if (device) device->MarkUnplugged();
    NotifyDeviceChange();
}

bool VirtualBoard::IsPlugged() const {
    std::lock_guard lock(paddle_->mutex);
    return paddle_->plugged;
}

void VirtualBoard::SetPaddleContact(int bit, bool closed) {
    if (bit < 0 || bit > 7) return;
    const auto mask = static_cast<std::uint8_t>(1u << bit);
    if (closed)
        paddle_->closedMask.fetch_or(mask);
    else
        paddle_->closedMask.fetch_and(static_cast<std::uint8_t>(~mask));
}

void VirtualBoard::SetPaddleScript(std::vector<PaddleStep> steps) {
    paddle_->script = std::move(steps);
}

std::uint8_t VirtualBoard::J2Now() const { return paddle_->J2(); }

std::uint64_t VirtualBoard::PortReportCount() const { return paddle_->portReports.load(); }

std::vector<HidControllerBase::Scanned> VirtualBoard::Scan() {
    std::lock_guard lock(paddle_->mutex);
    if (!paddle_->plugged) return {};
    Scanned s;
    s.info.path = kVirtualBoardPath;
    s.info.vendorId = kVirtualBoardVendorId;
    s.info.productId = kVirtualBoardProductId;
    s.info.productName = QString::fromLatin1(kVirtualBoardProductName);
    s.info.outputReportLength = kOutputReportLength;
    s.identity = std::string(kVirtualBoardPath) + "#" + std::to_string(paddle_->plugCount);
    return {s};
}

std::shared_ptr<HidDeviceBase> VirtualBoard::Open(const Scanned& scanned) {
    auto device = std::make_shared<VirtualBoardDevice>(scanned.info, scanned.identity, paddle_);
    std::lock_guard lock(paddle_->mutex);
    // Unplugged between the scan and now: the object is born gone.
    if (!paddle_->plugged || scanned.identity != std::string(kVirtualBoardPath) + "#" +
                                                     std::to_string(paddle_->plugCount))
        device->MarkUnplugged();
    else
        paddle_->device = device;
    return device;
}

}  // namespace orvex
