#include "morse_decoder.h"

#include <algorithm>

#include "morse_code_table.h"

namespace orvex::keyd {

qint64 MorseDecoder::UnitUs() const {
    if (recentCount_ == 0) return 0;
    return *std::min_element(recent_.begin(), recent_.begin() + recentCount_);
}

void MorseDecoder::Observe(qint64 durationUs) {
    if (durationUs < kMinRunUs) return;
    recent_[recentNext_] = durationUs;
    recentNext_ = (recentNext_ + 1) % kHistory;
    recentCount_ = std::min(recentCount_ + 1, kHistory);
}

void MorseDecoder::KeyDown(qint64 timeUs) {
    if (down_) return;
    down_ = true;
    lastDownUs_ = timeUs;
    if (lastUpUs_ < 0) return;  // the first element: no gap before it
    const qint64 gap = timeUs - lastUpUs_;
    const qint64 unit = UnitUs();
    // A gap counts towards the unit only if it could be an inner gap; longer ones would never
    // be the minimum anyway, but they would push real elements out of the history.
    if (unit == 0 || gap < 2 * unit) Observe(gap);
    const qint64 u = UnitUs();
    if (u == 0) return;
    if (gap >= 2 * u) EndCharacter();
    if (gap >= 5 * u && !text_.isEmpty() && !text_.endsWith(QLatin1Char(' ')))
        Append(QLatin1Char(' '));
}

void MorseDecoder::KeyUp(qint64 timeUs) {
    if (!down_) return;
    down_ = false;
    lastUpUs_ = timeUs;
    const qint64 run = timeUs - lastDownUs_;
    if (run < kMinRunUs) return;  // bounce: not an element
    Observe(run);
    runs_.push_back(run);
}

void MorseDecoder::Idle(qint64 timeUs) {
    if (down_ || runs_.empty() || lastUpUs_ < 0) return;
    const qint64 u = UnitUs();
    if (u > 0 && timeUs - lastUpUs_ >= 5 * u) EndCharacter();
}

void MorseDecoder::EndCharacter() {
    if (runs_.empty()) return;
    const qint64 u = UnitUs();
    QString elements;
    for (qint64 run : runs_) elements += (run < 2 * u) ? QLatin1Char('.') : QLatin1Char('-');
    runs_.clear();
    const QChar c = DecodeMorse(elements);
    Append(c.isNull() ? QLatin1Char('*') : c);
}

void MorseDecoder::Append(QChar c) { text_ += c; }

QString MorseDecoder::TakeNew() {
    QString fresh = text_.mid(taken_);
    taken_ = text_.size();
    return fresh;
}

}  // namespace orvex::keyd
