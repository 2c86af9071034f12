// The data plane's step where its owners of the key hand over: the keyer, a logger's tune and
// the text sender. Whoever keys, the sidetone and J1 bit 0 must follow the key of every step;
// a hand-over that leaves the tone sounding over a key that is up (or silent over one that is
// down) is heard by the operator as a wrong mark. Stepped report by report on the test thread,
// with the tone on a capture output and J1 bit 0 as the key's local copy.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "domain/keyer/paddle_keyer.h"
#include "domain/sender/text_sender.h"
#include "engine/data_plane.h"
#include "engine/usb_io_link.h"
#include "platform/audio/capture_output.h"
#include "platform/audio/sidetone.h"
#include "support/fake_hid_controller.h"

namespace orvex::test {
namespace {

constexpr std::uint8_t kOpen = 0x0F;
constexpr std::uint8_t kDot = 0x07;  // the dot contact (bit 3) closed

class DataPlaneStep : public ::testing::Test {
protected:
    void SetUp() override {
        link = std::make_unique<UsbIoLink>(std::make_shared<FakeHidController>());
        tone.SetToneFormat(1000);
        ASSERT_TRUE(tone.BuildTone(600, 30.0, 1.0));
        plane = std::make_unique<DataPlane>(*link, tone, stream, nullptr);
    }
    void TearDown() override { plane.reset(); }

    void Start(int mode) {
        settings.controls.Mode = mode;
        settings.controls.LocalSw = true;
        settings.timing = {3, 9, 3, 3};
        settings.audioEnable = true;
        plane->Publish(settings);
        plane->SetMode(DataPlane::Mode::Keyer);
    }
    // "TTT" from the sender: its dashes are 9 steps long.
    void QueueText() {
        plane->QueuePrepared(
            TextSender::Prepare(u"TTT"),
            MakeSenderLengths(3, 9, 3, 3, QStringLiteral("4"), QStringLiteral("7")));
    }
    void Report(std::uint8_t j2) {
        const std::uint8_t bytes[3] = {0, 0, j2};
        plane->OnReport(bytes, sizeof bytes);
    }
    bool KeyDown() const { return (link->TxPortJ1.load() & 1) != 0; }
    // The tone sounds exactly while the key is down.
    void ExpectToneFollowsKey(const char* where) {
        EXPECT_EQ(tone.IsSounding(), KeyDown()) << where << ": key " << KeyDown();
    }

    KeyerSettings settings;
    std::unique_ptr<UsbIoLink> link;
    Sidetone tone{std::make_unique<CaptureOutput>()};
    StatusStream stream;
    std::unique_ptr<DataPlane> plane;
};

// The keyer's modes that time an element of their own after the paddle has let go.
class DataPlaneTune : public DataPlaneStep, public ::testing::WithParamInterface<int> {};

TEST_P(DataPlaneTune, ATuneThatBeginsWithTheKeyersOwnElementSoundsFromItsFirstStep) {
    // A touch of the dot paddle arms a dot, which the keyer keys on the next step with the
    // paddle already open: the step where the tune takes over is the one where the key goes
    // down, by the keyer's reckoning as well as the tune's.
    Start(GetParam());
    Report(kOpen);
    Report(kDot);
    ASSERT_FALSE(KeyDown());
    plane->Tune(20);
    for (int step = 0; step < 25; ++step) {
        Report(kOpen);
        ExpectToneFollowsKey("tune");
        if (step < 20) {
            EXPECT_TRUE(KeyDown()) << step;
        }
    }
    EXPECT_FALSE(KeyDown());
}

INSTANTIATE_TEST_SUITE_P(Modes, DataPlaneTune, ::testing::Values(kModeBugKey, kModeElectronic),
                         [](const auto& info) {
                             return info.param == kModeBugKey ? "BugKey" : "Electronic";
                         });

TEST_F(DataPlaneStep, TheKeyerPutBackMidMarkTakesTheSendersKeyUp) {
    // The device link's ready action puts the keyer back whatever keys (a click on the listed
    // board mid-text does it, and so does a hot-plug): a dash of the sender is cut, and the
    // tone with it.
    Start(kModeThrough);
    Report(kOpen);
    QueueText();
    for (int step = 0; step < 4; ++step) Report(kOpen);
    ASSERT_TRUE(KeyDown());
    ASSERT_TRUE(tone.IsSounding());
    plane->SetMode(DataPlane::Mode::Keyer);
    for (int step = 0; step < 3; ++step) {
        Report(kOpen);
        EXPECT_FALSE(KeyDown()) << step;
        ExpectToneFollowsKey("keyer back");
    }
    // And the keyer keys as before.
    Report(kDot);
    EXPECT_TRUE(KeyDown());
    ExpectToneFollowsKey("paddle");
}

// A switch unticked while the key is down lets go of what it drives on the next step: the
// sidetone stops sounding, or J1 bit 0 drops (else a transmitter keyed through it stays keyed
// until the switch is ticked again). The key itself stays down, as the other one shows.
struct Untick {
    const char* name;
    bool KeyerControls::*sw;
    bool sender;  // the sender keys (a dash of "TTT"), else the paddle holds the key down
};

class DataPlaneUntick : public DataPlaneStep, public ::testing::WithParamInterface<Untick> {};

TEST_P(DataPlaneUntick, ASwitchUntickedMidMarkLetsGoOnTheNextStep) {
    const Untick c = GetParam();
    const bool sidetone = c.sw == &KeyerControls::SideToneEnable;
    Start(kModeThrough);
    Report(kOpen);
    if (c.sender) QueueText();
    const std::uint8_t input = c.sender ? kOpen : kDot;
    for (int step = 0; step < 4; ++step) Report(input);
    ASSERT_TRUE(KeyDown());
    ASSERT_TRUE(tone.IsSounding());

    settings.controls.*c.sw = false;
    plane->Publish(settings);
    for (int step = 0; step < 2; ++step) {
        Report(input);
        EXPECT_EQ(tone.IsSounding(), !sidetone) << step;
        EXPECT_EQ(KeyDown(), sidetone) << step;
    }
    if (!sidetone) {
        // Ticked again, the local output follows the key again.
        settings.controls.LocalSw = true;
        plane->Publish(settings);
        Report(input);
        EXPECT_TRUE(KeyDown());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Switches, DataPlaneUntick,
    ::testing::Values(Untick{"SidetoneKeyer", &KeyerControls::SideToneEnable, false},
                      Untick{"SidetoneSender", &KeyerControls::SideToneEnable, true},
                      Untick{"LocalKeyer", &KeyerControls::LocalSw, false},
                      Untick{"LocalSender", &KeyerControls::LocalSw, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataPlaneStep, WithTheLocalSwitchOffJ1Bit0IsLeftToTheWindow) {
    // The USB-IO window sets J1 bits by hand; the steps only drop bit 0 they raised themselves.
    Start(kModeThrough);
    settings.controls.LocalSw = false;
    plane->Publish(settings);
    link->SetTxBit0(true);
    for (std::uint8_t input : {kDot, kDot, kOpen, kOpen}) Report(input);
    EXPECT_TRUE(KeyDown());
    link->SetTxBit0(false);
    for (std::uint8_t input : {kDot, kOpen}) Report(input);
    EXPECT_FALSE(KeyDown());
}

TEST_F(DataPlaneStep, KeyingStoppedMidMarkLetsTheLocalOutputGo) {
    // The program leaving puts the steps out of use while the paddle is down: the board keeps
    // its last J1, so bit 0 must be down before the tick stops.
    Start(kModeThrough);
    for (int step = 0; step < 3; ++step) Report(kDot);
    ASSERT_TRUE(KeyDown());
    plane->SetMode(DataPlane::Mode::None);
    plane->Synchronize();
    EXPECT_FALSE(KeyDown());
    Report(kDot);
    EXPECT_FALSE(KeyDown());
}

}  // namespace
}  // namespace orvex::test
