// "[ADDR:]PORT" for the loggers' listeners: a bare port is loopback, an address is kept, and
// what is neither is refused with a reason.

#include "domain/logger/listen_address.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

TEST(ListenAddress, PortsAddressesAndRefusals) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
    } cases[] = {
        {"6789", true, "", 6789},
        {" 4532 ", true, "", 4532},
        {"0", true, "", 0},
        {"127.0.0.1:6790", true, "127.0.0.1", 6790},
        {"0.0.0.0", true, "0.0.0.0", 6789},
        {"[::1]:4533", true, "::1", 4533},
        {"[::]", true, "::", 6789},
        {"::1", true, "::1", 6789},
        {"localhost:7000", true, "localhost", 7000},
        {"70000", false, "", 0},
        {"-1", false, "", 0},
        {"host:", false, "", 0},
        {":6789", false, "", 0},
        {"[::1", false, "", 0},
        {"[]:1", false, "", 0},
        {"[::1]x", false, "", 0},
    };
    for (const Case& c : cases) {
        QString why;
        const std::optional<ListenAddress> a =
            ParseListenAddress(QString::fromLatin1(c.text), 6789, &why);
        ASSERT_EQ(a.has_value(), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_FALSE(why.isEmpty()) << c.text;
            continue;
        }
        EXPECT_EQ(a->host, QString::fromLatin1(c.host)) << c.text;
        EXPECT_EQ(a->port, c.port) << c.text;
    }
    // Nothing given: the listener stays off, and that is no error.
    QString why;
    EXPECT_FALSE(ParseListenAddress(QString(), 6789, &why));
    EXPECT_TRUE(why.isEmpty());
}

}  // namespace
}  // namespace orvex
