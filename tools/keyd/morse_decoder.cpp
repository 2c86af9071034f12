#include "morse_decoder.h"

#include <algorithm>
#include <cmath>

#include "morse_code_table.h"
#include "wabun_table.h"

namespace orvex::keyd {

namespace {

constexpr double kMarkSplit = 1.6;        // dashes are at least twice a dot; hands vary ±20 %
constexpr double kGroupStepDots = 0.7;    // gap groups are a dot apart (文字間 2) ...
constexpr double kGroupRatio = 1.2;       // ... and a fifth (文字間 8, 語間 3: 8.1 and 10.1)
constexpr double kInnerAtMostDots = 2.6;  // inner gaps stay below this even at light weights
constexpr double kLoneInnerAtMostDots = 2.2;  // a lone group this short is inner gaps
constexpr double kWordBeyondCharDots = 1.2;   // word gaps lie two dots beyond character gaps
constexpr double kSingleGroupWord = 10.0;     // a lone long group: word gaps from here up

template <size_t N>
qint64 Median(const std::array<qint64, N>& sorted, int first, int last) {
    return sorted[size_t(first + (last - first) / 2)];
}

}  // namespace

template <int N>
int MorseDecoder::History<N>::Sorted(std::array<qint64, N>* out) const {
    for (int i = 0; i < count; ++i) (*out)[size_t(i)] = values[size_t((next - count + i + N) % N)];
    std::sort(out->begin(), out->begin() + count);
    return count;
}

void MorseDecoder::UpdateDot() {
    UpdateDotFromMarks();
    UpdateGapGroups();  // the gap groups are measured in dots
}

void MorseDecoder::UpdateDotFromMarks() {
    std::array<qint64, 16> m{};
    const int n = marks_.Sorted(&m);
    if (n == 0) return;
    int split = -1;
    double widest = 1.0;
    for (int i = 0; i + 1 < n; ++i) {
        const double ratio = double(m[size_t(i + 1)]) / double(std::max<qint64>(m[size_t(i)], 1));
        if (ratio > widest) {
            widest = ratio;
            split = i;
        }
    }
    if (widest >= kMarkSplit) {
        dotUs_ = Median(m, 0, split);
        dashUs_ = Median(m, split + 1, n - 1);
        dashRatio_ = double(dashUs_) / double(dotUs_);
        dotFirm_ = true;
        return;
    }
    const qint64 typical = Median(m, 0, n - 1);
    if (dotFirm_) {
        if (typical <= kMarkSplit * double(dotUs_)) {
            dotUs_ = typical;  // dots only, perhaps at a new speed
        } else if (typical >= 1.8 * double(dotUs_)) {
            dashUs_ = typical;  // dashes only: the dot follows their speed
            dotUs_ = qint64(double(typical) / dashRatio_);
        }
        return;
    }
    // Never seen dots and dashes together: marks much longer than the shortest gaps are dashes.
    std::array<qint64, 32> g{};
    const int gn = gaps_.Sorted(&g);
    const qint64 shortGap = gn > 0 ? g[size_t((gn - 1) / 5)] : 0;
    if (shortGap > 0 && typical >= 2 * shortGap) {
        dashUs_ = typical;
        dotUs_ = typical / 3;
    } else {
        dotUs_ = typical;
        dashUs_ = 0;
    }
}

namespace {

// One group of sorted gap values, in dot lengths, with mean and spread in the logarithm.
struct Group {
    int first = 0;
    int last = 0;
    double centre = 0;  // dots
    double logMean = 0;
    double logSd = 0;
};

// Splits sorted values into at most three groups where they are most clearly apart: the
// partition with the least squared spread in the logarithm (a hand errs in proportion), kept
// only when each pair of neighbouring groups is well apart: a dot length and a fifth between
// their centres, and twice their spreads between their means.
int GroupGaps(const double* dots, int n, std::array<Group, 3>* out) {
    std::array<double, 32> y{};
    for (int i = 0; i < n; ++i) y[size_t(i)] = std::log(dots[i]);
    auto describe = [&](int first, int last) {
        Group g;
        g.first = first;
        g.last = last;
        double sum = 0;
        for (int i = first; i <= last; ++i) sum += y[size_t(i)];
        g.logMean = sum / (last - first + 1);
        double ss = 0;
        for (int i = first; i <= last; ++i)
            ss += (y[size_t(i)] - g.logMean) * (y[size_t(i)] - g.logMean);
        g.logSd = std::sqrt(ss / (last - first + 1));
        g.centre = dots[first + (last - first) / 2];
        return g;
    };
    // Squared spread of a run of values from prefix sums: the partition search stays cheap.
    std::array<double, 33> sum{};
    std::array<double, 33> sumSq{};
    for (int i = 0; i < n; ++i) {
        sum[size_t(i + 1)] = sum[size_t(i)] + y[size_t(i)];
        sumSq[size_t(i + 1)] = sumSq[size_t(i)] + y[size_t(i)] * y[size_t(i)];
    }
    auto cost = [&](int first, int last) {
        const double s = sum[size_t(last + 1)] - sum[size_t(first)];
        const double sq = sumSq[size_t(last + 1)] - sumSq[size_t(first)];
        return sq - s * s / double(last - first + 1);
    };
    auto apart = [&](const Group& a, const Group& b) {
        const double ma = std::exp(a.logMean);
        const double mb = std::exp(b.logMean);
        return mb - ma >= kGroupStepDots && mb >= kGroupRatio * ma &&
               b.logMean - a.logMean >= 1.6 * (a.logSd + b.logSd);
    };
    for (int k = std::min(3, n); k >= 2; --k) {
        double best = 1e300;
        std::array<int, 2> cuts{};  // last index of group 0 (and group 1)
        if (k == 2) {
            for (int c0 = 0; c0 + 1 < n; ++c0) {
                const double total = cost(0, c0) + cost(c0 + 1, n - 1);
                if (total < best) {
                    best = total;
                    cuts = {c0, 0};
                }
            }
        } else {
            for (int c0 = 0; c0 + 2 < n; ++c0) {
                for (int c1 = c0 + 1; c1 + 1 < n; ++c1) {
                    const double total = cost(0, c0) + cost(c0 + 1, c1) + cost(c1 + 1, n - 1);
                    if (total < best) {
                        best = total;
                        cuts = {c0, c1};
                    }
                }
            }
        }
        std::array<Group, 3> g{};
        g[0] = describe(0, cuts[0]);
        if (k == 2) {
            g[1] = describe(cuts[0] + 1, n - 1);
        } else {
            g[1] = describe(cuts[0] + 1, cuts[1]);
            g[2] = describe(cuts[1] + 1, n - 1);
        }
        bool ok = true;
        for (int i = 0; i + 1 < k; ++i) ok = ok && apart(g[size_t(i)], g[size_t(i + 1)]);
        if (ok) {
            *out = g;
            return k;
        }
    }
    (*out)[0] = describe(0, n - 1);
    return 1;
}

}  // namespace

void MorseDecoder::UpdateGapGroups() {
    std::array<qint64, 32> sorted{};
    const int n = gaps_.Sorted(&sorted);
    if (n == 0 || dotUs_ <= 0) return;
    const double d = double(dotUs_);
    std::array<double, 32> dots{};
    for (int i = 0; i < n; ++i) dots[size_t(i)] = std::max(double(sorted[size_t(i)]) / d, 0.01);
    std::array<Group, 3> groups{};
    const int count = GroupGaps(dots.data(), n, &groups);
    int next = 0;
    // The lowest group holds the inner gaps when it is short enough to be one, or when longer
    // groups lie above it.
    if ((count >= 2 && groups[0].centre < kInnerAtMostDots) ||
        (count == 1 && groups[0].centre <= kLoneInnerAtMostDots)) {
        innerDots_ = groups[0].centre;
        next = 1;
    }
    const int rest = count - next;
    if (rest >= 2) {
        charDots_ = groups[size_t(next)].centre;
        wordDots_ = groups[size_t(count - 1)].centre;
    } else if (rest == 1) {
        const double m = groups[size_t(next)].centre;
        if (charDots_ > 0 && wordDots_ > 0) {
            (std::abs(m - charDots_) <= std::abs(m - wordDots_) ? charDots_ : wordDots_) = m;
        } else if (charDots_ > 0) {
            (m < charDots_ + kWordBeyondCharDots ? charDots_ : wordDots_) = m;
        } else if (wordDots_ > 0) {
            (m > wordDots_ - kWordBeyondCharDots ? wordDots_ : charDots_) = m;
        } else {
            (m < kSingleGroupWord ? charDots_ : wordDots_) = m;
        }
    }
    // Boundaries at the geometric middle of the centres: a hand's timing varies in proportion
    // to the length, so a word gap strays further in dots than a character gap does.
    // Before the inner gaps are known, the boundary stays above any inner gap: a character cut
    // too late is split again at its end, one cut too early cannot be mended.
    const double inner = innerDots_ > 0 ? innerDots_ : kLoneInnerAtMostDots;
    charThreshold_ =
        charDots_ > 0 ? std::max(std::sqrt(inner * charDots_), inner + 0.4) : inner + 0.6;
    if (charDots_ > 0 && wordDots_ > 0) {
        wordThreshold_ = std::sqrt(charDots_ * wordDots_);
    } else if (charDots_ > 0) {
        wordThreshold_ = std::max(charDots_ + kWordBeyondCharDots, 1.3 * charDots_);
    } else if (wordDots_ > 0) {
        wordThreshold_ = std::min(wordDots_ - kWordBeyondCharDots, wordDots_ / 1.3);
    } else {
        wordThreshold_ = kSingleGroupWord;
    }
    wordThreshold_ = std::max(wordThreshold_, charThreshold_ + 0.5);
}

void MorseDecoder::KeyDown(qint64 timeUs) {
    if (down_) return;
    if (lastUpUs_ >= 0 && timeUs - lastUpUs_ < kMinRunUs && lastMarkKept_ && !runs_.empty()) {
        // A bounce in the gap: the mark before goes on.
        down_ = true;
        lastDownUs_ = previousDownUs_;
        runs_.pop_back();
        marks_.DropLast();
        lastMarkKept_ = false;
        UpdateDot();
        return;
    }
    down_ = true;
    lastDownUs_ = timeUs;
    previousDownUs_ = timeUs;
    if (lastUpUs_ < 0 || dotUs_ <= 0) return;  // the first element: no gap before it
    const qint64 gap = timeUs - lastUpUs_;
    const double x = double(gap) / double(dotUs_);
    if (x < kPauseDots) {
        gaps_.Add(gap);
        UpdateGapGroups();
    }
    if (x < charThreshold_ && !runs_.empty()) {
        innerGaps_.push_back(gap);  // between two elements of one character, as far as known
        return;
    }
    EndCharacter();
    if (x >= wordThreshold_ && !text_.isEmpty() && !text_.endsWith(QLatin1Char(' ')))
        Append(QStringLiteral(" "));
}

void MorseDecoder::KeyUp(qint64 timeUs) {
    if (!down_) return;
    down_ = false;
    lastUpUs_ = timeUs;
    const qint64 run = timeUs - lastDownUs_;
    lastMarkKept_ = run >= kMinRunUs;
    if (!lastMarkKept_) return;  // bounce: not an element
    marks_.Add(run);
    runs_.push_back(run);
    UpdateDot();
}

void MorseDecoder::Idle(qint64 timeUs) {
    if (down_ || runs_.empty() || lastUpUs_ < 0 || dotUs_ <= 0) return;
    if (double(timeUs - lastUpUs_) >= charThreshold_ * double(dotUs_)) EndCharacter();
}

void MorseDecoder::EndCharacter() {
    if (runs_.empty()) return;
    const double dash =
        dashUs_ > dotUs_ ? std::sqrt(double(dotUs_) * double(dashUs_)) : 2.0 * double(dotUs_);
    // Split again wherever what is known now calls an inner gap a character or word gap.
    size_t first = 0;
    for (size_t i = 0; i < innerGaps_.size() && i + 1 < runs_.size(); ++i) {
        const double x = double(innerGaps_[i]) / double(dotUs_);
        if (x < charThreshold_) continue;
        EmitCharacter(first, i, dash);
        if (x >= wordThreshold_) Append(QStringLiteral(" "));
        first = i + 1;
    }
    EmitCharacter(first, runs_.size() - 1, dash);
    runs_.clear();
    innerGaps_.clear();
    lastMarkKept_ = false;
}

void MorseDecoder::EmitCharacter(size_t first, size_t last, double dash) {
    QString elements;
    for (size_t i = first; i <= last; ++i)
        elements += double(runs_[i]) < dash ? QLatin1Char('.') : QLatin1Char('-');
    if (elements == QLatin1String("-..---")) {
        wabun_ = true;
        Append(QStringLiteral("<DO>"));
        return;
    }
    if (elements == QLatin1String("...-.")) {
        wabun_ = false;
        Append(QStringLiteral("<SN>"));
        return;
    }
    const QChar c = wabun_ ? DecodeWabun(elements) : DecodeMorse(elements);
    Append(c.isNull() ? QStringLiteral("*") : QString(c));
}

void MorseDecoder::Append(const QString& s) { text_ += s; }

QString MorseDecoder::TakeNew() {
    QString fresh = text_.mid(taken_);
    taken_ = text_.size();
    return fresh;
}

}  // namespace orvex::keyd
