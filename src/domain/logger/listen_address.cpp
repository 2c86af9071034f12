#include "domain/logger/listen_address.h"

namespace orvex {
namespace {

std::optional<int> Port(const QString& s) {
    bool ok = false;
    const int p = s.toInt(&ok);
    if (!ok || p < 0 || p > 65535) return std::nullopt;
    return p;
}

}  // namespace

std::optional<ListenAddress> ParseListenAddress(const QString& input, int defaultPort,
                                                QString* error) {
    const QString text = input.trimmed();
    auto fail = [&](const char* why) -> std::optional<ListenAddress> {
        if (error) *error = QString::fromLatin1(why);
        return std::nullopt;
    };
    if (text.isEmpty()) return std::nullopt;
    ListenAddress a;
    a.port = defaultPort;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0) return fail("an address in [ ] has no ]");
        a.host = text.mid(1, close - 1);
        const QString after = text.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':'))) return fail("expected :PORT after ]");
            const std::optional<int> p = Port(after.mid(1));
            if (!p) return fail("the port is not a number from 0 to 65535");
            a.port = *p;
        }
        if (a.host.isEmpty()) return fail("the address is empty");
        return a;
    }
    const qsizetype colons = text.count(QLatin1Char(':'));
    if (colons == 0) {
        // A number alone is a port; anything else is an address on the default port.
        if (const std::optional<int> p = Port(text)) {
            a.port = *p;
            return a;
        }
        bool isNumber = false;
        text.toLongLong(&isNumber);
        if (isNumber) return fail("the port is not a number from 0 to 65535");
        a.host = text;
        return a;
    }
    if (colons > 1) {  // an IPv6 address without brackets: no port
        a.host = text;
        return a;
    }
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    a.host = text.left(colon);
    const std::optional<int> p = Port(text.mid(colon + 1));
    if (!p) return fail("the port is not a number from 0 to 65535");
    a.port = *p;
    if (a.host.isEmpty()) return fail("the address is empty");
    return a;
}

}  // namespace orvex
