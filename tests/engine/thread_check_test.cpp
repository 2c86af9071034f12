// The control plane's objects belong to one thread. A call from another thread must stop the
// program at once, naming the method, instead of racing now and then.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "engine/data_plane.h"
#include "engine/usb_io_link.h"
#include "platform/audio/sidetone.h"
#include "support/fake_hid_controller.h"

namespace orvex::test {
namespace {

class ThreadChecks : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        controller = std::make_shared<FakeHidController>();
        link = std::make_unique<UsbIoLink>(controller);
        plane = std::make_unique<DataPlane>(*link, tone, stream, nullptr);
    }
    template <typename F>
    static void OnAnotherThread(F&& f) {
        std::thread t(std::forward<F>(f));
        t.join();
    }

    std::shared_ptr<FakeHidController> controller;
    std::unique_ptr<UsbIoLink> link;
    Sidetone tone{nullptr};
    StatusStream stream;
    std::unique_ptr<DataPlane> plane;
};

TEST_F(ThreadChecks, CallsOnTheOwningThreadPass) {
    // Not only no abort: each call does its work. The click mode turned on here is in force for
    // the next report, whose new levels then reach no port view.
    KeyerSettings settings;
    settings.enableClick = true;
    plane->Publish(settings);
    plane->Synchronize();
    const std::uint8_t report[3] = {0, 0x40, 0x0F};
    plane->OnReport(report, sizeof report);
    EXPECT_EQ(plane->Steps(), 1u);
    EXPECT_TRUE(plane->TakeEvents().ports.empty());
    link->SetInputEnable(true);
    EXPECT_TRUE(link->InputEnable());
    link->WatchTimerStop();
    EXPECT_FALSE(link->FTimerEnable());
}

TEST_F(ThreadChecks, DataPlaneChangesFromASecondControlThreadAbort) {
    plane->Publish(KeyerSettings{});  // this thread is the control plane from now on
    EXPECT_DEATH(OnAnotherThread([&] { plane->Publish(KeyerSettings{}); }),
                 "DataPlane::Publish.*called off the thread that first used the object");
    EXPECT_DEATH(OnAnotherThread([&] { plane->SetMode(DataPlane::Mode::Keyer); }),
                 "DataPlane::Post.*called off the thread that first used the object");
    EXPECT_DEATH(OnAnotherThread([&] { (void)plane->TakeEvents(); }), "DataPlane::TakeEvents");
}

TEST_F(ThreadChecks, LinkMethodsOffTheLinksThreadAbort) {
    EXPECT_DEATH(OnAnotherThread([&] { link->SetReady(); }),
                 "UsbIoLink::SetReady.*called off the object's thread");
    EXPECT_DEATH(OnAnotherThread([&] { link->WatchTimerStart(); }), "UsbIoLink::WatchTimerStart");
}

TEST_F(ThreadChecks, ReportsFromAnyThreadAreStepped) {
    // The data plane's entry is the one that takes calls from every receiving thread.
    const std::uint8_t report[3] = {0, 0, 0x0F};
    OnAnotherThread([&] { plane->OnReport(report, sizeof report); });
    plane->OnReport(report, sizeof report);
    EXPECT_EQ(plane->Steps(), 2u);
}

}  // namespace
}  // namespace orvex::test
