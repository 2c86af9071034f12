#include "station/lines/serial_lines_output.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvex::station {

namespace {

// What the fatal-signal handler releases: descriptor and the two masks, in plain atomics.
struct SignalSlot {
    std::atomic<int> fd{-1};
    std::atomic<int> raise{0};  // bits to raise to release (lines keyed on the dropped level)
    std::atomic<int> drop{0};   // bits to drop to release
};
std::array<SignalSlot, 4> g_slots;

int LineBit(SerialLine line) {
    switch (line) {
        case SerialLine::Dtr:
            return TIOCM_DTR;
        case SerialLine::Rts:
            return TIOCM_RTS;
        case SerialLine::None:
            return 0;
    }
    return 0;
}

const char* LineName(int bit) { return bit == TIOCM_DTR ? "DTR" : "RTS"; }

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

void ReleaseFd(int fd, int raise, int drop) {
    if (drop) ioctl(fd, TIOCMBIC, &drop);
    if (raise) ioctl(fd, TIOCMBIS, &raise);
}

// The line that carries neither key nor PTT. The open of a port at a speed other than 0 (or the
// change away from 0 baud) raises it with the others; it is dropped with the released lines
// and kept down, so a PTT wired to it but not named (--ptt-line none) is not left switched on.
int IdleLine(int keyBit, int pttBit) { return (TIOCM_DTR | TIOCM_RTS) & ~(keyBit | pttBit); }

// The lines to raise and to drop for key and PTT to be off: a line keyed on the dropped level
// is raised, the others (the idle one included) dropped.
struct ReleaseMasks {
    int raise;
    int drop;
};
ReleaseMasks MasksFor(int keyBit, bool keyActiveLow, int pttBit, bool pttActiveLow) {
    return {(keyActiveLow ? keyBit : 0) | (pttActiveLow ? pttBit : 0),
            (keyActiveLow ? 0 : keyBit) | (pttActiveLow ? 0 : pttBit) | IdleLine(keyBit, pttBit)};
}

std::string Basename(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool ParseSerialLine(const std::string& text, SerialLine* line) {
    if (text == "dtr" || text == "DTR") {
        *line = SerialLine::Dtr;
    } else if (text == "rts" || text == "RTS") {
        *line = SerialLine::Rts;
    } else if (text == "none") {
        *line = SerialLine::None;
    } else {
        return false;
    }
    return true;
}

std::string ParkingHazard(const SerialSettings& s) {
    const int keyBit = LineBit(s.keyLine);
    const int pttBit = LineBit(s.pttLine);
    if (keyBit == 0 || pttBit == 0 || s.keyActiveLow == s.pttActiveLow) return {};
    // Mixed polarities leave the port as for a line keyed on the dropped level (Open below):
    // its next open raises both lines, which switches on the one keyed on the raised level.
    const bool pttOn = s.keyActiveLow;
    const std::string victim = pttOn
                                   ? std::string(LineName(pttBit)) + ", which switches PTT on"
                                   : std::string(LineName(keyBit)) + ", which keys the transmitter";
    return s.device + ": the key is active " + (s.keyActiveLow ? "low" : "high") +
           " and PTT active " + (s.pttActiveLow ? "low" : "high") +
           ": the port cannot be parked safely, and a later open of it (by any program, or the "
           "next start) raises " +
           victim + "; give both lines one polarity to avoid it";
}

int SerialLinesOutput::FtdiLatencyTimerMs(const std::string& device, const std::string& sysfsRoot) {
    char resolved[PATH_MAX];
    const std::string name =
        Basename(realpath(device.c_str(), resolved) ? std::string(resolved) : device);
    const std::string base = sysfsRoot + "/class/tty/" + name + "/device";
    for (const std::string& path : {base + "/latency_timer", base + "/../latency_timer"}) {
        FILE* f = std::fopen(path.c_str(), "r");
        if (!f) continue;
        int ms = -1;
        const int n = std::fscanf(f, "%d", &ms);
        std::fclose(f);
        if (n == 1) return ms;
    }
    return -1;
}

std::unique_ptr<SerialLinesOutput> SerialLinesOutput::Open(const SerialSettings& settings,
                                                           std::string* error,
                                                           std::vector<std::string>* warnings) {
    const int keyBit = LineBit(settings.keyLine);
    const int pttBit = LineBit(settings.pttLine);
    if (keyBit == 0) {
        *error = "the key needs a line: DTR or RTS";
        return nullptr;
    }
    if (keyBit == pttBit) {
        *error = "key and PTT cannot share one line";
        return nullptr;
    }
    const std::string& dev = settings.device;
    const int fd = ::open(dev.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = Errno(dev.c_str());
        return nullptr;
    }
    auto fail = [&](const std::string& why) {
        *error = dev + ": " + why;
        ::close(fd);
        return nullptr;
    };
    int bits = 0;
    if (ioctl(fd, TIOCMGET, &bits) != 0) {
        return fail(Errno("no modem-control lines (TIOCMGET)") +
                    "; a pseudo-terminal or a port without DTR and RTS cannot key a transmitter");
    }

    // Park the port so that its next open and its close cannot key the transmitter (see the
    // header). Done before the lines are released: a change of speed moves the lines itself.
    termios tio{};
    const bool allActiveHigh = !settings.keyActiveLow && (pttBit == 0 || !settings.pttActiveLow);
    if (tcgetattr(fd, &tio) == 0) {
        tio.c_cflag |= CLOCAL;
        if (allActiveHigh) {
            cfsetispeed(&tio, B0);
            cfsetospeed(&tio, B0);
            tio.c_cflag |= HUPCL;
        } else {
            if (cfgetospeed(&tio) == B0) {
                cfsetispeed(&tio, B9600);
                cfsetospeed(&tio, B9600);
            }
            tio.c_cflag &= ~tcflag_t(HUPCL);
        }
        if (tcsetattr(fd, TCSANOW, &tio) != 0)
            warnings->push_back(dev + ": " + Errno("cannot park the port (tcsetattr)"));
    }

    const auto [raise, drop] =
        MasksFor(keyBit, settings.keyActiveLow, pttBit, settings.pttActiveLow);
    if (drop && ioctl(fd, TIOCMBIC, &drop) != 0)
        return fail(Errno("cannot drop the lines (TIOCMBIC)"));
    if (raise && ioctl(fd, TIOCMBIS, &raise) != 0)
        return fail(Errno("cannot raise the lines (TIOCMBIS)"));
    if (ioctl(fd, TIOCMGET, &bits) != 0)
        return fail(Errno("cannot read the lines back (TIOCMGET)"));
    for (int bit : {keyBit, pttBit}) {
        if (bit == 0) continue;
        const bool shouldBeRaised = raise & bit;
        if (bool(bits & bit) != shouldBeRaised) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(bits));
            return fail(std::string(LineName(bit)) +
                        (shouldBeRaised ? " did not rise" : " did not drop") + " (TIOCMGET reads " +
                        hex + "); not keying through this port");
        }
    }

    if (IsSystemConsole(dev, settings.sysfsRoot)) {
        warnings->push_back(dev +
                            ": the port is the system console, which the kernel never hangs up: "
                            "a crash leaves the key and PTT lines as they are (every clean exit "
                            "still releases them)");
    }

    const int latency = FtdiLatencyTimerMs(dev, settings.sysfsRoot);
    if (latency > 1) {
        warnings->push_back(
            dev + ": the USB adapter's latency timer is " + std::to_string(latency) +
            " ms, so edges can be that late; install the udev rule 61-orvex-ftdi-latency.rules "
            "(it sets the timer to 1 ms) and plug the adapter in again");
    }

    auto out = std::unique_ptr<SerialLinesOutput>(new SerialLinesOutput(fd, settings));
    for (std::size_t i = 0; i < g_slots.size(); ++i) {
        int expected = -1;
        g_slots[i].raise.store(raise);
        g_slots[i].drop.store(drop);
        if (g_slots[i].fd.compare_exchange_strong(expected, fd)) {
            out->slot_ = static_cast<int>(i);
            break;
        }
    }
    return out;
}

SerialLinesOutput::SerialLinesOutput(int fd, const SerialSettings& settings)
    : fd_(fd),
      keyBit_(LineBit(settings.keyLine)),
      pttBit_(LineBit(settings.pttLine)),
      keyActiveLow_(settings.keyActiveLow),
      pttActiveLow_(settings.pttActiveLow) {}

SerialLinesOutput::~SerialLinesOutput() {
    Release();
    // The last word before the port is closed: read the lines back and release again what did
    // not follow, so that no exit leaves PTT or the key on whatever the polarities. (A close does
    // not touch them: HUPCL is cleared for mixed or active-low lines, and the system console is
    // never hung up at all.)
    const auto [raise, drop] = MasksFor(keyBit_, keyActiveLow_, pttBit_, pttActiveLow_);
    for (int attempt = 0; attempt < 3; ++attempt) {
        int bits = 0;
        if (ioctl(fd_, TIOCMGET, &bits) != 0) break;
        if ((bits & raise) == raise && (bits & drop) == 0) break;
        ReleaseFd(fd_, raise, drop);
    }
    if (slot_ >= 0) g_slots[static_cast<std::size_t>(slot_)].fd.store(-1);
    ::close(fd_);
}

bool SerialLinesOutput::IsSystemConsole(const std::string& device, const std::string& sysfsRoot) {
    char resolved[PATH_MAX];
    const std::string name =
        Basename(realpath(device.c_str(), resolved) ? std::string(resolved) : device);
    auto read = [](const std::string& path) {
        std::string text;
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            char buffer[256];
            const size_t n = std::fread(buffer, 1, sizeof buffer, f);
            text.assign(buffer, n);
            std::fclose(f);
        }
        return text;
    };
    // The tty's own flag (set while a console is registered on it), else the list of the
    // consoles in use ("tty0 ttyS0").
    if (read(sysfsRoot + "/class/tty/" + name + "/console").rfind('Y', 0) == 0) return true;
    const std::string active = read(sysfsRoot + "/class/tty/console/active");
    size_t at = 0;
    while (at < active.size()) {
        const size_t end = active.find_first_of(" \n", at);
        const std::string word = active.substr(at, end == std::string::npos ? end : end - at);
        if (word == name) return true;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return false;
}

bool SerialLinesOutput::SetLine(int bit, bool activeLow, bool on) {
    if (bit == 0) return true;
    const bool raise = on != activeLow;
    return ioctl(fd_, raise ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}

bool SerialLinesOutput::Write(const Edge& edge) {
    const LineState want = edge.lines;
    // Never switch PTT while the key is down: key up first, PTT on before the key goes down.
    if (written_.key && !want.key) {
        if (!SetLine(keyBit_, keyActiveLow_, false)) return false;
        written_.key = false;
    }
    if (!written_.ptt && want.ptt) {
        if (!SetLine(pttBit_, pttActiveLow_, true)) return false;
        written_.ptt = true;
    }
    if (!written_.key && want.key) {
        if (!SetLine(keyBit_, keyActiveLow_, true)) return false;
        written_.key = true;
    }
    if (written_.ptt && !want.ptt) {
        if (!SetLine(pttBit_, pttActiveLow_, false)) return false;
        written_.ptt = false;
    }
    return true;
}

void SerialLinesOutput::Release() {
    if (fd_ < 0) return;
    const auto [raise, drop] = MasksFor(keyBit_, keyActiveLow_, pttBit_, pttActiveLow_);
    ReleaseFd(fd_, raise, drop);
    written_ = LineState{};
}

int SerialLinesOutput::ReadModemBits() const {
    int bits = 0;
    return ioctl(fd_, TIOCMGET, &bits) == 0 ? bits : -1;
}

void SerialLinesOutput::ReleaseAllFromSignal() {
    for (SignalSlot& s : g_slots) {
        const int fd = s.fd.load();
        if (fd >= 0) ReleaseFd(fd, s.raise.load(), s.drop.load());
    }
}

}  // namespace orvex::station
