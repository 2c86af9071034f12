#pragma once
// The key and PTT lines of a serial port: DTR and RTS, switched with TIOCMBIS and TIOCMBIC.
//
// A serial port is a dangerous thing to key a transmitter with, and every step here exists
// because of one way it goes wrong:
//   - Linux raises DTR and RTS when a port is opened. The port is opened with O_NOCTTY and
//     O_NONBLOCK, and at once both lines are put to their released level in one call and read
//     back with TIOCMGET: a port whose lines do not follow is refused, with the reason.
//   - A line that carries neither key nor PTT is raised by that open too; it is dropped with
//     the others and kept down, so a PTT wired to it but not named is never left on.
//   - With both lines keying on the raised level, the port is then left at 0 baud with HUPCL
//     set: the kernel keeps that setting, so the next open (ours after a crash, or anyone's)
//     no longer raises the lines, and closing the port (also by the kernel when the process
//     dies) drops them. A line that keys on the dropped level cannot be protected that way:
//     the port then keeps a baud rate and HUPCL is cleared, so that an open raises it
//     (released) and a close leaves it there.
//   - A pseudo-terminal has no modem-control lines and refuses these ioctls: it is refused at
//     the open with a clear error, never keyed "successfully" into nothing.
//   - USB adapters with an FTDI chip hold every change back by their latency timer (16 ms out
//     of the box). When sysfs shows one above 1 ms, Open() warns once and names the udev rule
//     that sets it to 1 ms.
//   - The system console (console=ttyS0) is never hung up by the kernel, and some drivers keep
//     the lines after a close: there a crash leaves the lines as they were. Open() warns in one
//     line when the port is the console.
//   - Release() is async-signal-safe and is also reached from the fatal-signal handler
//     (ReleaseAllFromSignal), so a crash does not leave the transmitter keyed either.

#include <memory>
#include <string>
#include <vector>

#include "station/lines/key_output.h"

namespace orvex::station {

enum class SerialLine : std::uint8_t { None, Dtr, Rts };

struct SerialSettings {
    std::string device;
    SerialLine keyLine = SerialLine::Dtr;
    SerialLine pttLine = SerialLine::None;
    bool keyActiveLow = false;  // key down drops the line instead of raising it
    bool pttActiveLow = false;
    std::string sysfsRoot = "/sys";  // tests point it at a made-up tree
};

class SerialLinesOutput : public KeyOutput {
public:
    // Opens and secures the port as described above. Null with `error` set when it cannot be
    // used; `warnings` receives what the operator should know (the FTDI latency timer).
    static std::unique_ptr<SerialLinesOutput> Open(const SerialSettings& settings,
                                                   std::string* error,
                                                   std::vector<std::string>* warnings);
    ~SerialLinesOutput() override;

    bool Write(const Edge& edge) override;
    void Release() override;

    // The modem-control bits as the port reports them (TIOCMGET), or -1.
    int ReadModemBits() const;
    int Fd() const { return fd_; }

    // For the fatal-signal handler: releases every open serial output. Async-signal-safe.
    static void ReleaseAllFromSignal();

    // True when `device` is (one of) the system console(s), read from sysfs.
    static bool IsSystemConsole(const std::string& device, const std::string& sysfsRoot);

    // The latency timer, in ms, of the USB adapter behind `device`, or -1 when there is none.
    static int FtdiLatencyTimerMs(const std::string& device, const std::string& sysfsRoot);

private:
    SerialLinesOutput(int fd, const SerialSettings& settings);
    bool SetLine(int bit, bool activeLow, bool on);

    int fd_ = -1;
    int keyBit_ = 0;
    int pttBit_ = 0;
    bool keyActiveLow_ = false;
    bool pttActiveLow_ = false;
    LineState written_;
    int slot_ = -1;  // entry in the fatal-signal table
};

// Why the port cannot be parked safely with these lines, or empty when it can. Parking (see
// above) protects lines that all key on the same level: all raised, the port is left at 0 baud
// with HUPCL; all dropped, an open raises them to their released level. A key and a PTT of
// opposite polarities cannot both be protected: one of them is switched on by the next open of
// the port, by any program or by the next start, until orvex-keyd releases it again.
std::string ParkingHazard(const SerialSettings& settings);

// Which device name and line words are meant: "dtr", "rts", "none".
bool ParseSerialLine(const std::string& text, SerialLine* line);

}  // namespace orvex::station
