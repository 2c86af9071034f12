#pragma once
// The text sender: keys the send queue as Morse, one key state per tick.
//
// Each tick the caller (the engine, which owns the tick) calls Tick() once. The sender takes the
// queue apart one code unit at a time, turns each into an element string (morse_table.h) and
// plays it with its element, character and word gaps. d, s = DotLength, DotSpaceLn; D, S =
// DashLength, DashSpaceLn; C = CharSpaceLn; W = WordSpaceLn; all in ticks.
//
//                              queue empty: HandBack (the caller puts the keyer back)
//                                    ^
//                                    |
//   +------------------------------------------------------------------+
//   | BETWEEN CHARACTERS (DotOn, DashOn, CharOn, WordOn all clear)     |
//   |   load DotLen=d DotSpLen=s DashLen=D DashSpLen=S,                |
//   |   CharSpLen=C unless CharSpOff; then take the first code unit:   |
//   |   '#': CharSpOff set, CharSpLen=0  -> NoOutput, stay here        |
//   |   '^': SpecialChar set             -> NoOutput, stay here        |
//   |   above U+00A0: tick LangJpSw (never unticked here)              |
//   |   no code: dropped                 -> NoOutput, stay here        |
//   +------------------------------------------------------------------+
//        | ' ': WordOn, WordSpLen=W          | code: CharOn, Morse = elements
//        | (advances in the same tick)       | (advances in the same tick)
//        v                                   v
//   +----------------------------+   +-------------------------------------------------+
//   | WORD GAP (WordOn)          |   | IN A CHARACTER (CharOn)                         |
//   |   SendData unchanged,      |   |  ELEMENT (DotOn or DashOn from Morse[0]):       |
//   |   WordSpLen--; at <= 0     |   |    DotLen > 0: key 1, DotLen--                  |
//   |   clear WordOn             |   |  ELEMENT GAP:                                   |
//   +----------------------------+   |    DotSpLen > 0: key 0, DotSpLen--              |
//        |                           |    both spent: key unchanged, drop Morse[0],    |
//        v                           |    reload DotLen, DotSpLen, clear DotOn         |
//   BETWEEN CHARACTERS               |  (dashes alike with DashLen, DashSpLen)         |
//                                    |  CHAR GAP (Morse empty):                        |
//                                    |    CharSpLen > 0: key 0, CharSpLen--            |
//                                    |    spent: key unchanged, clear CharOn and       |
//                                    |    CharSpOff, CharSpLen=C -> BETWEEN CHARACTERS |
//                                    +-------------------------------------------------+
//
// Resulting timing: dot d down, dash D down; s+1 (S+1) up between elements; s+C+1 (S+C+1) up
// after the last element of a character, s+1 (S+1) when C <= 0 or after a '#'; W (at least 1)
// more for each space; one tick without output for each '#', '^' or character without code.
// The extra tick in each gap is the one on which an element ends and the key is left alone.
//
// Tick() only decides the key state. The engine does the rest of the tick around a Keyed
// result (activity timer, ready-to-send, tone, status byte, datagram and stop poll, J1 bit 0);
// HandBack and NoOutput ticks make no output at all. The class is pure: no thread, no clock,
// no I/O; it is stepped tick by tick in tests.

#include <QString>
#include <QStringView>
#include <memory>

#include "domain/sender/chain_queue.h"
#include "domain/sender/sender_lengths.h"

namespace orvex {

// Builds the lengths from the keyer's element lengths and the texts of the character and word
// gap boxes: CharSpaceLn = (c - 1) * dotLength and WordSpaceLn = (w - 1) * dotLength, where c
// and w are the box texts read as decimal integers, 4 and 7 when a text is not one. Products
// beyond the int range are clamped to it.
SenderLengths MakeSenderLengths(int dotLength, int dashLength, int dotSpaceLn, int dashSpaceLn,
                                const QString& charSpaceText, const QString& wordSpaceText);

// The sender's per-tick state, named as the keyboard window's fields are.
struct SenderState {
    int SendData = 0;          // key state of the current tick (1 down)
    QStringView Morse;         // elements of the current character still to be sent (static data)
    bool DotOn = false;        // a dot is being played
    bool DashOn = false;       // a dash is being played
    bool CharOn = false;       // a character is being played (its elements, then its gap)
    bool WordOn = false;       // a word gap is being played
    bool CharSpOff = false;    // the next character ends without a character gap ('#')
    bool SpecialChar = false;  // the next ｲ or ｴ is keyed as ヰ or ヱ ('^')
    int DotLen = 0;            // countdowns of the element being played
    int DashLen = 0;
    int DotSpLen = 0;  // countdowns of the gap after that element
    int DashSpLen = 0;
    int CharSpLen = 0;  // countdown of the character gap
    int WordSpLen = 0;  // countdown of the word gap
};

enum class TickOutcome {
    HandBack,  // the queue was empty: put the keyer back; no output on this tick
    NoOutput,  // the tick ended early ('#', '^', a character without code): no output
    Keyed,     // SendData is this tick's key state: do the rest of the tick with it
};

struct TickResult {
    TickOutcome outcome = TickOutcome::HandBack;
    int SendData = 0;             // valid for Keyed (the state's SendData after the tick)
    bool dropped = false;         // a code unit left the queue on this tick
    bool langJpSwTicked = false;  // LangJpSw went from unticked to ticked on this tick
};

class TextSender {
public:
    // Queueing ("送信"): if memoText is empty, does nothing and returns false (the caller then
    // does not install the sender). Otherwise joins its lines without separator, prepares the
    // text (ヰ/ヱ markers, half-width katakana, upper case), appends it to the queue, copies the
    // lengths and returns true. New lengths take effect from the next element or gap.
    bool Queue(QStringView memoText, const SenderLengths& lengths);

    // Queueing in two halves, so that the costly half runs off the keying thread: Prepare()
    // gives the text Queue() would append (nothing when memoText is empty: then do not queue),
    // and QueuePrepared() links it at the end of the queue and copies the lengths, in O(1)
    // without allocating. Queue(t, l) is QueuePrepared(Prepare(t), l) for a non-empty t.
    static std::unique_ptr<QueueSegment> Prepare(QStringView memoText);
    void QueuePrepared(std::unique_ptr<QueueSegment> prepared, const SenderLengths& lengths);
    // Links a prepared segment that carries its own lengths (QueueSegment::lengths): they take
    // over when the sender reaches its first code unit, and what is keyed before keeps its own.
    // O(1), no allocation.
    void QueueTimed(std::unique_ptr<QueueSegment> prepared) { queue_.append(std::move(prepared)); }

    // One tick. Never blocks; no allocation.
    TickResult Tick();

    // Showing the keyboard window: abandons the character in progress (clears SendData, DotOn,
    // DashOn, CharOn, WordOn, CharSpOff, SpecialChar). The queue stays.
    void ResetOnShow();

    // Abort ("中止"): empties the queue only. A gap in progress is finished; then the queue is
    // found empty and the tick handed back.
    void ClearQueue() { queue_.clear(); }
    // The queue's spent segments (see ChainQueue::TakeRetired), to be freed off the keying path.
    QueueSegment* TakeRetired() { return queue_.TakeRetired(); }

    // The "和文" box: the window sets it when the operator clicks it; the sender ticks it itself
    // on the first code unit above U+00A0 it takes from the queue.
    bool LangJpSw() const { return langJpSw_; }
    void SetLangJpSw(bool on) { langJpSw_ = on; }

    const SenderState& state() const { return st_; }
    const SenderLengths& lengths() const { return len_; }
    const ChainQueue& queue() const { return queue_; }
    // Exactly the text still to be sent (a copy, for display).
    QString remaining() const { return queue_.remaining(); }

private:
    void Advance();

    SenderState st_;
    SenderLengths len_;
    ChainQueue queue_;
    bool langJpSw_ = false;
};

}  // namespace orvex
