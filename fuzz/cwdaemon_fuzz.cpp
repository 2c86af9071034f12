// Any datagram through cwdaemon's request rules (ParseCwdaemonRequest).
//
//   [datagram ...]
//
// Must hold for every datagram:
//   - only the first 256 bytes count: the same request whatever follows them;
//   - the text keyed is never longer than the request (three for a '*') and holds no CR, LF,
//     '+', '-', '~' or '^';
//   - an answer ends with CR LF and is at most the request plus CR LF long; only a text or an
//     "h" request owes one;
//   - a value is given only within the range of its request (the PTT delay clipped to 50 ms);
//   - a text's pieces of one speed each make up its text.

#include <cstdint>

#include "domain/logger/cwdaemon_request.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using orvex::CwdaemonRequest;
    using K = CwdaemonRequest::Kind;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const CwdaemonRequest r = orvex::ParseCwdaemonRequest(bytes);

    const qsizetype counted = std::min<qsizetype>(bytes.size(), orvex::kCwdaemonMaxRequest);
    const CwdaemonRequest cut = orvex::ParseCwdaemonRequest(bytes.first(counted));
    FUZZ_CHECK(cut.kind == r.kind && cut.text == r.text && cut.reply == r.reply &&
               cut.value == r.value);

    FUZZ_CHECK(r.text.size() <= 3 * counted);
    for (const QChar c : r.text)
        FUZZ_CHECK(c != QLatin1Char('\r') && c != QLatin1Char('\n') && c != QLatin1Char('+') &&
                   c != QLatin1Char('-') && c != QLatin1Char('~') && c != QLatin1Char('^'));
    // The pieces of one speed each make up the text, in order; only the first may be empty
    // (a text of speed marks alone).
    if (r.kind == K::Text) {
        QString joined;
        for (const CwdaemonRequest::Piece& p : r.pieces) joined += p.text;
        FUZZ_CHECK(joined == r.text);
        FUZZ_CHECK(!r.pieces.empty());
        for (std::size_t i = 1; i < r.pieces.size(); ++i) FUZZ_CHECK(!r.pieces[i].text.isEmpty());
    } else {
        FUZZ_CHECK(r.pieces.empty());
    }
    if (!r.reply.isEmpty()) {
        FUZZ_CHECK(r.kind == K::Text || r.kind == K::Reply);
        FUZZ_CHECK(r.reply.endsWith("\r\n"));
        FUZZ_CHECK(r.reply.size() <= counted + 2);
    }
    switch (r.kind) {
        case K::Speed:
            FUZZ_CHECK(r.value >= orvex::kCwdaemonMinWpm && r.value <= orvex::kCwdaemonMaxWpm);
            break;
        case K::Tone:
            FUZZ_CHECK(r.value >= 0 && r.value <= orvex::kCwdaemonMaxTone);
            break;
        case K::Weighting:
            FUZZ_CHECK(r.value >= -50 && r.value <= 50);
            break;
        case K::Tune:
            FUZZ_CHECK(r.value >= 0 && r.value <= orvex::kCwdaemonMaxTuneSeconds);
            break;
        case K::PttDelay:
            FUZZ_CHECK(r.value >= 0 && r.value <= orvex::kCwdaemonMaxPttDelayMs);
            break;
        default:
            break;
    }
    // The speed reaches the speed bar within its range.
    if (r.kind == K::Speed) {
        const int p = orvex::SpeedPositionForWpm(r.value);
        FUZZ_CHECK(p >= 30 && p <= 100);
    }
    return 0;
}
