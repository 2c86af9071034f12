// The ID handshake's decisions, stepped with the time handed in: the ID goes out at once or once
// the name is found, the server's "OK" and "NO" end it, anything else from the server, a name not
// found, a changed target and a reply not in time fail it, and a stranger's datagram changes
// nothing.

#include "engine/link_handshake.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

using Action = LinkHandshake::Action;
using Phase = LinkHandshake::Phase;

constexpr std::int64_t kTimeout = 2000;

// A handshake whose ID went out at t = 1000.
LinkHandshake Sent() {
    LinkHandshake h(kTimeout);
    EXPECT_EQ(h.Begin(true), Action::SendId);
    h.IdSent(1000);
    return h;
}

TEST(LinkHandshake, RepliesFromTheServerDecideAndAStrangersChangeNothing) {
    const struct {
        const char* name;
        ServerDatagram reply;
        Action expected;
        bool stillRunning;
    } cases[] = {
        {"ok", ServerDatagram::Admitted, Action::Admit, false},
        {"no", ServerDatagram::Refused, Action::Refuse, false},
        {"any other reply", ServerDatagram::BadReply, Action::Fail, false},
        {"not from the server", ServerDatagram::Dropped, Action::None, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkHandshake h = Sent();
        EXPECT_EQ(h.Reply(c.reply), c.expected);
        EXPECT_EQ(h.Running(), c.stillRunning);
        // Once over, nothing more is a reply.
        if (!c.stillRunning) {
            EXPECT_EQ(h.Reply(ServerDatagram::Admitted), Action::None);
        }
    }
}

TEST(LinkHandshake, FailsWhenTheReplyIsNotInTimeAndNotBefore) {
    LinkHandshake h = Sent();
    EXPECT_EQ(h.RemainingMs(1000), kTimeout);
    EXPECT_EQ(h.Tick(1000 + kTimeout - 1), Action::None);  // a timer that came early
    EXPECT_EQ(h.RemainingMs(1000 + kTimeout - 1), 1);
    EXPECT_TRUE(h.Running());
    EXPECT_EQ(h.Tick(1000 + kTimeout), Action::Fail);
    EXPECT_FALSE(h.Running());
    EXPECT_EQ(h.Tick(1000 + 10 * kTimeout), Action::None);  // failed once only

    // A shorter wait applies from the next ID sent.
    LinkHandshake quick(kTimeout);
    quick.SetTimeout(50);
    EXPECT_EQ(quick.Begin(true), Action::SendId);
    quick.IdSent(0);
    EXPECT_EQ(quick.Tick(49), Action::None);
    EXPECT_EQ(quick.Tick(50), Action::Fail);
}

TEST(LinkHandshake, WaitsForTheNameThenSendsOrFails) {
    LinkHandshake found(kTimeout);
    EXPECT_EQ(found.Begin(false), Action::None);
    EXPECT_TRUE(found.AwaitingAddress());
    // Nothing is a reply before the ID went out, and no time runs out.
    EXPECT_EQ(found.Reply(ServerDatagram::Admitted), Action::None);
    EXPECT_EQ(found.Tick(1'000'000), Action::None);
    EXPECT_EQ(found.AddressLookedUp(true), Action::SendId);
    found.IdSent(5);
    EXPECT_EQ(found.CurrentPhase(), Phase::AwaitingReply);
    EXPECT_EQ(found.AddressLookedUp(false), Action::None);  // a late look-up changes nothing

    LinkHandshake missing(kTimeout);
    EXPECT_EQ(missing.Begin(false), Action::None);
    EXPECT_EQ(missing.AddressLookedUp(false), Action::Fail);
    EXPECT_FALSE(missing.Running());

    // A look-up that ends while no handshake waits for it.
    LinkHandshake idle(kTimeout);
    EXPECT_EQ(idle.AddressLookedUp(true), Action::None);
}

TEST(LinkHandshake, AChangedTargetFailsARunningHandshakeOnly) {
    LinkHandshake idle(kTimeout);
    EXPECT_EQ(idle.TargetChanged(), Action::None);

    LinkHandshake waitingForName(kTimeout);
    waitingForName.Begin(false);
    EXPECT_EQ(waitingForName.TargetChanged(), Action::Fail);

    LinkHandshake waitingForReply = Sent();
    EXPECT_EQ(waitingForReply.TargetChanged(), Action::Fail);
    EXPECT_EQ(waitingForReply.Reply(ServerDatagram::Admitted), Action::None);

    LinkHandshake stopped = Sent();
    stopped.End();
    EXPECT_EQ(stopped.TargetChanged(), Action::None);
    EXPECT_EQ(stopped.Tick(1'000'000), Action::None);
}

}  // namespace
}  // namespace orvex
