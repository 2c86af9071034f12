#pragma once
// Turns key transitions with their arrival times into text.
//
// The sender's speed is not known in advance, so the unit (one dot) is estimated as the
// shortest recent run, key-down or key-up: a character with a dot or an inner gap shows the unit
// itself. A key-down run shorter than two units is a dot, longer a dash; a key-up gap of two
// units or more ends a character, five or more a word. A character is only classified when it
// ends, so a first dash seen before any dot is still read correctly.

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
    // Ends the character in progress once the key has been up long enough; call it
    // periodically so the last character of a transmission is not held back.
    void Idle(qint64 timeUs);

    // Characters decoded since the last call (a blank between words).
    QString TakeNew();
    const QString& Text() const { return text_; }
    // The current unit estimate in microseconds, 0 before the first run.
    qint64 UnitUs() const;

private:
    void Observe(qint64 durationUs);
    void EndCharacter();
    void Append(QChar c);

    static constexpr int kHistory = 16;
    // Runs shorter than this are contact bounce, not elements: no keyer makes them.
    static constexpr qint64 kMinRunUs = 8000;

    std::array<qint64, kHistory> recent_{};
    int recentCount_ = 0;
    int recentNext_ = 0;

    bool down_ = false;
    qint64 lastDownUs_ = 0;
    qint64 lastUpUs_ = -1;      // -1: no key-up seen yet
    std::vector<qint64> runs_;  // key-down runs of the character in progress
    QString text_;
    qsizetype taken_ = 0;
};

}  // namespace orvex::keyd
