// The serial key and PTT lines. Keying tests use the machine's 8250-class port /dev/ttyS0,
// whose modem-control lines read back through TIOCMGET, and are skipped with the reason when
// it is absent or cannot be opened. A pseudo-terminal stands for every port that has no
// modem-control lines: it must be refused with a clear error.

#include "station/lines/serial_lines_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstring>

#include "support/shared_port_lock.h"

namespace orvex::station {
namespace {

constexpr const char* kPort = "/dev/ttyS0";

// Keeps the port's settings as they were before the test and puts them back after it: the
// output parks the port at 0 baud on purpose, which other users of the port would not expect.
class RealPort : public ::testing::Test {
protected:
    void SetUp() override {
        fd_ = ::open(kPort, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            GTEST_SKIP() << kPort << " cannot be opened (" << std::strerror(errno)
                         << "): no serial port with modem-control lines on this machine";
        }
        int bits = 0;
        if (ioctl(fd_, TIOCMGET, &bits) != 0) {
            GTEST_SKIP() << kPort << " has no modem-control lines (" << std::strerror(errno) << ")";
        }
        saved_ = tcgetattr(fd_, &termios_) == 0;
    }
    void TearDown() override {
        if (fd_ < 0) return;
        int both = TIOCM_DTR | TIOCM_RTS;
        ioctl(fd_, TIOCMBIC, &both);
        if (saved_) tcsetattr(fd_, TCSANOW, &termios_);
        ::close(fd_);
    }
    int Bits() const {
        int bits = 0;
        return ioctl(fd_, TIOCMGET, &bits) == 0 ? bits : -1;
    }
    void Raise(int bits) { ioctl(fd_, TIOCMBIS, &bits); }
    // The lines as another open of the port (ours after a crash, or anyone's) leaves them; -1
    // when the port cannot be opened or read.
    static int BitsOnTheNextOpen() {
        const int again = ::open(kPort, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (again < 0) return -1;
        int bits = 0;
        const bool read = ioctl(again, TIOCMGET, &bits) == 0;
        ::close(again);
        return read ? bits : -1;
    }

    std::unique_ptr<SerialLinesOutput> Open(SerialSettings s) {
        s.device = kPort;
        std::string error;
        std::vector<std::string> warnings;
        auto out = SerialLinesOutput::Open(s, &error, &warnings);
        EXPECT_TRUE(out) << error;
        return out;
    }

    test::SharedPortLock lock_{kPort};  // first member: held before SetUp, dropped last
    int fd_ = -1;
    bool saved_ = false;
    termios termios_{};
};

SerialSettings KeyOnDtrPttOnRts() {
    SerialSettings s;
    s.keyLine = SerialLine::Dtr;
    s.pttLine = SerialLine::Rts;
    return s;
}

Edge At(bool key, bool ptt) { return Edge{LineState{key, ptt}, 0, 0, Cause::Stream}; }

TEST_F(RealPort, OpeningDropsLinesThatWereLeftRaised) {
    Raise(TIOCM_DTR | TIOCM_RTS);  // as Linux leaves them at open, or a crash before
    ASSERT_EQ(Bits() & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR | TIOCM_RTS);
    auto out = Open(KeyOnDtrPttOnRts());
    ASSERT_TRUE(out);
    EXPECT_EQ(Bits() & (TIOCM_DTR | TIOCM_RTS), 0);
}

TEST_F(RealPort, KeyAndPttFollowTheWritesAndEveryWayOutReleasesThem) {
    auto out = Open(KeyOnDtrPttOnRts());
    ASSERT_TRUE(out);
    const struct {
        bool key, ptt;
        int bits;
    } steps[] = {
        {false, true, TIOCM_RTS}, {true, true, TIOCM_DTR | TIOCM_RTS}, {false, true, TIOCM_RTS},
        {false, false, 0},        {true, true, TIOCM_DTR | TIOCM_RTS},
    };
    for (const auto& s : steps) {
        ASSERT_TRUE(out->Write(At(s.key, s.ptt)));
        EXPECT_EQ(Bits() & (TIOCM_DTR | TIOCM_RTS), s.bits);
    }
    out->Release();
    EXPECT_EQ(Bits() & (TIOCM_DTR | TIOCM_RTS), 0);
    ASSERT_TRUE(out->Write(At(true, true)));
    out->Write(At(true, true));
    SerialLinesOutput::ReleaseAllFromSignal();  // the fatal-signal path
    EXPECT_EQ(Bits() & (TIOCM_DTR | TIOCM_RTS), 0);
    ASSERT_TRUE(out->Write(At(false, false)));
    ASSERT_TRUE(out->Write(At(true, true)));
    out.reset();  // the destructor
    EXPECT_EQ(Bits() & (TIOCM_DTR | TIOCM_RTS), 0);
}

TEST_F(RealPort, ActiveLowLinesAreReleasedRaised) {
    SerialSettings s;
    s.keyLine = SerialLine::Rts;
    s.keyActiveLow = true;
    s.pttLine = SerialLine::Dtr;
    auto out = Open(s);
    ASSERT_TRUE(out);
    EXPECT_EQ(Bits() & (TIOCM_DTR | TIOCM_RTS), TIOCM_RTS);  // key released = RTS raised
    ASSERT_TRUE(out->Write(At(true, true)));
    EXPECT_EQ(Bits() & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR);
    out.reset();
    EXPECT_EQ(Bits() & (TIOCM_DTR | TIOCM_RTS), TIOCM_RTS);
}

TEST_F(RealPort, ActiveHighLinesLeaveThePortParkedSoTheNextOpenDoesNotKey) {
    auto out = Open(KeyOnDtrPttOnRts());
    ASSERT_TRUE(out);
    termios t{};
    ASSERT_EQ(tcgetattr(out->Fd(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B0));
    EXPECT_TRUE(t.c_cflag & HUPCL);
    out.reset();
    // Another open of the port (ours after a crash, or anyone's) no longer raises the lines.
    const int bits = BitsOnTheNextOpen();
    ASSERT_GE(bits, 0);
    EXPECT_EQ(bits & (TIOCM_DTR | TIOCM_RTS), 0);
}

TEST_F(RealPort, MixedPolaritiesCannotBeParkedTheNextOpenSwitchesPttOn) {
    // What the start-up warning (ParkingHazard) says: with the key active low and PTT active
    // high, another open of the port raises RTS, and so PTT.
    SerialSettings s = KeyOnDtrPttOnRts();
    s.keyActiveLow = true;
    auto out = Open(s);
    ASSERT_TRUE(out);
    EXPECT_EQ(Bits() & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR);  // released: key raised, PTT dropped
    out.reset();
    const int bits = BitsOnTheNextOpen();
    ASSERT_GE(bits, 0);
    EXPECT_EQ(bits & TIOCM_RTS, TIOCM_RTS);
}

TEST(SerialLinesOutput, OnlyMixedPolaritiesAreAParkingHazard) {
    const struct {
        SerialLine key;
        bool keyLow;
        SerialLine ptt;
        bool pttLow;
        const char* hazard;  // part of the warning, or null for none
    } cases[] = {
        {SerialLine::Dtr, false, SerialLine::None, false, nullptr},
        {SerialLine::Dtr, true, SerialLine::None, false, nullptr},
        {SerialLine::Rts, true, SerialLine::None, true, nullptr},
        {SerialLine::Dtr, false, SerialLine::Rts, false, nullptr},
        {SerialLine::Dtr, true, SerialLine::Rts, true, nullptr},
        {SerialLine::Dtr, true, SerialLine::Rts, false,
         "the key is active low and PTT active high: the port cannot be parked safely, and a "
         "later open of it (by any program, or the next start) raises RTS, which switches PTT "
         "on"},
        {SerialLine::Rts, true, SerialLine::Dtr, false, "raises DTR, which switches PTT on"},
        {SerialLine::Dtr, false, SerialLine::Rts, true,
         "the key is active high and PTT active low: the port cannot be parked safely, and a "
         "later open of it (by any program, or the next start) raises DTR, which keys the "
         "transmitter"},
        {SerialLine::Rts, false, SerialLine::Dtr, true, "raises RTS, which keys the transmitter"},
    };
    for (const auto& c : cases) {
        SerialSettings s;
        s.device = "/dev/ttyUSB3";
        s.keyLine = c.key;
        s.keyActiveLow = c.keyLow;
        s.pttLine = c.ptt;
        s.pttActiveLow = c.pttLow;
        const std::string warning = ParkingHazard(s);
        SCOPED_TRACE(warning);
        if (!c.hazard) {
            EXPECT_TRUE(warning.empty());
            continue;
        }
        EXPECT_EQ(warning.rfind("/dev/ttyUSB3: ", 0), 0u);
        EXPECT_NE(warning.find(c.hazard), std::string::npos);
        EXPECT_EQ(warning.find('\n'), std::string::npos);  // one line
    }
}

TEST(SerialLinesOutput, APseudoTerminalIsRefusedWithAClearError) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    SerialSettings s;
    s.device = ptsname(master);
    std::string error;
    std::vector<std::string> warnings;
    EXPECT_FALSE(SerialLinesOutput::Open(s, &error, &warnings));
    EXPECT_NE(error.find("no modem-control lines"), std::string::npos) << error;
    EXPECT_NE(error.find(s.device), std::string::npos) << error;
    ::close(master);
}

TEST(SerialLinesOutput, ImpossibleSettingsAndMissingDevicesAreRefused) {
    std::string error;
    std::vector<std::string> warnings;
    SerialSettings missing;
    missing.device = "/dev/orvex-no-such-port";
    EXPECT_FALSE(SerialLinesOutput::Open(missing, &error, &warnings));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;

    SerialSettings shared = missing;
    shared.keyLine = SerialLine::Rts;
    shared.pttLine = SerialLine::Rts;
    EXPECT_FALSE(SerialLinesOutput::Open(shared, &error, &warnings));
    EXPECT_NE(error.find("share"), std::string::npos) << error;
}

TEST(SerialLinesOutput, ReadsTheUsbAdaptersLatencyTimerFromSysfs) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The two places the attribute is found: beside the tty's device, and one level up.
    auto make = [&](const QString& dir, const QByteArray& value) {
        ASSERT_TRUE(QDir().mkpath(root.filePath(dir)));
        QFile f(root.filePath(dir + "/latency_timer"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(value);
    };
    make("class/tty/ttyUSB7/device", "16\n");
    make("class/tty/ttyUSB8/port", "1\n");
    ASSERT_TRUE(QDir().mkpath(root.filePath("class/tty/ttyUSB8/port/device")));
    ASSERT_TRUE(QFile::link(root.filePath("class/tty/ttyUSB8/port/device"),
                            root.filePath("class/tty/ttyUSB8/device")));
    const std::string sys = root.path().toStdString();
    EXPECT_EQ(SerialLinesOutput::FtdiLatencyTimerMs("/dev/ttyUSB7", sys), 16);
    EXPECT_EQ(SerialLinesOutput::FtdiLatencyTimerMs("/dev/ttyUSB8", sys), 1);
    EXPECT_EQ(SerialLinesOutput::FtdiLatencyTimerMs("/dev/ttyS9", sys), -1);
}

TEST(SerialLinesOutput, KnowsTheSystemConsoleFromSysfs) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    auto write = [&](const QString& file, const QByteArray& value) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(root.filePath(file)).path()));
        QFile f(root.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(value);
    };
    write("class/tty/ttyS0/console", "Y\n");  // the tty's own flag
    write("class/tty/ttyS1/console", "N\n");
    write("class/tty/console/active", "tty0 ttyS2\n");  // or the list of consoles in use
    const std::string sys = root.path().toStdString();
    EXPECT_TRUE(SerialLinesOutput::IsSystemConsole("/dev/ttyS0", sys));
    EXPECT_FALSE(SerialLinesOutput::IsSystemConsole("/dev/ttyS1", sys));
    EXPECT_TRUE(SerialLinesOutput::IsSystemConsole("/dev/ttyS2", sys));
    EXPECT_FALSE(SerialLinesOutput::IsSystemConsole("/dev/ttyS", sys)) << "whole words only";
    EXPECT_FALSE(SerialLinesOutput::IsSystemConsole("/dev/ttyUSB0", sys));
}

TEST_F(RealPort, TheSystemConsoleIsNamedInOneWarningAtTheOpen) {
    SerialSettings s = KeyOnDtrPttOnRts();
    s.device = kPort;
    std::string error;
    std::vector<std::string> warnings;
    auto out = SerialLinesOutput::Open(s, &error, &warnings);
    ASSERT_TRUE(out) << error;
    const bool console = SerialLinesOutput::IsSystemConsole(kPort, "/sys");
    int found = 0;
    for (const std::string& w : warnings) {
        if (w.find("system console") == std::string::npos) continue;
        ++found;
        EXPECT_EQ(w.find('\n'), std::string::npos) << "one line";
        EXPECT_NE(w.find("a crash leaves the key and PTT lines as they are"), std::string::npos);
    }
    EXPECT_EQ(found, console ? 1 : 0);
}

}  // namespace
}  // namespace orvex::station
