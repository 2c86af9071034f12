#pragma once
// cwdaemon's UDP requests, one datagram at a time, into what Orvex does with them.
//
// Called by the cwdaemon listener (control plane) for every datagram it reads; pure, no socket,
// no clock. A datagram is either text to key or an escape request (ESC, a letter or digit, a
// value). The rules follow what cwdaemon itself does with the same bytes, so that a logger
// written against cwdaemon sees the same answers:
//   - at most kCwdaemonMaxRequest bytes count; a NUL ends the request there;
//   - text up to the first '^' is keyed and cwdaemon answers it, once keyed, with that text and
//     CR LF ('*' answered as '+'); whatever follows the '^' is dropped; an empty caret text
//     owes a bare CR LF once the next text has been keyed;
//   - an abort while an answer is owed is answered "break" CR LF instead;
//   - an escape value is a decimal integer with optional leading blanks and sign and nothing
//     after it; a value that is malformed or out of range leaves the request ignored, except
//     the PTT delay, which is clipped to 50 ms;
//   - "h" keeps the rest of the datagram as the answer ("h" + text + CR LF) to the next text.
// Inside text, '+' and '-' make the rest of the message 2 wpm faster or slower: the text comes
// in pieces, each with its speed as a number of such steps from the speed set. '~' (half a
// space) has no counterpart in the sender's gaps and is taken out.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <vector>

namespace orvex {

inline constexpr int kCwdaemonMaxRequest = 256;
inline constexpr int kCwdaemonMinWpm = 4;
inline constexpr int kCwdaemonMaxWpm = 60;
inline constexpr int kCwdaemonMaxTone = 4000;
inline constexpr int kCwdaemonMaxTuneSeconds = 10;
inline constexpr int kCwdaemonMaxPttDelayMs = 50;

struct CwdaemonRequest {
    enum class Kind {
        None,           // nothing to do (an empty datagram, an empty caret text)
        Text,           // key `text`; answer `reply` once keyed when it is not empty
        Reset,          // ESC 0
        Speed,          // ESC 2: `value` wpm, 4..60
        Tone,           // ESC 3: `value` Hz, 0..4000 (0: silence)
        Abort,          // ESC 4
        Exit,           // ESC 5: never obeyed
        WordMode,       // ESC 6
        Weighting,      // ESC 7: `value`, -50..50
        Ptt,            // ESC a: `value` 0 off, otherwise on
        Tune,           // ESC c: `value` seconds, 0..10
        PttDelay,       // ESC d: `value` ms, clipped to 0..50
        Reply,          // ESC h: `reply` goes back once the next text has been keyed
        NoCounterpart,  // ESC 8 9 b e f g: a device, port, SSB way, band, sound system, volume
        Invalid,        // an unknown escape, or a value cwdaemon refuses
    };
    Kind kind = Kind::None;
    QString text;  // Text: what to key (Latin-1), the inline speed marks taken out
    // Text: `text` in pieces of one speed each, `speedSteps` 2-wpm steps from the speed set
    // (+1 for each '+' before it, -1 for each '-'); one piece when the text has no mark.
    struct Piece {
        QString text;
        int speedSteps = 0;
        friend bool operator==(const Piece&, const Piece&) = default;
    };
    std::vector<Piece> pieces;
    QByteArray reply;  // Text, Reply: the exact bytes of the answer (empty: none)
    int value = 0;
    char escape = 0;  // the escape letter, for the log (0 for text)
};

CwdaemonRequest ParseCwdaemonRequest(QByteArrayView datagram);

// cwdaemon's answer to an abort while an "h" answer was waiting.
inline constexpr char kCwdaemonBreakReply[] = "break\r\n";

// Speed in wpm and the main window's speed position (the dot in ms): 5 wpm is 25 characters a
// minute, so a position p gives 6000 / p characters and 1200 / p wpm. Clipped to 30..100.
int SpeedPositionForWpm(int wpm);
int WpmForSpeedPosition(int position);

}  // namespace orvex
