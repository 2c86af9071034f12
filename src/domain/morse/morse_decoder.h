#pragma once
// Turns key transitions with their times into text.
//
// Nothing about the sender is known in advance: its speed, its weight, its character and word
// gaps (Orvex lets the operator set 文字間 from 2 to 8 and 語間 from 3 to 12 dot lengths) or
// whether a hand is on the key. So every judgement is made against the dot length measured from
// the stream itself:
//
//   dot length d     the marks (key-down runs) fall into dots and dashes, which are at least
//                    twice as long; d is the typical dot. A stream of dashes only (MMMM) is
//                    recognised by its marks being much longer than its shortest gaps.
//   mark             dot below the middle of the two groups (2 d before any dash was seen).
//   gaps, in d       recent gaps fall into groups where their sorted values jump (by 0.7 d and
//                    a fifth): inner gaps between the elements of a character, then character
//                    gaps at least one d longer (文字間 2), then word gaps at least two d longer
//                    again (語間 3). Each boundary lies halfway between the centres of the groups
//                    on either side. A group missing from the recent history (a long word has no
//                    word gap) keeps the centre it had.
//
// With a hand's ±20 %, character and word gaps can be told apart when the word gap is about
// twice the character gap; closer settings are a guess for any listener, and for this decoder.
//
// An operator changes the speed or the gaps between two overs, and the first words after the
// change must come out right. So nothing is judged by a slow average: the decoder holds the
// last few characters back (a window of kLookbackCuts character gaps) and reads the whole
// window again at every gap. The dot length comes from the marks inside the window (dots and
// dashes side by side give it within the first character that has both), or from the last 32
// marks when they agree with the window. The gap groups come from the fewest newest gaps that
// show character and word gaps side by side clearly, back to the last stop, before the long
// history. A character leaves the window, as text, once enough gaps after it have been seen to
// place it; the rest is written after a silence clearly past the character gaps. After a stop
// (a silence of several word gaps, where settings are changed) that silence must also outlast
// any character gap (kIdleCommitDots) until the new gaps have been seen.
//
// International Morse is decoded as always; after the prosign DO (-..---, keyed by Orvex's ﾎﾚ
// button) the decoder reads Wabun until SN (...-., the ﾗﾀ button), and prints the two prosigns
// as "<DO>" and "<SN>". Unknown codes print as '*'.
//
// Characters are read in the keyboard sender's own notation ('1' dot, '2' dash, morse_table.h)
// through decode_table.h. Pure: the times are handed in. orvex-keyd's event loop feeds it the
// key changes it played.

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <vector>

namespace orvex {

class MorseDecoder {
public:
    // Times in microseconds on one monotonic clock.
    void KeyDown(qint64 timeUs);
    void KeyUp(qint64 timeUs);
    // Ends the character in progress once the key has been up long enough for a character gap;
    // call it periodically so the last character of a transmission is not held back.
    void Idle(qint64 timeUs);

    // Characters decoded since the last call (a blank between words).
    QString TakeNew();
    const QString& Text() const { return text_; }
    // The dot length estimate in microseconds, 0 before the first mark.
    qint64 UnitUs() const { return dotUs_; }
    bool Wabun() const { return wabun_; }
    // The current boundaries, in dot lengths: inner/character gap and character/word gap.
    double CharGapThreshold() const { return charThreshold_; }
    double WordGapThreshold() const { return wordThreshold_; }

private:
    // The last N values, oldest first.
    template <typename T, int N>
    struct History {
        std::array<T, N> values{};
        int count = 0;
        int next = 0;
        void Add(T v) {
            values[static_cast<std::size_t>(next)] = v;
            next = (next + 1) % N;
            count = std::min(count + 1, N);
        }
        void DropLast() {
            if (count == 0) return;
            next = (next + N - 1) % N;
            --count;
        }
        T At(int i) const { return values[static_cast<std::size_t>((next - count + i + N) % N)]; }
    };

    void Fit(qint64 silenceUs = 0);
    bool FitNewest(const double* newestFirst, int windowGaps, int n, int apartMembers);
    void FitDot();
    void FitGapGroups(const double* dots, int n);
    void CommitOld();
    void CommitAll();
    void Commit(std::size_t lastGap, bool all);
    void EmitCharacter(std::size_t first, std::size_t last, double dash);
    void RememberGap(double dots);
    void Append(const QString& s);

    static constexpr qint64 kMinRunUs = 8000;      // shorter runs are contact bounce
    static constexpr double kPauseDots = 40;       // longer gaps say nothing about the settings
    static constexpr int kLookbackCuts = 6;        // character gaps held back to place a character
    static constexpr double kIdleCommitDots = 12;  // longer than any character gap
    static constexpr double kIdleCommitSettledDots = 7;  // past the usual character gaps
    static constexpr std::size_t kMaxWindowMarks = 96;   // a stream without gaps is let through

    History<qint64, 32> marks_;    // the last marks, wherever they are
    History<double, 32> gapDots_;  // gaps that left the window, in their own dot lengths

    qint64 dotUs_ = 0;
    qint64 dashUs_ = 0;     // typical dash, 0 before one was seen
    bool dotFirm_ = false;  // d was measured from dots and dashes side by side
    double dashRatio_ = 3.0;

    // Centres of the gap groups in dot lengths, 0 while unknown: as fitted to the window, and as
    // they were when text was last written (each fit starts from those, so that a window that
    // is later read otherwise leaves nothing behind).
    double innerDots_ = 0;
    double charDots_ = 0;
    double wordDots_ = 0;
    std::array<double, 3> writtenDots_{};
    double charThreshold_ = 2.8;
    double wordThreshold_ = 6.5;

    bool down_ = false;
    qint64 lastDownUs_ = 0;
    qint64 lastUpUs_ = -1;         // -1: no key-up seen yet
    qint64 previousDownUs_ = 0;    // start of the mark before, to mend a bounce in the gap
    qint64 upBeforeSpikeUs_ = -1;  // the key-up before the key-down in progress
    bool gapInWindow_ = false;     // that key-down put its gap into the window
    bool lastMarkKept_ = false;    // the last key-down run was an element
    // The window: marks not yet written as text, and the gaps after each of them (one fewer,
    // or as many while the key is down again).
    std::vector<qint64> runs_;
    std::vector<qint64> gapsUs_;
    int heldCuts_ = 0;  // character gaps to be seen after a stop before a shorter silence ends
                        // the window
    bool wabun_ = false;
    QString text_;
    qsizetype taken_ = 0;
};

}  // namespace orvex
