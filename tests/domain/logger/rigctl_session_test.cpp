// One rigctld client's lines and the exact answers, in both forms. The extended answers are
// those of Hamlib 4.5's rigctld for the same lines; what Orvex cannot do answers RPRT -11.

#include "domain/logger/rigctl_session.h"

#include <gtest/gtest.h>

#include <QList>

namespace orvex {
namespace {

using A = RigctlStep::Action;

struct LineCase {
    const char* line;
    QByteArray reply;
    A action = A::None;
    QString text = {};
    int value = 0;
};

// A session is stepped through `lines` in order (set values read back as set).
void Converse(const std::vector<LineCase>& lines, RigLive live = {}) {
    RigctlSession session;
    for (const LineCase& c : lines) {
        const RigctlStep step = session.Handle(QByteArray(c.line), live);
        EXPECT_EQ(step.reply, c.reply) << c.line;
        EXPECT_EQ(step.action, c.action) << c.line;
        EXPECT_EQ(step.text, c.text) << c.line;
        if (c.action == A::SetSpeed) EXPECT_EQ(step.value, c.value) << c.line;
    }
}

TEST(RigctlSession, PlainForm) {
    RigLive live;
    live.wpm = 24;
    Converse(
        {
            {"\\chk_vfo", "0\n"},
            {"b CQ TEST", "RPRT 0\n", A::SendMorse, "CQ TEST"},
            {"\\send_morse AB  C", "RPRT 0\n", A::SendMorse, "AB  C"},
            {"\\send_morse", "RPRT 0\n", A::SendMorse, ""},
            {"\\stop_morse", "RPRT 0\n", A::StopMorse},
            {"\\wait_morse", "RPRT 0\n", A::WaitMorse},
            {"L KEYSPD 25", "RPRT 0\n", A::SetSpeed, {}, 25},
            {"L KEYSPD abc", "RPRT -1\n"},
            {"L KEYSPD", "RPRT -1\n"},
            {"L AF 0.5", "RPRT -11\n"},
            {"l KEYSPD", "24\n"},  // the speed Orvex shows, not the one asked for
            {"l AF", "RPRT -11\n"},
            {"l", "RPRT -1\n"},
            {"t", "0\n"},
            {"T 1", "RPRT 0\n"},
            {"T", "RPRT -1\n"},
            {"m", "CW\n500\n"},
            {"M USB 2400", "RPRT 0\n"},
            {"m", "CW\n2400\n"},  // the mode stays CW
            {"f", "14000000\n"},
            {"F 7030000.000000", "RPRT 0\n"},
            {"f\r", "7030000\n"},
            {"F ten", "RPRT -1\n"},
            {"v", "VFOA\n"},
            {"V Main", "RPRT 0\n"},
            {"v", "Main\n"},
            {"s", "0\nVFOA\n"},
            {"\\get_powerstat", "1\n"},
            {"Z", "RPRT -11\n"},
            {"\\set_func RIT 1", "RPRT -11\n"},
            {"", ""},
            {"q", "RPRT 0\n", A::Quit},
        },
        live);
}

TEST(RigctlSession, ExtendedFormsEchoTheCommandAndLabelTheValues) {
    RigLive live;
    live.wpm = 20;
    live.ptt = true;
    Converse(
        {
            {"+\\chk_vfo", "ChkVFO: 0\n"},
            {"+b ABC", "send_morse:  ABC\nRPRT 0\n", A::SendMorse, "ABC"},
            {"+\\send_morse AB C", "send_morse:  AB C\nRPRT 0\n", A::SendMorse, "AB C"},
            {"+\\stop_morse", "stop_morse:\nRPRT 0\n", A::StopMorse},
            {"+\\wait_morse", "wait_morse:\nRPRT 0\n", A::WaitMorse},
            {"+L KEYSPD 20", "set_level: KEYSPD 20\nRPRT 0\n", A::SetSpeed, {}, 20},
            {"+l KEYSPD", "get_level: KEYSPD\n20\nRPRT 0\n"},
            {"+t", "get_ptt:\nPTT: 1\nRPRT 0\n"},
            {"+T 1", "set_ptt: 1\nRPRT 0\n"},
            {"+m", "get_mode:\nMode: CW\nPassband: 500\nRPRT 0\n"},
            {"+M CW 500", "set_mode: CW 500\nRPRT 0\n"},
            {"+f", "get_freq:\nFrequency: 14000000\nRPRT 0\n"},
            {"+F 7030000", "set_freq: 7030000\nRPRT 0\n"},
            {"|f", "get_freq:|Frequency: 7030000|RPRT 0\n"},
            {",f", "get_freq:,Frequency: 7030000,RPRT 0\n"},
            {"+v", "get_vfo:\nVFO: VFOA\nRPRT 0\n"},
            {"+V VFOA", "set_vfo: VFOA\nRPRT 0\n"},
            {"+q", "RPRT 0\n", A::Quit},
        },
        live);
}

TEST(RigctlSession, DumpStateHasRigctldsLayout) {
    const QByteArray state = RigctlSession::DumpState();
    const QList<QByteArray> lines = state.split('\n');
    ASSERT_GT(lines.size(), 30);
    EXPECT_EQ(lines[0], "1");  // protocol version
    EXPECT_EQ(lines[1], "1");  // rig model
    EXPECT_EQ(lines[2], "0");  // ITU region
    EXPECT_TRUE(state.endsWith("done\n"));
    // The level masks carry KEYSPD (bit 14): Hamlib's client refuses a level its rig lacks.
    EXPECT_TRUE(state.contains("\n0x4000\n0x4000\n"));
    // The plain and the extended form give the same block.
    RigctlSession session;
    EXPECT_EQ(session.Handle("\\dump_state", {}).reply, state);
}

TEST(RigctlSession, AnyLineIsAnsweredWithoutFailing) {
    // Bytes of every kind, a megabyte of one, and lines cut anywhere: an answer each time.
    RigctlSession session;
    const QByteArray lines[] = {
        QByteArray(1 << 20, 'b'),
        QByteArray(1 << 20, '\\'),
        QByteArray("\0\0\0", 3),
        "\\",
        "+",
        "++f",
        "L KEYSPD 99999999999999",
        "F 1e400",
        "F nan",
        "V " + QByteArray(100, 'x'),
    };
    for (const QByteArray& l : lines) {
        const RigctlStep s = session.Handle(l, {});
        EXPECT_TRUE(s.reply.isEmpty() || s.reply.endsWith('\n'));
    }
}

}  // namespace
}  // namespace orvex
