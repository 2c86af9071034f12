// The real controller's pieces that run without a board: the fallback look at /dev and the
// monitor thread, and a plain enumeration of whatever this machine has.
#include "platform/hid/hidapi_controller.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/hid/hotplug_monitor.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace orvex {
namespace {

using test::WaitUntil;

TEST(HotplugMonitor, SnapshotListsHidrawNodesOnly) {
    test::TempDir dev;
    ASSERT_TRUE(dev.write(QStringLiteral("hidraw1"), ""));
    ASSERT_TRUE(dev.write(QStringLiteral("hidraw0"), ""));
    ASSERT_TRUE(dev.write(QStringLiteral("ttyS0"), ""));
    const auto nodes = HotplugMonitor::HidrawSnapshot(dev.path().toStdString());
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].rfind("hidraw0:", 0), 0u);
    EXPECT_EQ(nodes[1].rfind("hidraw1:", 0), 0u);
}

TEST(HotplugMonitor, FallbackNoticesANodeComingAndGoing) {
    test::TempDir dev;
    std::atomic<int> changes{0};
    HotplugMonitor monitor([&] { changes.fetch_add(1); }, dev.path().toStdString());
    ASSERT_TRUE(dev.write(QStringLiteral("hidraw7"), ""));
    ASSERT_TRUE(WaitUntil([&] { return changes.load() >= 1; }));
    const int seen = changes.load();
    ASSERT_TRUE(QFile::remove(dev.file(QStringLiteral("hidraw7"))));
    ASSERT_TRUE(WaitUntil([&] { return changes.load() > seen; }));
}

TEST(HidapiController, EnumeratesAndChecksOutWithoutTrouble) {
    // Whatever HID devices this machine has (often none): listing, checking out, writing to
    // nothing in particular and checking in must not fail or hang.
    HidapiController controller;
    controller.SetDeviceChangeHandler([] {});
    const auto devices = controller.Enumerate();
    std::vector<std::shared_ptr<HidDevice>> out;
    for (int i = 0; i < static_cast<int>(devices.size()); ++i) {
        EXPECT_GE(devices[static_cast<std::size_t>(i)].outputReportLength, 0);
        out.push_back(controller.CheckOutByIndex(i));
    }
    EXPECT_FALSE(controller.CheckOutByIndex(static_cast<int>(devices.size())));
    for (auto& d : out) controller.CheckIn(d);
    controller.SetDeviceChangeHandler({});
}

}  // namespace
}  // namespace orvex
