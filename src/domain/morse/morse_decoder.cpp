#include "domain/morse/morse_decoder.h"

#include <algorithm>
#include <cmath>

#include "domain/morse/decode_table.h"

namespace orvex {

namespace {

constexpr double kMarkSplit = 1.6;        // dashes are at least twice a dot; hands vary ±20 %
constexpr double kGroupStepDots = 0.7;    // gap groups are a dot apart (文字間 2) ...
constexpr double kGroupRatio = 1.2;       // ... and a fifth (文字間 8, 語間 3: 8.1 and 10.1)
constexpr double kInnerAtMostDots = 2.6;  // inner gaps stay below this even at light weights
constexpr double kLoneInnerAtMostDots = 2.2;  // a lone group this short is inner gaps
constexpr double kWordBeyondCharDots = 1.2;   // word gaps lie two dots beyond character gaps
constexpr double kSingleGroupWord = 10.0;     // a lone long group: word gaps from here up

constexpr double kWindowApart = 1.6;     // window gap groups at least this far apart ...
constexpr double kMachineLogSd = 0.04;   // ... or this tight are character and word gaps
constexpr double kIdleBeyondGaps = 1.7;  // a silence this much longer than the usual gap
constexpr double kSameSpeed = 1.4;       // recent marks this close to the window's are one speed
constexpr double kBeyondWordDots = 3.0;  // a silence past this many word gaps is a stop
constexpr double kStopMark = -1e9;       // a pause in the gap history
constexpr int kMaxGaps = 64;             // gaps grouped at once: window first, then history

template <typename T>
T Median(const T* sorted, int first, int last) {
    return sorted[first + (last - first) / 2];
}

}  // namespace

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
    std::array<double, kMaxGaps> y{};
    for (int i = 0; i < n; ++i) y[static_cast<std::size_t>(i)] = std::log(dots[i]);
    auto describe = [&](int first, int last) {
        Group g;
        g.first = first;
        g.last = last;
        double sum = 0;
        for (int i = first; i <= last; ++i) sum += y[static_cast<std::size_t>(i)];
        g.logMean = sum / (last - first + 1);
        double ss = 0;
        for (int i = first; i <= last; ++i)
            ss += (y[static_cast<std::size_t>(i)] - g.logMean) *
                  (y[static_cast<std::size_t>(i)] - g.logMean);
        g.logSd = std::sqrt(ss / (last - first + 1));
        g.centre = dots[first + (last - first) / 2];
        return g;
    };
    // Squared spread of a run of values from prefix sums: the partition search stays cheap.
    std::array<double, kMaxGaps + 1> sum{};
    std::array<double, kMaxGaps + 1> sumSq{};
    for (int i = 0; i < n; ++i) {
        sum[static_cast<std::size_t>(i + 1)] =
            sum[static_cast<std::size_t>(i)] + y[static_cast<std::size_t>(i)];
        sumSq[static_cast<std::size_t>(i + 1)] =
            sumSq[static_cast<std::size_t>(i)] +
            y[static_cast<std::size_t>(i)] * y[static_cast<std::size_t>(i)];
    }
    auto cost = [&](int first, int last) {
        const double s =
            sum[static_cast<std::size_t>(last + 1)] - sum[static_cast<std::size_t>(first)];
        const double sq =
            sumSq[static_cast<std::size_t>(last + 1)] - sumSq[static_cast<std::size_t>(first)];
        return sq - s * s / static_cast<double>(last - first + 1);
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
        for (int i = 0; i + 1 < k; ++i)
            ok = ok && apart(g[static_cast<std::size_t>(i)], g[static_cast<std::size_t>(i + 1)]);
        if (ok) {
            *out = g;
            return k;
        }
    }
    (*out)[0] = describe(0, n - 1);
    return 1;
}

}  // namespace

void MorseDecoder::Fit(qint64 silenceUs) {
    FitDot();
    if (dotUs_ <= 0) return;
    // The newest gaps first: the window's, in its dot length, then the older ones in theirs.
    std::array<double, kMaxGaps> dots{};
    int n = 0;
    const double d = static_cast<double>(dotUs_);
    for (std::size_t i = gapsUs_.size(); i-- > 0 && n < kMaxGaps;) {
        const double x = static_cast<double>(gapsUs_[i]) / d;
        if (x < kPauseDots) dots[static_cast<std::size_t>(n++)] = std::max(x, 0.01);
    }
    const int windowGaps = n;
    // The newest gaps end at a stop (kept negative): the settings may have changed there. The
    // long view takes everything.
    std::array<double, kMaxGaps> all = dots;
    int allCount = n;
    bool stopped = false;
    for (int i = gapDots_.count; i-- > 0 && allCount < kMaxGaps;) {
        const double x = gapDots_.At(i);
        if (x != kStopMark) all[static_cast<std::size_t>(allCount++)] = std::abs(x);
        stopped = stopped || x < 0;
        if (!stopped) dots[static_cast<std::size_t>(n++)] = x;
    }
    if (FitNewest(dots.data(), windowGaps, n, kMaxGaps + 1)) return;
    std::sort(all.begin(), all.begin() + allCount);
    FitGapGroups(all.data(), allCount);
    // Read so, every character gap of the window would be a word gap: the gaps may have grown
    // past the old word gaps. A silence that has already outlasted them (Idle() passes it) is
    // a word gap at least, and with it the window's gaps are read as character gaps.
    int cuts = 0;
    int words = 0;
    for (int i = 0; i < windowGaps; ++i) {
        cuts += dots[static_cast<std::size_t>(i)] >= charThreshold_ ? 1 : 0;
        words += dots[static_cast<std::size_t>(i)] >= wordThreshold_ ? 1 : 0;
    }
    if (silenceUs > 0 && cuts >= 1 && words == cuts && n < kMaxGaps) {
        std::copy_backward(dots.begin(), dots.begin() + n, dots.begin() + n + 1);
        dots[0] = static_cast<double>(silenceUs) / d;
        FitNewest(dots.data(), windowGaps + 1, n + 1, 1);
    }
}

bool MorseDecoder::FitNewest(const double* newestFirst, int windowGaps, int n, int apartMembers) {
    // The fewest newest gaps that show character and word gaps side by side, clearly: a change
    // of the gap settings is followed as soon as both kinds have been seen at the new setting.
    int tried = 0;
    for (int more : {0, 8, 16, 32}) {
        const int take = std::min(windowGaps + more, n);
        if (take < 2 || take == tried) continue;
        tried = take;
        std::array<double, kMaxGaps> sorted{};
        std::copy(newestFirst, newestFirst + take, sorted.begin());
        std::sort(sorted.begin(), sorted.begin() + take);
        std::array<Group, 3> g{};
        const int count = GroupGaps(sorted.data(), take, &g);
        const int next = g[0].centre < kInnerAtMostDots ? 1 : 0;
        // Two groups above the inner gaps, as tight as machine timing keeps them, or far enough
        // apart that a hand's ±20 % could not have made them, with `apartMembers` gaps in each
        // at least (fewer hand-made gaps group by chance).
        const Group& low = g[static_cast<std::size_t>(next)];
        const Group& high = g[static_cast<std::size_t>(count - 1)];
        const bool tight = low.last > low.first && high.last > high.first &&
                           std::max(low.logSd, high.logSd) < kMachineLogSd;
        // Right after a change of the gap settings the window holds the first word's character
        // gaps and a single word gap: machine-timed character gaps (three or more, as tight as
        // a machine keeps them) with one gap far beyond them are character and word gaps too.
        // Read by the old settings instead, the first word came out a letter a word.
        const bool tightWithOneWord = low.last - low.first + 1 >= 3 && high.last == high.first &&
                                      low.logSd < kMachineLogSd &&
                                      high.logMean - low.logMean >= std::log(kWindowApart);
        const bool apart = low.last - low.first + 1 >= apartMembers &&
                           high.last - high.first + 1 >= apartMembers &&
                           high.logMean - low.logMean >= std::log(kWindowApart);
        if (count - next >= 2 && (tight || tightWithOneWord || apart)) {
            FitGapGroups(sorted.data(), take);
            return true;
        }
    }
    return false;
}

namespace {

// Splits sorted marks where they jump most; false when they do not jump (one kind only).
bool SplitMarks(const qint64* m, int n, qint64* dot, qint64* dash) {
    int split = -1;
    double widest = 1.0;
    for (int i = 0; i + 1 < n; ++i) {
        const double ratio =
            static_cast<double>(m[i + 1]) / static_cast<double>(std::max<qint64>(m[i], 1));
        if (ratio > widest) {
            widest = ratio;
            split = i;
        }
    }
    if (widest < kMarkSplit) return false;
    *dot = Median(m, 0, split);
    *dash = Median(m, split + 1, n - 1);
    return true;
}

}  // namespace

void MorseDecoder::FitDot() {
    const int n = static_cast<int>(std::min(runs_.size(), kMaxWindowMarks));
    if (n == 0) return;
    std::array<qint64, kMaxWindowMarks> m{};
    std::copy(runs_.end() - n, runs_.end(), m.begin());
    std::sort(m.begin(), m.begin() + n);
    // The last marks, wherever they were, measure the sender more finely than a short window,
    // as long as the window agrees with them.
    std::array<qint64, 32> h{};
    for (int i = 0; i < marks_.count; ++i) h[static_cast<std::size_t>(i)] = marks_.At(i);
    std::sort(h.begin(), h.begin() + marks_.count);
    qint64 hDot = 0;
    qint64 hDash = 0;
    const bool recent = SplitMarks(h.data(), marks_.count, &hDot, &hDash);
    auto same = [](qint64 a, qint64 b) {
        return std::abs(std::log(static_cast<double>(a) / static_cast<double>(b))) <
               std::log(kSameSpeed);
    };
    auto use = [this](qint64 dot, qint64 dash) {
        dotUs_ = dot;
        dashUs_ = dash;
        dashRatio_ = static_cast<double>(dashUs_) / static_cast<double>(dotUs_);
        dotFirm_ = true;
    };
    qint64 dot = 0;
    qint64 dash = 0;
    if (SplitMarks(m.data(), n, &dot, &dash)) {
        // Dots and dashes side by side in the window: the dot length of the sender as it is now.
        if (recent && same(hDot, dot) && same(hDash, dash)) {
            use(hDot, hDash);
        } else {
            use(dot, dash);
        }
        return;
    }
    // One kind of mark only. The dot and dash known from before tell which, when the marks are
    // near one of them; after a change of speed, the gaps between the marks do.
    const qint64 typical = Median(m.data(), 0, n - 1);
    auto near = [typical](qint64 known) {
        return known > 0 &&
               static_cast<double>(typical) <= kMarkSplit * static_cast<double>(known) &&
               static_cast<double>(typical) * kMarkSplit >= static_cast<double>(known);
    };
    // Right after a stop, marks as short as the shortest gap between them are dots, whatever
    // they are near: a dash is some three times the gap between elements, and a character gap
    // is at least two dots. After a doubling of the element length the new dots are near the
    // old dashes; read as dashes, "HELLO" came out as "TTTT T". Without a stop the speed has
    // not jumped, and the shortest gap of a window of one-element characters is a character
    // gap, as long as a dash: read as dots, "CQ TT" came out as "CQ I".
    qint64 shortGap = 0;
    for (std::size_t i = 0; i < gapsUs_.size() && i + 1 < runs_.size(); ++i)
        shortGap = shortGap == 0 ? gapsUs_[i] : std::min(shortGap, gapsUs_[i]);
    const bool asShortAsAGap = heldCuts_ > 0 && shortGap > 0 && 5 * typical <= 6 * shortGap;
    if (recent && (same(typical, hDot) || (same(typical, hDash) && !asShortAsAGap))) {
        use(hDot, hDash);
        return;
    }
    if (dotFirm_ && near(dotUs_) &&
        (!near(dashUs_) ||
         std::abs(std::log(static_cast<double>(typical) / static_cast<double>(dotUs_))) <=
             std::abs(std::log(static_cast<double>(typical) / static_cast<double>(dashUs_))))) {
        dotUs_ = typical;
        return;
    }
    if (dotFirm_ && near(dashUs_) && !asShortAsAGap) {
        dashUs_ = typical;
        dotUs_ = static_cast<qint64>(static_cast<double>(typical) / dashRatio_);
        return;
    }
    // Marks much longer than the shortest gaps between them are dashes.
    if (shortGap > 0 && typical >= 2 * shortGap) {
        dashUs_ = typical;
        dotUs_ = static_cast<qint64>(static_cast<double>(typical) / (dotFirm_ ? dashRatio_ : 3.0));
    } else if (shortGap > 0 || !dotFirm_ || dotUs_ <= 0) {
        dotUs_ = typical;
        if (!dotFirm_) dashUs_ = 0;
    } else {
        // A lone kind of mark at a new speed with nothing to compare: the nearer of the two.
        const double toDot =
            std::abs(std::log(static_cast<double>(typical) / static_cast<double>(dotUs_)));
        const double toDash =
            dashUs_ > 0
                ? std::abs(std::log(static_cast<double>(typical) / static_cast<double>(dashUs_)))
                : 1e9;
        if (toDash < toDot) {
            dashUs_ = typical;
            dotUs_ = static_cast<qint64>(static_cast<double>(typical) / dashRatio_);
        } else {
            dotUs_ = typical;
        }
    }
}

void MorseDecoder::FitGapGroups(const double* dots, int n) {
    innerDots_ = writtenDots_[0];
    charDots_ = writtenDots_[1];
    wordDots_ = writtenDots_[2];
    if (n == 0) return;
    std::array<Group, 3> groups{};
    const int count = GroupGaps(dots, n, &groups);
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
        charDots_ = groups[static_cast<std::size_t>(next)].centre;
        wordDots_ = groups[static_cast<std::size_t>(count - 1)].centre;
    } else if (rest == 1) {
        const double m = groups[static_cast<std::size_t>(next)].centre;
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
void MorseDecoder::RememberGap(double dots) {
    if (std::abs(dots) >= kPauseDots) {
        gapDots_.Add(kStopMark);
    } else {
        gapDots_.Add(dots < 0 ? std::min(dots, -0.01) : std::max(dots, 0.01));
    }
}

void MorseDecoder::KeyDown(qint64 timeUs) {
    if (down_) return;
    if (lastUpUs_ >= 0 && timeUs - lastUpUs_ < kMinRunUs && lastMarkKept_ && !runs_.empty()) {
        // A bounce in the mark: the mark before goes on, after the gap before it.
        down_ = true;
        lastDownUs_ = previousDownUs_;
        runs_.pop_back();
        marks_.DropLast();
        lastMarkKept_ = false;
        upBeforeSpikeUs_ = -1;
        gapInWindow_ = false;
        Fit();
        return;
    }
    down_ = true;
    lastDownUs_ = timeUs;
    previousDownUs_ = timeUs;
    upBeforeSpikeUs_ = lastUpUs_;
    gapInWindow_ = false;
    if (lastUpUs_ < 0 || dotUs_ <= 0) return;  // the first element: no gap before it
    const qint64 gap = timeUs - lastUpUs_;
    const double x = static_cast<double>(gap) / static_cast<double>(dotUs_);
    if (runs_.empty() || x >= kPauseDots) {
        // After a silence that wrote the window out, or a pause: nothing to place any more.
        CommitAll();
        // A silence far beyond the word gaps is the operator stopping (perhaps to change a
        // setting), not a gap the settings made.
        // It is kept (negative) for the long view only; a pause not even for that.
        const bool stop = x > kBeyondWordDots * std::max(wordThreshold_, wordDots_);
        RememberGap(stop ? -x : x);
        // After a stop the settings may have changed: a silence is not taken for the end of
        // the window until enough gaps at the new settings have been seen.
        if (stop && dotFirm_) heldCuts_ = 2 * kLookbackCuts;
        if (x >= wordThreshold_ && !text_.isEmpty() && !text_.endsWith(QLatin1Char(' ')))
            Append(QStringLiteral(" "));
        return;
    }
    gapsUs_.push_back(gap);
    gapInWindow_ = true;
    Fit();
    CommitOld();
}

void MorseDecoder::KeyUp(qint64 timeUs) {
    if (!down_) return;
    down_ = false;
    const qint64 run = timeUs - lastDownUs_;
    lastMarkKept_ = run >= kMinRunUs;
    if (!lastMarkKept_) {
        // A spike in a gap: not an element, and the gap goes on as if it had not been.
        if (gapInWindow_ && !gapsUs_.empty()) gapsUs_.pop_back();
        gapInWindow_ = false;
        if (upBeforeSpikeUs_ >= 0) lastUpUs_ = upBeforeSpikeUs_;
        Fit();
        return;
    }
    lastUpUs_ = timeUs;
    runs_.push_back(run);
    marks_.Add(run);
    Fit();
    if (runs_.size() >= kMaxWindowMarks) CommitAll();
}

void MorseDecoder::Idle(qint64 timeUs) {
    if (down_ || runs_.empty() || lastUpUs_ < 0 || dotUs_ <= 0) return;
    // Longer than any character gap, and clearly longer than the window's usual gap between
    // characters: nothing that follows could still join it. The silence so far is then one of
    // its gaps.
    const qint64 silenceUs = timeUs - lastUpUs_;
    const double silence = static_cast<double>(silenceUs) / static_cast<double>(dotUs_);
    // Right after a stop the gaps may have grown past the old word gaps: wait longer then.
    // Otherwise a silence clearly past the character gaps ends the window; whether a word gap
    // it is, the next key-down tells.
    const double atLeast = heldCuts_ > 0 ? std::max(kIdleCommitDots, 1.25 * wordThreshold_)
                                         : std::max(kIdleCommitSettledDots, 1.25 * charDots_);
    if (silence < atLeast) return;
    std::array<qint64, kMaxWindowMarks> cuts{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < gapsUs_.size() && n < cuts.size(); ++i)
        if (static_cast<double>(gapsUs_[i]) >= charThreshold_ * static_cast<double>(dotUs_))
            cuts[n++] = gapsUs_[i];
    if (n > 0) {
        std::sort(cuts.begin(), cuts.begin() + static_cast<qsizetype>(n));
        if (static_cast<double>(silenceUs) <
            kIdleBeyondGaps * static_cast<double>(Median(cuts.data(), 0, static_cast<int>(n) - 1)))
            return;
    }
    Fit(silenceUs);
    CommitAll();
}

void MorseDecoder::CommitOld() {
    // The character gaps in the window; all but the last kLookbackCuts are settled.
    std::size_t cuts = 0;
    const double d = static_cast<double>(dotUs_);
    for (qint64 g : gapsUs_)
        if (static_cast<double>(g) / d >= charThreshold_) ++cuts;
    if (cuts <= static_cast<std::size_t>(kLookbackCuts)) return;
    std::size_t settle = cuts - static_cast<std::size_t>(kLookbackCuts);
    heldCuts_ = std::max(0, heldCuts_ - static_cast<int>(settle));
    for (std::size_t i = 0; i < gapsUs_.size(); ++i) {
        if (static_cast<double>(gapsUs_[i]) / d >= charThreshold_ && --settle == 0) {
            Commit(i, false);
            return;
        }
    }
}

void MorseDecoder::CommitAll() {
    if (runs_.empty()) return;
    Commit(runs_.size() - 1, true);
}

// Writes the window's characters up to the mark after gap `lastGap` (up to the last mark with
// `all`), with the window's dot length and gap boundaries, and drops them from the window.
void MorseDecoder::Commit(std::size_t lastGap, bool all) {
    const double d = static_cast<double>(dotUs_);
    const double dash = dashUs_ > dotUs_ ? std::sqrt(d * static_cast<double>(dashUs_)) : 2.0 * d;
    const std::size_t lastMark = all ? runs_.size() - 1 : lastGap;
    const std::size_t gapsUsed = all ? std::min(gapsUs_.size(), runs_.size() - 1) : lastGap + 1;
    std::size_t first = 0;
    for (std::size_t i = 0; i < gapsUsed; ++i) {
        const double x = static_cast<double>(gapsUs_[i]) / d;
        RememberGap(x);
        if (x < charThreshold_) continue;
        EmitCharacter(first, i, dash);
        if (x >= wordThreshold_) Append(QStringLiteral(" "));
        first = i + 1;
    }
    if (all) EmitCharacter(first, lastMark, dash);
    writtenDots_ = {innerDots_, charDots_, wordDots_};
    runs_.erase(runs_.begin(), runs_.begin() + static_cast<qsizetype>(lastMark + 1));
    gapsUs_.erase(gapsUs_.begin(),
                  gapsUs_.begin() + static_cast<qsizetype>(std::min(gapsUsed, gapsUs_.size())));
    if (runs_.empty() && !gapsUs_.empty()) gapsUs_.clear();  // the gap the key is now in
    gapInWindow_ = gapInWindow_ && !gapsUs_.empty();
}

void MorseDecoder::EmitCharacter(std::size_t first, std::size_t last, double dash) {
    // In the sender's notation, as the tables read it: '1' dot, '2' dash.
    QString elements;
    for (std::size_t i = first; i <= last; ++i)
        elements += static_cast<double>(runs_[i]) < dash ? QLatin1Char('1') : QLatin1Char('2');
    if (elements == QLatin1String("211222")) {
        wabun_ = true;
        Append(QStringLiteral("<DO>"));
        return;
    }
    if (elements == QLatin1String("11121")) {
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

}  // namespace orvex
