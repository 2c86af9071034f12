// cwdaemon's requests as cwdaemon 0.10 takes them: text, caret text and its answer, every
// escape with its value rules, and the speed's way to the main window's speed bar.

#include "domain/logger/cwdaemon_request.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

using K = CwdaemonRequest::Kind;

struct RequestCase {
    const char* name;
    QByteArray datagram;
    K kind;
    QString text;      // Text: what is keyed
    QByteArray reply;  // the answer once keyed (empty: none)
    int value;
};
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class CwdaemonRequests : public ::testing::TestWithParam<RequestCase> {};

TEST_P(CwdaemonRequests, AreTakenAsCwdaemonTakesThem) {
    const RequestCase& c = GetParam();
    const CwdaemonRequest r = ParseCwdaemonRequest(c.datagram);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.reply, c.reply);
    if (c.kind != K::Text && c.kind != K::Reply && c.kind != K::None) EXPECT_EQ(r.value, c.value);
}

const QByteArray kEsc("\x1b");

INSTANTIATE_TEST_SUITE_P(
    Table, CwdaemonRequests,
    ::testing::Values(
        RequestCase{"PlainText", "cq test", K::Text, "cq test", {}, 0},
        RequestCase{"LineEndsAreNotKeyed", "TU\r\n", K::Text, "TU", {}, 0},
        RequestCase{"CaretAnswersTheTextAsSent", "cq^", K::Text, "cq", "cq\r\n", 0},
        RequestCase{"WhatFollowsTheCaretIsDropped", "EE^XX", K::Text, "EE", "EE\r\n", 0},
        RequestCase{"CaretWithLineEnd", "E^\r\n", K::Text, "E", "E\r\n", 0},
        RequestCase{"EmptyCaretTextOwesALineEnd", "^", K::Reply, {}, "\r\n", 0},
        RequestCase{"StarIsAnsweredAsPlusAndKeyedAsAr", "E*E^", K::Text, "E#ARE", "E+E\r\n", 0},
        RequestCase{"InlineSpeedMarksAreNotKeyed", "E+E-E~E^", K::Text, "EEEE", "E+E-E~E\r\n", 0},
        RequestCase{"NulEndsTheRequest", QByteArray("E\0E^", 4), K::Text, "E", {}, 0},
        RequestCase{"EmptyDatagram", "", K::None, {}, {}, 0},
        RequestCase{"OnlyTheFirst256BytesCount",
                    QByteArray(300, 'A') + "^",
                    K::Text,
                    QString(256, QLatin1Char('A')),
                    {},
                    0},
        RequestCase{"Reset", kEsc + "0", K::Reset, {}, {}, 0},
        RequestCase{"Speed", kEsc + "230", K::Speed, {}, {}, 30},
        RequestCase{"SpeedWithBlanksAndZeros", kEsc + "2 030", K::Speed, {}, {}, 30},
        RequestCase{"SpeedLowest", kEsc + "24", K::Speed, {}, {}, 4},
        RequestCase{"SpeedTooLow", kEsc + "23", K::Invalid, {}, {}, 0},
        RequestCase{"SpeedTooHigh", kEsc + "299", K::Invalid, {}, {}, 0},
        RequestCase{"SpeedTrailingLetter", kEsc + "230x", K::Invalid, {}, {}, 0},
        RequestCase{"SpeedEmpty", kEsc + "2", K::Invalid, {}, {}, 0},
        RequestCase{"SpeedHuge", kEsc + "299999999999999999999", K::Invalid, {}, {}, 0},
        RequestCase{"ToneSilence", kEsc + "30", K::Tone, {}, {}, 0},
        RequestCase{"ToneHighest", kEsc + "34000", K::Tone, {}, {}, 4000},
        RequestCase{"ToneTooHigh", kEsc + "34001", K::Invalid, {}, {}, 0},
        RequestCase{"ToneNegative", kEsc + "3-1", K::Invalid, {}, {}, 0},
        RequestCase{"Abort", kEsc + "4", K::Abort, {}, {}, 0},
        RequestCase{"Exit", kEsc + "5", K::Exit, {}, {}, 0},
        RequestCase{"WordMode", kEsc + "6", K::WordMode, {}, {}, 0},
        RequestCase{"WeightingLowest", kEsc + "7-50", K::Weighting, {}, {}, -50},
        RequestCase{"WeightingTooHigh", kEsc + "751", K::Invalid, {}, {}, 0},
        RequestCase{"PttOn", kEsc + "a1", K::Ptt, {}, {}, 1},
        RequestCase{"TuneTen", kEsc + "c10", K::Tune, {}, {}, 10},
        RequestCase{"TuneTooLong", kEsc + "c11", K::Invalid, {}, {}, 0},
        RequestCase{"PttDelayIsClipped", kEsc + "d99", K::PttDelay, {}, {}, 50},
        RequestCase{"PttDelayNegative", kEsc + "d-1", K::Invalid, {}, {}, 0},
        RequestCase{
            "ReplyKeepsTheRestAsSent", kEsc + "hX" + kEsc + "hY", K::Reply, {}, "hX\x1bhY\r\n", 0},
        RequestCase{"ReplyEmpty", kEsc + "h", K::Reply, {}, "h\r\n", 0},
        RequestCase{"DeviceHasNoCounterpart", kEsc + "8ttyS0", K::NoCounterpart, {}, {}, 0},
        RequestCase{"BandHasNoCounterpart", kEsc + "e1001", K::NoCounterpart, {}, {}, 0},
        RequestCase{"SoundSystemHasNoCounterpart", kEsc + "fa", K::NoCounterpart, {}, {}, 0},
        RequestCase{"UnknownEscape", kEsc + "Z", K::Invalid, {}, {}, 0},
        RequestCase{"EscapeAlone", kEsc, K::Invalid, {}, {}, 0}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return info.param.name; });

TEST(CwdaemonText, InlineSpeedMarksCutTheTextIntoPiecesOfOneSpeed) {
    using P = CwdaemonRequest::Piece;
    const struct {
        const char* datagram;
        std::vector<P> pieces;
    } cases[] = {
        {"CQ TEST", {{"CQ TEST", 0}}},
        {"++5NN--TU", {{"5NN", 2}, {"TU", 0}}},
        {"E+E-E~E^", {{"E", 0}, {"E", 1}, {"EE", 0}}},
        {"-QRS-", {{"QRS", -1}}},
        {"+++", {{"", 3}}},
    };
    for (const auto& c : cases) {
        const CwdaemonRequest r = ParseCwdaemonRequest(QByteArray(c.datagram));
        ASSERT_EQ(r.kind, K::Text) << c.datagram;
        EXPECT_EQ(r.pieces, c.pieces) << c.datagram;
    }
}

TEST(CwdaemonSpeed, MovesTheSpeedBarByFiveCharactersAMinutePerWpmWithinItsRange) {
    // Position p is the dot in ms: 6000 / p characters a minute, 1200 / p wpm.
    EXPECT_EQ(SpeedPositionForWpm(24), 50);
    EXPECT_EQ(SpeedPositionForWpm(30), 40);
    EXPECT_EQ(SpeedPositionForWpm(25), 48);
    EXPECT_EQ(SpeedPositionForWpm(60), 30);  // the bar's fastest end
    EXPECT_EQ(SpeedPositionForWpm(4), 100);  // its slowest end
    EXPECT_EQ(SpeedPositionForWpm(0), 100);
    // A whole millisecond a dot reads back every speed up to 36 wpm, and within 1 wpm above.
    for (int wpm = 12; wpm <= 36; ++wpm)
        EXPECT_EQ(WpmForSpeedPosition(SpeedPositionForWpm(wpm)), wpm) << wpm;
    for (int wpm = 37; wpm <= 40; ++wpm)
        EXPECT_NEAR(WpmForSpeedPosition(SpeedPositionForWpm(wpm)), wpm, 1) << wpm;
}

}  // namespace
}  // namespace orvex
