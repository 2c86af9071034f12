#include "domain/sender/text_sender.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "domain/morse/morse_table.h"
#include "domain/sender/text_prep.h"

namespace orvex {
namespace {

// Multiplies in 64 bits so the clamp sees the true product. With dotLength 5, "3" gives (3 - 1) *
// 5 = 10, unreadable text with fallback 4 gives 15, and "0" gives -5, which QueuePrepared later
// raises to 0.
int GapLength(const QString& boxText, int fallback, int dotLength) {
    bool ok = false;
    const int units = boxText.trimmed().toInt(&ok, 10);
    const std::int64_t gap = (static_cast<std::int64_t>(ok ? units : fallback) - 1) *
                             static_cast<std::int64_t>(dotLength);
    return static_cast<int>(std::clamp<std::int64_t>(gap, INT_MIN, INT_MAX));
}

// A countdown that starts at or below zero behaves exactly as one that starts at zero; keeping
// lengths at zero or above means no countdown can ever be decremented past INT_MIN.
int NonNegative(int ticks) { return std::max(ticks, 0); }

constexpr char16_t kNoGapMarker = u'#';
constexpr char16_t kSpecialMarker = u'^';
constexpr char16_t kSpace = u' ';
constexpr char16_t kLastLatin = 0x00A0;

}  // namespace

SenderLengths MakeSenderLengths(int dotLength, int dashLength, int dotSpaceLn, int dashSpaceLn,
                                const QString& charSpaceText, const QString& wordSpaceText) {
    SenderLengths l;
    l.DotLength = dotLength;
    l.DashLength = dashLength;
    l.DotSpaceLn = dotSpaceLn;
    l.DashSpaceLn = dashSpaceLn;
    l.CharSpaceLn = GapLength(charSpaceText, 4, dotLength);
    l.WordSpaceLn = GapLength(wordSpaceText, 7, dotLength);
    return l;
}

bool TextSender::Queue(QStringView memoText, const SenderLengths& lengths) {
    if (memoText.isEmpty()) return false;
    QueuePrepared(Prepare(memoText), lengths);
    return true;
}

std::unique_ptr<QueueSegment> TextSender::Prepare(QStringView memoText) {
    if (memoText.isEmpty()) return nullptr;
    return std::make_unique<QueueSegment>(PrepareText(JoinLines(memoText)));
}

void TextSender::QueuePrepared(std::unique_ptr<QueueSegment> prepared,
                               const SenderLengths& lengths) {
    // A null segment adds no text, yet the lengths below are still replaced.
    queue_.append(std::move(prepared));
    len_.DotLength = NonNegative(lengths.DotLength);
    len_.DashLength = NonNegative(lengths.DashLength);
    len_.DotSpaceLn = NonNegative(lengths.DotSpaceLn);
    len_.DashSpaceLn = NonNegative(lengths.DashSpaceLn);
    len_.CharSpaceLn = NonNegative(lengths.CharSpaceLn);
    len_.WordSpaceLn = NonNegative(lengths.WordSpaceLn);
}

// Countdowns and Morse may keep old values: with the four On flags clear, the next Tick that finds
// text reloads the countdowns, and Morse is set again before Advance reads it.
void TextSender::ResetOnShow() {
    st_.SendData = 0;
    st_.DotOn = false;
    st_.DashOn = false;
    st_.CharOn = false;
    st_.WordOn = false;
    st_.CharSpOff = false;
    st_.SpecialChar = false;
}

TickResult TextSender::Tick() {
    TickResult r;
    if (!st_.DotOn && !st_.DashOn && !st_.CharOn && !st_.WordOn) {
        // Between characters: take the next code unit.
        if (queue_.empty()) {
            r.outcome = TickOutcome::HandBack;
            r.SendData = st_.SendData;
            return r;
        }
        // A segment with lengths of its own starts: they hold from its first code unit on.
        if (const QueueSegment* s = queue_.Head(); s->head == 0 && s->lengths) len_ = *s->lengths;
        st_.DotLen = len_.DotLength;
        st_.DotSpLen = len_.DotSpaceLn;
        st_.DashLen = len_.DashLength;
        st_.DashSpLen = len_.DashSpaceLn;
        if (!st_.CharSpOff) st_.CharSpLen = len_.CharSpaceLn;

        const char16_t ch = queue_.front();
        r.dropped = true;
        if (ch == kNoGapMarker) {
            st_.CharSpOff = true;
            st_.CharSpLen = 0;
            queue_.pop();
            r.outcome = TickOutcome::NoOutput;
            r.SendData = st_.SendData;
            return r;
        }
        if (ch == kSpecialMarker) {
            st_.SpecialChar = true;
            queue_.pop();
            r.outcome = TickOutcome::NoOutput;
            r.SendData = st_.SendData;
            return r;
        }
        if (ch > kLastLatin && !langJpSw_) {
            langJpSw_ = true;
            r.langJpSwTicked = true;
        }
        if (ch == kSpace) {
            st_.WordSpLen = len_.WordSpaceLn;
            st_.WordOn = true;
            st_.Morse = QStringView();
        } else {
            st_.Morse = MorseElements(ch, langJpSw_, st_.SpecialChar);
            if (st_.Morse.isEmpty()) {
                queue_.pop();
                r.outcome = TickOutcome::NoOutput;
                r.SendData = st_.SendData;
                return r;
            }
            st_.CharOn = true;
        }
        queue_.pop();
    }
    Advance();
    r.outcome = TickOutcome::Keyed;
    r.SendData = st_.SendData;
    return r;
}

// Traced for "1" with dot 2, dot gap 2 and character gap 6: two ticks down, two up, then the tick
// that drops the element also starts the character gap. That gap takes six ticks and one more
// clears CharOn, so the key is up for 2 + 6 + 1 = 9.
void TextSender::Advance() {
    if (st_.WordOn) {
        --st_.WordSpLen;
        // Tested after the decrement, so a length of 0 still uses one tick, while 3 uses exactly
        // three.
        if (st_.WordSpLen <= 0) st_.WordOn = false;
        return;
    }
    if (!st_.CharOn) return;

    if (!st_.Morse.isEmpty()) {
        // The front element stays in place through its own gap, so this picks the same flag on
        // each of its ticks, and DotOn and DashOn are never both set.
        if (st_.Morse.front() == u'1') {
            st_.DotOn = true;
        } else {
            st_.DashOn = true;
        }
    }
    if (st_.DotOn) {
        if (st_.DotLen > 0) {
            st_.SendData = 1;
            --st_.DotLen;
        } else if (st_.DotSpLen <= 0) {
            // The dot and its gap are spent: the key is left as it is on this tick.
            st_.DotOn = false;
            st_.Morse = st_.Morse.sliced(1);
            st_.DotLen = len_.DotLength;
            st_.DotSpLen = len_.DotSpaceLn;
        } else {
            st_.SendData = 0;
            --st_.DotSpLen;
        }
    } else if (st_.DashOn) {
        if (st_.DashLen > 0) {
            st_.SendData = 1;
            --st_.DashLen;
        } else if (st_.DashSpLen <= 0) {
            st_.DashOn = false;
            st_.Morse = st_.Morse.sliced(1);
            st_.DashLen = len_.DashLength;
            st_.DashSpLen = len_.DashSpaceLn;
        } else {
            st_.SendData = 0;
            --st_.DashSpLen;
        }
    }
    // Checked after the element step rather than as its alternative, so the character gap begins
    // on the tick that drops the last element.
    if (st_.Morse.isEmpty()) {
        if (st_.CharSpLen <= 0) {
            st_.CharOn = false;
            st_.CharSpLen = len_.CharSpaceLn;
            // Ends the effect of '#' after one character; the next one gets its normal gap again.
            st_.CharSpOff = false;
        } else {
            st_.SendData = 0;
            --st_.CharSpLen;
        }
    }
}

}  // namespace orvex
