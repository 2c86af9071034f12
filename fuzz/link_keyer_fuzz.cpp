// Input reports of 0 to 255 bytes through the engine's report sink into a keyer step, as the
// board's read thread hands them over (DataPlane::OnReport; the link is on a fake controller).
// The keyer checked here is stepped after each of the data plane's steps, from the J2 the step
// took in, as the data plane's own keyer is.
//
//   [mode/switches] [dot bit] [dash bit] [length base] then reports: [size] [size bytes] ...
//   mode/switches: bits 0-1 the keyer mode (3 is no mode), bit 2 reverse, bit 3 stereo plug
//   dot bit, dash bit: J2 bit numbers from -1 to 8 (outside 0..7 reads as an open contact)
//
// Must hold for every report:
//   - fewer than three bytes: ignored (no J2 in it): ports unchanged, no keyer step, no view;
//   - otherwise the ports take bytes 1 and 2, the keyer steps exactly once, and the port view
//     is refreshed exactly when J1 or J2 differ from what it last took in;
//   - the key is 0 or 1, "changed" means it differs from the previous step's, no countdown is
//     negative; in through mode the key follows the contacts; no mode keys nothing.
// And a released paddle stops keying: after the reports, all contacts open for as many steps
// as the longest element and its gaps take (twice over), the key is up.

#include <atomic>
#include <cstdint>
#include <memory>

#include "domain/keyer/paddle_keyer.h"
#include "engine/data_plane.h"
#include "engine/usb_io_link.h"
#include "fuzz_check.h"
#include "platform/audio/sidetone.h"
#include "support/fake_hid_controller.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4 || size > 64 * 1024) return 0;
    orvex::KeyerInputs in;
    in.Mode = data[0] & 3;
    in.ReverseSw = (data[0] & 4) != 0;
    in.StereoPlugSw = (data[0] & 8) != 0;
    in.DotIO = data[1] % 10 - 1;
    in.DashIO = data[2] % 10 - 1;
    const int base = data[3] % 8;
    in.Timing = {base, 3 * base, base, base + (data[3] >> 3) % 4};

    auto controller = std::make_shared<orvex::test::FakeHidController>();
    orvex::UsbIoLink link(controller);
    orvex::PaddleKeyer keyer;
    int steps = 0;
    orvex::KeyerStep last{};
    auto keyAction = [&] {
        in.RxPortJ2 = link.RxPortJ2.load();
        const int before = keyer.BfKey;
        last = keyer.Step(in);
        ++steps;
        FUZZ_CHECK(last.Key == 0 || last.Key == 1);
        FUZZ_CHECK(last.Changed == (last.Key != before));
        FUZZ_CHECK(keyer.DotLen >= 0 && keyer.DashLen >= 0 && keyer.DotSpLen >= 0 &&
                   keyer.DashSpLen >= 0);
        if (in.Mode == orvex::kModeThrough) {
            const int dotBit = in.ReverseSw ? in.DashIO : in.DotIO;
            const int dashBit = in.ReverseSw ? in.DotIO : in.DashIO;
            const bool dot = orvex::ReadContact(in.RxPortJ2, dotBit) == 0;
            const bool dash = orvex::ReadContact(in.RxPortJ2, dashBit) == 0;
            FUZZ_CHECK(last.Key == ((dot || (in.StereoPlugSw && dash)) ? 1 : 0));
        }
        if (in.Mode > orvex::kModeElectronic) FUZZ_CHECK(last.Key == 0);
    };
    // No tone, no server: the steps key nothing outside, and the data plane's own keyer
    // reads the default controls.
    orvex::Sidetone tone(nullptr);
    orvex::StatusStream stream;
    orvex::DataPlane plane(link, tone, stream, keyAction);
    plane.SetMode(orvex::DataPlane::Mode::Keyer);
    plane.Synchronize();
    int views = 0;
    auto takeViews = [&] {
        for (const auto& p : plane.TakeEvents().ports)
            if (p.kind == orvex::PortChange::Kind::View) ++views;
    };

    auto deliver = [&](const std::uint8_t* report, std::size_t n) {
        const std::uint8_t j1 = link.RxPortJ1.load();
        const std::uint8_t j2 = link.RxPortJ2.load();
        const std::uint8_t bf1 = link.BfPortJ1.load();
        const std::uint8_t bf2 = link.BfPortJ2.load();
        const int stepsBefore = steps;
        const int viewsBefore = views;
        plane.OnReport(report, n);
        takeViews();
        if (n < 3) {
            FUZZ_CHECK(steps == stepsBefore && views == viewsBefore);
            FUZZ_CHECK(link.RxPortJ1.load() == j1 && link.RxPortJ2.load() == j2);
            return;
        }
        FUZZ_CHECK(steps == stepsBefore + 1);
        FUZZ_CHECK(link.RxPortJ1.load() == report[1] && link.RxPortJ2.load() == report[2]);
        const bool differs = report[1] != bf1 || report[2] != bf2;
        FUZZ_CHECK(views == viewsBefore + (differs ? 1 : 0));
        FUZZ_CHECK(link.BfPortJ1.load() == report[1] && link.BfPortJ2.load() == report[2]);
    };

    std::size_t pos = 4;
    while (pos < size) {
        const std::size_t n = std::min<std::size_t>(data[pos], size - pos - 1);
        // A buffer of its own, so that a read past the report's end is caught.
        const std::unique_ptr<std::uint8_t[]> report(new std::uint8_t[n == 0 ? 1 : n]);
        std::copy(data + pos + 1, data + pos + 1 + n, report.get());
        deliver(report.get(), n);
        pos += 1 + n;
    }

    const std::uint8_t open[3] = {0x00, link.RxPortJ1.load(), 0xFF};
    const int settle = 2 * (in.Timing.DotLength + in.Timing.DotSpaceLn + in.Timing.DashLength +
                            in.Timing.DashSpaceLn) +
                       8;
    for (int i = 0; i < settle; ++i) deliver(open, sizeof open);
    FUZZ_CHECK(last.Key == 0);
    return 0;
}
