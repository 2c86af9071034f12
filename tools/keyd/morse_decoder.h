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
// As the speed or the gap settings change, the recent history follows them. A character is only
// classified when it ends, and it is then split again at every inner gap that the boundaries
// known by then call a character gap: the first letters of a stream, seen before the decoder
// knew the sender, come out right once it does.
//
// International Morse is decoded as always; after the prosign DO (-..---, keyed by Orvex's ﾎﾚ
// button) the decoder reads Wabun until SN (...-., the ﾗﾀ button), and prints the two prosigns
// as "<DO>" and "<SN>". Unknown codes print as '*'.

#include <QString>
#include <QtGlobal>
#include <array>
#include <vector>

namespace orvex::keyd {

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
    template <int N>
    struct History {
        std::array<qint64, N> values{};
        int count = 0;
        int next = 0;
        void Add(qint64 v) {
            values[size_t(next)] = v;
            next = (next + 1) % N;
            count = std::min(count + 1, N);
        }
        void DropLast() {
            if (count == 0) return;
            next = (next + N - 1) % N;
            --count;
        }
        // The values, sorted ascending, into `out`; returns how many.
        int Sorted(std::array<qint64, N>* out) const;
    };

    void UpdateDot();
    void UpdateDotFromMarks();
    void UpdateGapGroups();
    void EndCharacter();
    void EmitCharacter(size_t first, size_t last, double dash);
    void Append(const QString& s);

    static constexpr qint64 kMinRunUs = 8000;  // shorter runs are contact bounce
    static constexpr double kPauseDots = 40;   // longer gaps say nothing about the settings

    History<16> marks_;
    History<32> gaps_;

    qint64 dotUs_ = 0;
    qint64 dashUs_ = 0;     // typical dash, 0 before one was seen
    bool dotFirm_ = false;  // d was measured from dots and dashes side by side
    double dashRatio_ = 3.0;

    // Centres of the gap groups in dot lengths, 0 while unknown.
    double innerDots_ = 0;
    double charDots_ = 0;
    double wordDots_ = 0;
    double charThreshold_ = 2.8;
    double wordThreshold_ = 6.5;

    bool down_ = false;
    qint64 lastDownUs_ = 0;
    qint64 lastUpUs_ = -1;           // -1: no key-up seen yet
    qint64 previousDownUs_ = 0;      // start of the mark before, to mend a bounce in the gap
    bool lastMarkKept_ = false;      // the last key-down run was an element
    std::vector<qint64> runs_;       // marks of the character in progress
    std::vector<qint64> innerGaps_;  // the gaps between them
    bool wabun_ = false;
    QString text_;
    qsizetype taken_ = 0;
};

}  // namespace orvex::keyd
