// Typed text through preparation, the send queue and the text sender, tick by tick.
//
//   [flags: 1 byte] [text ...]
//   flags bit 0: the text is raw UTF-16 (any code units, lone surrogates too), else UTF-8
//   flags bits 1-2: the dot length in ticks, minus one
//   flags bit 3: "和文" ticked before sending
//   flags bit 4: the text is queued in two halves
//
// Must hold:
//   - joining lines leaves no line break; upper-casing keeps the number of code points; the
//     half-width and upper-case mappings are idempotent;
//   - the queue holds exactly the prepared text;
//   - the sender hands back within a bounded number of ticks, taking every code unit once;
//   - the key-down runs are exactly the elements of the prepared text, in order, each a dot
//     or dash long (worked out from the code table with the sender's '#', '^' and "和文"
//     rules).

#include <QString>
#include <cstdint>
#include <cstring>
#include <vector>

#include "domain/morse/morse_table.h"
#include "domain/sender/text_prep.h"
#include "domain/sender/text_sender.h"
#include "fuzz_check.h"

namespace {

qsizetype codePoints(const QString& s) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) ++i;
        ++n;
    }
    return n;
}

// The key-down run lengths the sender must produce for `prepared`.
std::vector<int> expectedRuns(const QString& prepared, bool langJpSw, int dot, int dash) {
    std::vector<int> runs;
    bool special = false;
    for (QChar c : prepared) {
        const char16_t ch = c.unicode();
        if (ch == u'#') continue;
        if (ch == u'^') {
            special = true;
            continue;
        }
        if (ch > 0xA0) langJpSw = true;
        if (ch == u' ') continue;
        for (QChar e : orvex::MorseElements(ch, langJpSw, special))
            runs.push_back(e == u'1' ? dot : dash);
    }
    return runs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    const std::uint8_t flags = data[0];
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const qsizetype n = static_cast<qsizetype>(size - 1);
    QString text;
    if (flags & 1) {
        text.resize(n / 2);
        std::memcpy(text.data(), bytes, static_cast<std::size_t>(n / 2) * 2);
    } else {
        text = QString::fromUtf8(bytes, n);
    }

    const QString joined = orvex::JoinLines(text);
    FUZZ_CHECK(joined.size() <= text.size());
    for (QChar c : joined)
        FUZZ_CHECK(c != u'\n' && c != u'\r' && c != QChar(0x2028) && c != QChar(0x2029));
    const QString half = orvex::ToHalfWidthKatakana(joined);
    FUZZ_CHECK(orvex::ToHalfWidthKatakana(half) == half);
    const QString upper = orvex::ToUpperText(half);
    FUZZ_CHECK(codePoints(upper) == codePoints(half));
    FUZZ_CHECK(orvex::ToUpperText(upper) == upper);
    const QString prepared = orvex::PrepareText(joined);

    const int dot = 1 + ((flags >> 1) & 3);
    orvex::SenderLengths lengths;
    lengths.DotLength = dot;
    lengths.DashLength = 3 * dot;
    lengths.DotSpaceLn = dot;
    lengths.DashSpaceLn = dot;
    lengths.CharSpaceLn = 2 * dot;
    lengths.WordSpaceLn = 4 * dot;
    const bool langJpSw = (flags & 8) != 0;

    orvex::TextSender sender;
    sender.SetLangJpSw(langJpSw);
    QString queued;
    if ((flags & 16) && text.size() >= 2) {
        // Two memo texts one after the other: each is joined and prepared on its own.
        const QString first = text.first(text.size() / 2);
        const QString second = text.sliced(text.size() / 2);
        FUZZ_CHECK(sender.Queue(first, lengths));
        FUZZ_CHECK(sender.Queue(second, lengths));
        queued = orvex::PrepareText(orvex::JoinLines(first)) +
                 orvex::PrepareText(orvex::JoinLines(second));
    } else {
        FUZZ_CHECK(sender.Queue(text, lengths) == !text.isEmpty());
        queued = prepared;
    }
    FUZZ_CHECK(sender.remaining() == queued);

    const std::vector<int> expected = expectedRuns(queued, langJpSw, dot, 3 * dot);
    std::vector<int> runs;
    int run = 0;
    qsizetype taken = 0;
    const qsizetype budget = queued.size() * (6 * (3 * dot + dot + 2) + 2 * dot + 4 * dot + 4) + 16;
    bool handedBack = false;
    for (qsizetype tick = 0; tick < budget; ++tick) {
        const qsizetype before = sender.queue().size();
        const orvex::TickResult r = sender.Tick();
        const qsizetype now = sender.queue().size();
        FUZZ_CHECK(now == before - (r.dropped ? 1 : 0));
        taken += r.dropped ? 1 : 0;
        if (r.outcome == orvex::TickOutcome::HandBack) {
            handedBack = true;
            break;
        }
        if (r.outcome != orvex::TickOutcome::Keyed) continue;
        FUZZ_CHECK(r.SendData == 0 || r.SendData == 1);
        if (r.SendData == 1) {
            ++run;
        } else if (run > 0) {
            runs.push_back(run);
            run = 0;
        }
    }
    if (run > 0) runs.push_back(run);
    FUZZ_CHECK(handedBack);
    FUZZ_CHECK(taken == queued.size());
    FUZZ_CHECK(sender.remaining().isEmpty());
    FUZZ_CHECK_MSG(runs == expected, "%zu key-down runs, %zu elements expected", runs.size(),
                   expected.size());
    return 0;
}
