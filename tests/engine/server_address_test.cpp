// Where the server is, from the two fields' texts: an IPv4 literal is known at once, a name is
// looked up only when asked for and only once for one text, a name not found stays not found
// until a start asks again, and a look-up for a text the field no longer holds is ignored.
// Look-ups are real ones, of names the machine answers itself (/etc/hosts, a malformed name).

#include "engine/server_address.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "support/wait_until.h"

namespace orvex {
namespace {

using test::WaitUntil;

// A name with an empty label: refused by the resolver at once, no DNS asked.
const QString kBadName = QStringLiteral("no..such");

struct Watched {
    ServerAddress address;
    QSignalSpy started{&address, &ServerAddress::lookupStarted};
    QSignalSpy done{&address, &ServerAddress::lookupDone};

    bool WaitDone(int count) {
        return WaitUntil([&] { return done.count() >= count; });
    }
};

TEST(ServerAddress, LiteralsAndTheEmptyFieldNeedNoLookUp) {
    const struct {
        const char* text;
        bool known;
    } cases[] = {
        {"192.0.2.7", true},
        {"127.0.0.1", true},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Watched w;
        w.address.SetIpText(QString::fromLatin1(c.text));
        EXPECT_EQ(w.address.Ready(), c.known);
        EXPECT_EQ(w.address.Known(), c.known);
        EXPECT_EQ(w.address.Missing(), !c.known);
        w.address.RetryIfFailed();  // an empty field has nothing to look up
        EXPECT_EQ(w.address.Ready(), c.known);
        EXPECT_EQ(w.started.count(), 0);
    }
    Watched w;
    w.address.SetIpText(QStringLiteral("192.0.2.7"));
    EXPECT_EQ(w.address.Address(), QHostAddress(QStringLiteral("192.0.2.7")));
}

TEST(ServerAddress, ANameIsLookedUpOnceWhenFirstNeeded) {
    Watched w;
    w.address.SetIpText(QStringLiteral("localhost"));
    EXPECT_TRUE(w.address.LookupDue());
    EXPECT_EQ(w.started.count(), 0) << "a new text alone starts nothing";

    EXPECT_FALSE(w.address.Ready());
    EXPECT_FALSE(w.address.Ready());  // asked again while it runs
    EXPECT_EQ(w.started.count(), 1);
    ASSERT_TRUE(w.WaitDone(1));
    EXPECT_TRUE(w.done.at(0).at(0).toBool());
    EXPECT_TRUE(w.address.Ready());
    EXPECT_EQ(w.address.Address(), QHostAddress(QHostAddress::LocalHost));

    // Known now: asking more often, or a retry, looks nothing up again.
    w.address.RetryIfFailed();
    EXPECT_TRUE(w.address.Ready());
    EXPECT_EQ(w.started.count(), 1);
    EXPECT_FALSE(w.address.IpTextDiffers(QStringLiteral("localhost")));
}

TEST(ServerAddress, ANameNotFoundWaitsForARetryAndAnIpv6OnlyAnswerIsNotFound) {
    for (const QString& text : {kBadName, QStringLiteral("::1")}) {
        SCOPED_TRACE(text.toStdString());
        Watched w;
        w.address.SetIpText(text);
        EXPECT_FALSE(w.address.Ready());
        ASSERT_TRUE(w.WaitDone(1));
        EXPECT_FALSE(w.done.at(0).at(0).toBool());
        EXPECT_TRUE(w.address.Missing());
        EXPECT_FALSE(w.address.Known());

        // Not asked again on its own, however often a datagram would want it...
        EXPECT_FALSE(w.address.Ready());
        EXPECT_FALSE(w.address.LookupDue());
        EXPECT_EQ(w.started.count(), 1);
        // ...only after a retry (a start), once.
        w.address.RetryIfFailed();
        EXPECT_FALSE(w.address.Ready());
        EXPECT_EQ(w.started.count(), 2);
        ASSERT_TRUE(w.WaitDone(2));
        EXPECT_TRUE(w.address.Missing());
    }
}

TEST(ServerAddress, ALookUpForAnOlderTextIsIgnored) {
    Watched w;
    w.address.SetIpText(QStringLiteral("localhost"));
    EXPECT_FALSE(w.address.Ready());
    ASSERT_EQ(w.started.count(), 1);
    // The field changes while the name is looked up: the old answer must not become the new
    // text's address.
    w.address.SetIpText(kBadName);
    EXPECT_FALSE(w.address.Ready());
    ASSERT_TRUE(w.WaitDone(1));
    test::DrainEvents();
    EXPECT_EQ(w.done.count(), 1);
    EXPECT_FALSE(w.done.at(0).at(0).toBool());
    EXPECT_TRUE(w.address.Missing());
    EXPECT_TRUE(w.address.Address().isNull());
}

TEST(ServerAddress, ThePortChangesOnlyWhenWhatItGivesChanges) {
    ServerAddress a;
    EXPECT_EQ(a.Port(), 50004);
    EXPECT_TRUE(a.SetPortText(QStringLiteral("6000")));
    EXPECT_EQ(a.Port(), 6000);
    EXPECT_FALSE(a.SetPortText(QStringLiteral("6000")));
    EXPECT_FALSE(a.SetPortText(QStringLiteral("06000"))) << "another text, the same port";
    EXPECT_EQ(a.NormalisePortText(), QStringLiteral("6000"));
    EXPECT_TRUE(a.SetPortText(QStringLiteral("70000")));
    EXPECT_FALSE(a.SetPortText(QStringLiteral("4464"))) << "70000 held in 16 bits";
    EXPECT_EQ(a.NormalisePortText(), QStringLiteral("4464"));
    EXPECT_EQ(a.Endpoint().port, 4464);
}

}  // namespace
}  // namespace orvex
