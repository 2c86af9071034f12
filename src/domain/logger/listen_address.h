#pragma once
// "[ADDR:]PORT", as the command line and OrvexExtra.ini name where a logger listener binds.
//
// Called at start by the program's wiring; pure. A bare port binds the loopback addresses
// (127.0.0.1 and ::1) only; an address is taken as given ("0.0.0.0", "192.168.1.5",
// "[::1]:4532"), and the caller warns when it is not a loopback address, since anyone who can
// reach it can key the transmitter.

#include <QString>
#include <optional>

namespace orvex {

inline constexpr int kDefaultCwdaemonPort = 6789;
inline constexpr int kDefaultRigctldPort = 4532;

struct ListenAddress {
    QString host;  // empty: the loopback addresses
    int port = 0;  // 1..65535; 0 lets the system pick a free one (printed at start)
};

// An empty text is no address (the listener stays off); a malformed one too, with `error` set.
std::optional<ListenAddress> ParseListenAddress(const QString& text, int defaultPort,
                                                QString* error = nullptr);

}  // namespace orvex
