#include "domain/logger/cwdaemon_request.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "domain/keyer/key_timing.h"

namespace orvex {
namespace {

constexpr char kEscape = 0x1B;
constexpr int kMinSpeedPosition = 30;
constexpr int kMaxSpeedPosition = 100;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal integer as cwdaemon reads one: leading blanks, an optional sign, digits, then the
// end. Anything else (no digits, a trailing letter, a number beyond int) is no number.
std::optional<int> ParseValue(QByteArrayView v) {
    qsizetype i = 0;
    while (i < v.size() && IsBlank(v[i])) ++i;
    bool negative = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
    if (i >= v.size()) return std::nullopt;
    long long n = 0;
    for (; i < v.size(); ++i) {
        if (v[i] < '0' || v[i] > '9') return std::nullopt;
        n = n * 10 + (v[i] - '0');
        if (n > 1'000'000'000LL) return std::nullopt;
    }
    return static_cast<int>(negative ? -n : n);
}

CwdaemonRequest Ranged(CwdaemonRequest::Kind kind, QByteArrayView v, int lo, int hi) {
    CwdaemonRequest r;
    const std::optional<int> n = ParseValue(v);
    if (!n || *n < lo || *n > hi) {
        r.kind = CwdaemonRequest::Kind::Invalid;
        return r;
    }
    r.kind = kind;
    r.value = *n;
    return r;
}

CwdaemonRequest Escape(QByteArrayView d) {
    using K = CwdaemonRequest::Kind;
    CwdaemonRequest r;
    r.kind = K::Invalid;
    if (d.size() < 2) return r;
    const char op = d[1];
    const QByteArrayView v = d.sliced(2);
    switch (op) {
        case '0':
            r.kind = K::Reset;
            break;
        case '2':
            r = Ranged(K::Speed, v, kCwdaemonMinWpm, kCwdaemonMaxWpm);
            break;
        case '3':
            r = Ranged(K::Tone, v, 0, kCwdaemonMaxTone);
            break;
        case '4':
            r.kind = K::Abort;
            break;
        case '5':
            r.kind = K::Exit;
            break;
        case '6':
            r.kind = K::WordMode;
            break;
        case '7':
            r = Ranged(K::Weighting, v, -50, 50);
            break;
        case 'a':
            r = Ranged(K::Ptt, v, INT32_MIN + 1, INT32_MAX);
            break;
        case 'c':
            r = Ranged(K::Tune, v, 0, kCwdaemonMaxTuneSeconds);
            break;
        case 'd': {
            r = Ranged(K::PttDelay, v, 0, INT32_MAX);
            r.value = std::min(r.value, kCwdaemonMaxPttDelayMs);
            break;
        }
        case 'h':
            r.kind = K::Reply;
            r.reply = d.sliced(1).toByteArray() + "\r\n";
            break;
        case '8':
        case '9':
        case 'b':
        case 'e':
        case 'f':
        case 'g':
            r.kind = K::NoCounterpart;
            break;
        default:
            break;
    }
    r.escape = op;
    return r;
}

}  // namespace

CwdaemonRequest ParseCwdaemonRequest(QByteArrayView datagram) {
    QByteArrayView d = datagram.first(std::min<qsizetype>(datagram.size(), kCwdaemonMaxRequest));
    const qsizetype nul = d.indexOf('\0');
    if (nul >= 0) d = d.first(nul);
    CwdaemonRequest r;
    if (d.isEmpty()) return r;
    if (d[0] == kEscape) return Escape(d);

    bool caret = false;
    const qsizetype hat = d.indexOf('^');
    if (hat >= 0) {
        d = d.first(hat);
        caret = true;
        if (d.isEmpty()) {
            // Nothing to key: cwdaemon owes the empty answer once the next text is keyed.
            r.kind = CwdaemonRequest::Kind::Reply;
            r.reply = "\r\n";
            return r;
        }
    }
    QString text;
    text.reserve(d.size());
    QByteArray reply;
    int steps = 0;
    for (const char c : d) {
        if (caret) reply.append(c == '*' ? '+' : c);
        switch (c) {
            case '+':
            case '-':
                if (!text.isEmpty()) {
                    r.pieces.push_back({text, steps});
                    r.text += text;
                    text.clear();
                }
                steps += c == '+' ? 1 : -1;
                continue;
            case '~':
            case '\r':
            case '\n':
                continue;
            case '*':  // cwdaemon's AR, as the sender writes a prosign
                text.append(QLatin1String("#AR"));
                continue;
            default:
                text.append(QChar(static_cast<unsigned char>(c)));
        }
    }
    r.kind = CwdaemonRequest::Kind::Text;
    if (!text.isEmpty() || r.pieces.empty()) r.pieces.push_back({text, steps});
    r.text += text;
    if (caret) r.reply = reply + "\r\n";
    return r;
}

int SpeedPositionForWpm(int wpm) {
    if (wpm <= 0) return kMaxSpeedPosition;
    return std::clamp(RoundHalfEven(1200.0 / wpm), kMinSpeedPosition, kMaxSpeedPosition);
}

int WpmForSpeedPosition(int position) {
    if (position <= 0) return 0;
    return RoundHalfEven(1200.0 / position);
}

}  // namespace orvex
