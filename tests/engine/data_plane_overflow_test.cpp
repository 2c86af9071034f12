// The data plane's three fixed queues when they fill up. None of them may block the thread that
// fills it, lose the order of what it keeps, or hide that something was lost:
//   - the command ring, full while a step holds the token: the control plane waits for that step
//     and applies the changes itself, every one, in order;
//   - the port ring, full while the control plane does not look: the changes it kept come out in
//     order and the control plane is told that later ones were lost;
//   - the report queue, full while the token is held elsewhere: the receiving thread goes on,
//     the reports it could queue are stepped in order once the token is let go.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "domain/keyer/sw_info.h"
#include "engine/data_plane.h"
#include "engine/loopback_target.h"
#include "engine/usb_io_link.h"
#include "platform/audio/sidetone.h"
#include "support/fake_hid_controller.h"
#include "support/udp_peer.h"
#include "support/wait_until.h"

namespace orvex::test {
namespace {

// A report with every paddle contact open and the given port levels.
struct PortReport {
    std::uint8_t bytes[3];
};
PortReport Levels(std::uint8_t j1, std::uint8_t j2) { return {{0, j1, j2}}; }

// J2 levels that differ from one report to the next (and from the 0 the plane starts with), so
// that every report is one port change.
std::uint8_t DistinctJ2(std::size_t i) { return static_cast<std::uint8_t>(1 + i % 200); }

class DataPlaneOverflow : public ::testing::Test {
protected:
    void SetUp() override {
        controller = std::make_shared<FakeHidController>();
        link = std::make_unique<UsbIoLink>(controller);
        plane = std::make_unique<DataPlane>(*link, tone, stream, [this] { AfterStep(); });
    }
    void TearDown() override {
        plane.reset();
        if (sendFd >= 0) ::close(sendFd);
    }

    void Report(const PortReport& r) { plane->OnReport(r.bytes, sizeof r.bytes); }

    // Where the keyer's status bytes go: `server`, through a socket of the test's own.
    SendTarget ServerTarget() {
        sendFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        EXPECT_GE(sendFd, 0);
        return LoopbackTarget(sendFd, server.port());
    }

    // The step after which `holdNextStep` was set keeps the token until `release`.
    void AfterStep() {
        if (!holdNextStep.exchange(false)) return;
        holding = true;
        while (!release.load()) std::this_thread::yield();
    }

    std::shared_ptr<FakeHidController> controller;
    std::unique_ptr<UsbIoLink> link;
    Sidetone tone{nullptr};
    StatusStream stream;
    std::unique_ptr<DataPlane> plane;
    std::atomic<bool> holdNextStep{false}, holding{false}, release{false};
    UdpPeer server;
    int sendFd = -1;
};

TEST_F(DataPlaneOverflow, AFullCommandRingWaitsForTheStepAndLosesNoChange) {
    stream.ReadySendFlag() = true;
    constexpr int kChanges = static_cast<int>(DataPlane::kCommandSlots) + 44;
    // Mode changes, the keyer and no mode in turn, the last one the keyer's: only a step that
    // finds every change applied in order keys (and sends) after them.
    const auto modeOf = [](int i) {
        return i % 2 == (kChanges - 1) % 2 ? DataPlane::Mode::Keyer : DataPlane::Mode::None;
    };
    constexpr std::uint8_t kSwInfo = 0xA0;

    // The control plane is a thread of its own: it is the one that blocks on the full ring.
    std::atomic<bool> targetSet{false}, go{false};
    std::atomic<int> posted{0};
    const SendTarget target = ServerTarget();
    std::thread control([&] {
        KeyerSettings settings;
        settings.swInfo = kSwInfo;
        plane->Publish(settings);
        plane->SetMode(DataPlane::Mode::Keyer);
        plane->SetSendTarget(target);
        targetSet = true;
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kChanges; ++i) {
            plane->SetMode(modeOf(i));
            ++posted;
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return targetSet.load(); }));

    // A step on a receiving thread holds the token while the changes come in.
    holdNextStep = true;
    std::thread receiver([&] { Report(Levels(0, 0x0F)); });
    ASSERT_TRUE(WaitUntil([&] { return holding.load(); }));
    go = true;
    ASSERT_TRUE(WaitUntil([&] { return posted.load() >= int(DataPlane::kCommandSlots); }));
    // The ring is full and the step still holds the token: the next change waits for it.
    EXPECT_EQ(posted.load(), int(DataPlane::kCommandSlots));

    release = true;
    receiver.join();
    control.join();
    EXPECT_EQ(posted.load(), kChanges);

    // The next step runs with the last change in force: the keyer's, which sends its status.
    Report(Levels(0, 0x0F));
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(WaitUntil([&] {
        for (const Datagram& d : server.ReceiveAll()) {
            for (char c : d.bytes) bytes.push_back(static_cast<std::uint8_t>(c));
        }
        return bytes.size() >= 2;
    }));
    ASSERT_EQ(bytes.size(), 2u);
    EXPECT_EQ(bytes[0] & 0xF0, kSwInfo);  // the held step: before any change
    EXPECT_EQ(bytes[1] & 0xF0, kSwInfo);
    EXPECT_EQ(plane->Steps(), 2u);
}

TEST_F(DataPlaneOverflow, PortChangesBeyondTheRingAreReportedLostAndTheKeptOnesStayInOrder) {
    constexpr std::size_t kChanges = DataPlane::kPortSlots + 40;
    for (std::size_t i = 0; i < kChanges; ++i) Report(Levels(0, DistinctJ2(i)));

    const DataPlane::Events first = plane->TakeEvents();
    EXPECT_TRUE(first.portsLost);
    ASSERT_EQ(first.ports.size(), DataPlane::kPortSlots);
    for (std::size_t i = 0; i < first.ports.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(first.ports[i].kind, PortChange::Kind::View);
        EXPECT_EQ(first.ports[i].j2, DistinctJ2(i));
    }

    // Taking the events empties the ring and clears the loss.
    const DataPlane::Events second = plane->TakeEvents();
    EXPECT_FALSE(second.portsLost);
    EXPECT_TRUE(second.ports.empty());
    Report(Levels(0x40, 0x0F));
    const DataPlane::Events third = plane->TakeEvents();
    EXPECT_FALSE(third.portsLost);
    ASSERT_EQ(third.ports.size(), 1u);
    EXPECT_EQ(third.ports[0].j1, 0x40);
    EXPECT_EQ(third.ports[0].j2, 0x0F);
}

TEST_F(DataPlaneOverflow, AFullReportQueueDropsTheNewestAndNeverStopsTheReceivingThread) {
    constexpr std::size_t kReports = DataPlane::kReportCells + 36;
    plane->RunExclusive([&] {
        // The token is the control plane's: every report waits in the queue. The receiving
        // thread must come back from each one, the queue full or not.
        std::thread receiver([&] {
            for (std::size_t i = 0; i < kReports; ++i) Report(Levels(0, DistinctJ2(i)));
        });
        receiver.join();
        EXPECT_EQ(plane->Steps(), 0u);
    });

    // Let go of the token: the queued reports are stepped, in the order they came.
    EXPECT_EQ(plane->Steps(), DataPlane::kReportCells);
    const DataPlane::Events e = plane->TakeEvents();
    ASSERT_EQ(e.ports.size(), DataPlane::kReportCells);
    for (std::size_t i = 0; i < e.ports.size(); ++i) EXPECT_EQ(e.ports[i].j2, DistinctJ2(i)) << i;

    // The queue is free again: the next report is stepped at once.
    Report(Levels(0, 0xEE));
    EXPECT_EQ(plane->Steps(), DataPlane::kReportCells + 1);
}

}  // namespace
}  // namespace orvex::test
